"""A stand-in for the package mirror as scripts/build-win-deps sees it: `apt-get` and `apt-cache`
on PATH that list chosen source versions and serve some of them, without any download.

    mirror = FakeMirror(folder, {"openssl": {"3.0.9-1": True, "3.1-1": False}, "curl": {...}})
    mirror.environment        # PATH with the stand-ins first
    mirror.reachable = False  # `apt-get update` fails from then on
    mirror.download_folders() # the folders that `apt-get source` ran in, in order: (path, mode
                              # in octal, owner's user id)
"""
import os
import pathlib

APT_GET = """#!/bin/sh
# apt-get update: fails when the mirror is down; apt-get source --download-only PKG=VERSION:
# succeeds for a served version and downloads nothing; notes the folder it ran in, its mode and owner.
mirror={folder}
[ "$1" = update ] && exec test ! -e "$mirror/down"
stat -c '%a %u %n' "$PWD" >>"$mirror/download-folders"
for arg; do case "$arg" in *=*) exec test -e "$mirror/served/$arg" ;; esac; done
exit 100
"""
APT_CACHE = """#!/bin/sh
# apt-cache showsrc PKG: the listing of PKG.
[ "$1" = showsrc ] && exec cat "{folder}/listed/$2"
exit 100
"""


class FakeMirror:
    def __init__(self, folder: pathlib.Path, versions: dict):
        """versions: for each source package, each listed version and whether its files are served."""
        self.folder = folder
        (folder / "bin").mkdir(parents=True)
        (folder / "listed").mkdir()
        (folder / "served").mkdir()
        for name, text in (("apt-get", APT_GET), ("apt-cache", APT_CACHE)):
            (folder / "bin" / name).write_text(text.format(folder=folder))
            (folder / "bin" / name).chmod(0o755)
        for package, listed in versions.items():
            (folder / "listed" / package).write_text(
                "".join(f"Package: {package}\nVersion: {v}\n\n" for v in listed))
            for version, served in listed.items():
                if served:
                    (folder / "served" / f"{package}={version}").touch()
        self.environment = {"PATH": f"{folder / 'bin'}:{os.environ['PATH']}"}

    def download_folders(self):
        log = self.folder / "download-folders"
        lines = log.read_text().splitlines() if log.exists() else []
        return [(pathlib.Path(path), mode, int(uid))
                for mode, uid, path in (line.split(" ", 2) for line in lines)]

    @property
    def reachable(self):
        return not (self.folder / "down").exists()

    @reachable.setter
    def reachable(self, value):
        (self.folder / "down").unlink(missing_ok=True) if value else (self.folder / "down").touch()
