"""Runs the built launcher as a player would: its own LOCALAPPDATA, HOME and desktop, answers on
standard input, exact standard output, standard error and exit code.

QZ_BUILD names the build folder; QZ_WINE=1 runs the Windows build under Wine."""
import dataclasses
import os
import pathlib
import subprocess

import pytest

BUILD = pathlib.Path(os.environ.get("QZ_BUILD", pathlib.Path(__file__).parents[2] / "build" / "native"))
WINE = os.environ.get("QZ_WINE") == "1"


@dataclasses.dataclass
class Outcome:
    returncode: int
    stdout: str
    stderr: str


class Player:
    """A player's machine: a fresh profile with LOCALAPPDATA, HOME and a desktop."""

    def __init__(self, root: pathlib.Path):
        self.root = root
        self.local_app_data = root / "AppData" / "Local"
        self.local_app_data.mkdir(parents=True)
        self.home = root / "home"
        self.home.mkdir()
        self.install_dir = self.local_app_data / "Vantorra"
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(self.home),
            "LOCALAPPDATA": self.host_path(self.local_app_data),
            "QZ_LAUNCHER_NO_PLAY": "",
        }

    def host_path(self, path: pathlib.Path) -> str:
        """A path as the launcher sees it (Z:\\... under Wine)."""
        if WINE:
            return "Z:" + str(path).replace("/", "\\")
        return str(path)

    def run(self, exe: pathlib.Path = BUILD / "Vantorra.exe", args=(), stdin: str = "",
            env_changes=None, timeout=60) -> Outcome:
        env = dict(self.env)
        for name, value in (env_changes or {}).items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        command = [str(exe), *args]
        if WINE:
            env.update({"WINEPREFIX": os.environ.get("WINEPREFIX", str(BUILD.parent / "wineprefix")),
                        "WINEDEBUG": "-all"})
            command = ["wine", *command]
        done = subprocess.run(command, input=stdin.encode(), capture_output=True, env=env,
                              timeout=timeout, cwd=self.root)
        return Outcome(done.returncode, done.stdout.decode(errors="replace"),
                       done.stderr.decode(errors="replace"))


@pytest.fixture
def player(tmp_path):
    return Player(tmp_path)
