"""qz-publish end to end: a game folder published into a file area, served by nginx in front of the
game server as docs/operators.md says, and installed and kept up to date by the launcher
(the native build, or the Windows build under Wine; the publisher always runs natively, on the
operator's machine)."""
import os
import pathlib
import subprocess
import time

import pytest

from area_server import NGINX, AreaServer
from game_server import certs_folder, start_server
from launcher_harness import BUILD, WINE
from test_update import content

ACCOUNT, PASSWORD = "operator1", "secret1"
PUBLISH = pathlib.Path(os.environ.get(
    "QZ_PUBLISH", (BUILD.parent / "native" if WINE else BUILD) / "qz-publish.exe"))

pytestmark = pytest.mark.skipif(not pathlib.Path(NGINX).exists(), reason="nginx-light is missing")


class Area:
    """A game folder and an HD folder, published into an area that nginx serves on $QZ_PORT."""

    def __init__(self, root):
        self.root = root
        self.game, self.hd, self.area = root / "game", root / "hd", root / "area"
        self.game.mkdir(parents=True)
        self.backend = start_server(certs_folder())
        self.backend.add_account(ACCOUNT, PASSWORD, attested=True)
        self.nginx = None

    def serve(self, rate=None, port=None, edge_ports=(), options=()):
        """The origin, on $QZ_PORT unless told another port; edge_ports open its server for edges;
        options: more of scripts/qz-nginx-config's."""
        self.nginx = AreaServer(port or int(os.environ.get("QZ_PORT", "47443")), self.backend.port,
                                certs_folder(), self.area, self.root / "nginx", rate,
                                edge_ports, options=options).start()

    def put(self, files, folder=None):
        for path, data in files.items():
            target = (folder or self.game) / path
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_bytes(data)

    def publish(self, version, hd_version=None, options=()):
        command = [str(PUBLISH), "--area", str(self.area), "--version", version, *options,
                   str(self.game)]
        if hd_version:
            command += ["--hd", str(self.hd), "--hd-version", hd_version]
        done = subprocess.run(command, capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, done.stderr
        return done.stdout

    def downloads(self):
        """The paths the launcher got from /files/ since the last call, in order."""
        got = [uri[len("/files/"):] for method, uri, status in self.nginx.file_requests()
               if method == "GET" and status in (200, 206)]
        self.nginx.clear_requests()
        return got

    def stop(self):
        if self.nginx:
            self.nginx.stop()
        self.backend.stop()


@pytest.fixture
def area(tmp_path):
    area = Area(tmp_path / "operator")
    yield area
    area.stop()


def first_start(player, hd_answer=""):
    outcome = player.run(stdin=f"\n{ACCOUNT}\n{hd_answer}", typed=[PASSWORD], timeout=120)
    assert outcome.returncode == 0, outcome.screen
    return outcome.screen


def next_start(player, args=()):
    outcome = player.run(exe=player.install_dir / "Vantorra.exe", args=args, timeout=120)
    assert outcome.returncode == 0 and outcome.stderr == "", outcome
    return outcome.stdout


def installed(player, files):
    for path, data in files.items():
        assert (player.install_dir / path).read_bytes() == data, path


GAME_V1 = {"client/corvale-mw2.exe": content(1, 40_000), "data/changes.bin": content(2, 70_000),
           "data/stays.bin": content(3, 10_000), "data/goes.bin": content(4, 5_000)}


def test_a_published_game_installs_stays_up_to_date_and_republishes_only_what_changed(area, player):
    area.put(GAME_V1)
    area.publish("1.0")
    area.serve()
    screen = first_start(player)
    assert "\nUpdated to version 1.0.\n" in screen, screen
    installed(player, GAME_V1)
    assert area.downloads() == ["manifest.json", "client/corvale-mw2.exe", "data/changes.bin",
                                "data/goes.bin", "data/stays.bin"]

    assert next_start(player).endswith("Checking for updates...\nUp to date (version 1.0).\n\n")
    assert area.downloads() == ["manifest.json"]

    changed, added = content(5, 70_000), content(6, 1_234)
    area.put({"data/changes.bin": changed, "data/added.bin": added})
    (area.game / "data" / "goes.bin").unlink()
    area.publish("1.1")
    assert "\nUpdated to version 1.1.\n" in next_start(player)
    assert area.downloads() == ["manifest.json", "data/added.bin", "data/changes.bin"]
    installed(player, {"data/changes.bin": changed, "data/added.bin": added,
                       "data/stays.bin": GAME_V1["data/stays.bin"]})
    assert next_start(player).endswith("Up to date (version 1.1).\n\n")


def test_the_hd_pack_published_with_hd_installs_and_updates_the_same_way(area, player):
    area.put({"readme.txt": b"Vantorra\n"})
    pack = {"textures.pak": content(7, 30_000), "sounds.pak": content(8, 20_000),
            "models/old.bin": content(9, 3_000)}
    area.put(pack, area.hd)
    area.publish("3", "HD 1")
    area.serve()
    screen = first_start(player, hd_answer="y\n")
    assert "\nHD pack installed (HD 1).\n" in screen, screen
    installed(player, {"hd/" + path: data for path, data in pack.items()})
    assert (player.install_dir / "hd" / "vntr-hd.txt").read_bytes() == b"HD 1"
    downloads = area.downloads()
    assert downloads[-1] == "hd/vntr-hd.txt", downloads  # the marker last

    assert next_start(player).endswith("Up to date (version 3).\n\n")
    assert area.downloads() == ["manifest.json", "hd-manifest.json"]

    new_textures, added = content(10, 30_000), content(11, 999)
    area.put({"textures.pak": new_textures, "models/new.bin": added}, area.hd)
    (area.hd / "models" / "old.bin").unlink()
    area.publish("3", "HD 2")
    assert next_start(player).endswith("\nHD pack installed (HD 2).\n\n")
    # The marker's content is the HD version: it changed too, and comes last.
    assert area.downloads() == ["manifest.json", "hd-manifest.json", "hd/models/new.bin",
                                "hd/textures.pak", "hd/vntr-hd.txt"]
    installed(player, {"hd/textures.pak": new_textures, "hd/models/new.bin": added,
                       "hd/vntr-hd.txt": b"HD 2"})


def wait_for(predicate, seconds=60):
    deadline = time.monotonic() + seconds
    while not predicate():
        assert time.monotonic() < deadline, "waited too long"
        time.sleep(0.02)


def test_a_switch_during_a_download_never_installs_a_wrong_byte(area, player):
    same = content(14, 50_000)
    area.put({"a-big.bin": b"small", "b-same.bin": same})
    area.publish("0")
    area.serve()
    first_start(player)
    area.nginx.stop()
    big_v1, big_v2 = content(12, 6_000_000), content(13, 6_000_000)
    area.put({"a-big.bin": big_v1})
    area.publish("1")
    area.serve(rate="1m")  # slow enough to switch in the middle of a-big.bin
    area.downloads()

    running = player.start(exe=player.install_dir / "Vantorra.exe")
    part = player.install_dir / "a-big.bin.part"
    wait_for(lambda: part.exists() and part.stat().st_size > 500_000)
    area.put({"a-big.bin": big_v2, "c-added.bin": b"new"})
    area.publish("2")  # switched in while a-big.bin of release 1 is on its way
    out, err = running.communicate(timeout=120)
    # The file of the list it started from, whole: the reply that was under way ends as it began.
    assert running.returncode == 0, (out, err)
    assert b"Updated to version 1." in out
    installed(player, {"a-big.bin": big_v1, "b-same.bin": same})

    area.nginx.stop()
    area.serve()
    area.downloads()
    assert "\nUpdated to version 2.\n" in next_start(player)
    assert area.downloads() == ["manifest.json", "a-big.bin", "c-added.bin"]
    installed(player, {"a-big.bin": big_v2, "c-added.bin": b"new", "b-same.bin": same})


def test_a_resumed_download_of_a_file_that_changed_fails_its_digest_and_then_completes(area, player):
    big_v1, big_v2 = content(15, 4_000_000), content(16, 4_000_000)
    area.put({"big.bin": b"placeholder"})
    area.publish("0")
    area.serve()
    first_start(player)
    area.put({"big.bin": big_v1})
    area.publish("1")
    # A start that was stopped in the middle of release 1's big.bin left this behind.
    part = player.install_dir / "big.bin.part"
    part.write_bytes(big_v1[:1_000_000])
    area.put({"big.bin": big_v2})
    area.publish("2")
    area.downloads()
    # The start after the switch resumes the .part from release 2: its digest fails, nothing of it
    # is installed, and the next start fetches the file whole.
    resumed = player.run(exe=player.install_dir / "Vantorra.exe", timeout=120)
    assert resumed.returncode == 1, resumed
    assert (player.install_dir / "big.bin").read_bytes() == b"placeholder"
    assert not part.exists()
    assert "\nUpdated to version 2.\n" in next_start(player)
    assert (player.install_dir / "big.bin").read_bytes() == big_v2
    ranged = [entry for entry in area.nginx.file_requests() if entry[1] == "/files/big.bin"]
    assert [status for _, _, status in ranged] == [206, 200]


def release_command(area, *args):
    return subprocess.run([str(PUBLISH), "--area", str(area.area), *args], capture_output=True,
                          text=True, timeout=60)


def test_serve_rolls_back_to_a_kept_release_and_forward_again(area, player):
    v1 = {"data/a.bin": content(50, 20_000), "data/same.bin": content(51, 1_000)}
    v2 = {"data/a.bin": content(52, 30_000), "data/same.bin": v1["data/same.bin"]}
    area.put(v1)
    area.publish("1.0")
    area.put(v2)
    area.publish("1.1")
    area.serve()
    assert "\nUpdated to version 1.1.\n" in first_start(player)

    listed = release_command(area, "--list")
    assert listed.returncode == 0, listed.stderr
    lines = listed.stdout.splitlines()
    assert [line[:len("* 2: version 1.1, ")] for line in lines] == ["  1: version 1.0, ",
                                                                   "* 2: version 1.1, "], lines
    assert lines[0].endswith(" UTC, 2 file(s), 21000 bytes"), lines
    assert lines[1].endswith(" UTC, 2 file(s), 31000 bytes (served)"), lines

    back = release_command(area, "--serve", "1")
    assert (back.returncode, back.stdout) == (0, "Serving release 1 (version 1.0).\n"), back
    assert "\nUpdated to version 1.0.\n" in next_start(player)
    installed(player, v1)
    forward = release_command(area, "--serve", "2")
    assert (forward.returncode, forward.stdout) == (0, "Serving release 2 (version 1.1).\n")
    assert "\nUpdated to version 1.1.\n" in next_start(player)
    installed(player, v2)

    # A release that lost a file is not served, and what is served stays.
    (area.area / "releases" / "1" / "data" / "same.bin").unlink()
    refused = release_command(area, "--serve", "1")
    assert (refused.returncode, refused.stdout, refused.stderr) == (
        1, "", "qz-publish: release 1 is not whole:\n  data/same.bin is missing\n")
    assert next_start(player).endswith("Up to date (version 1.1).\n\n")


def test_help_prints_the_usage_and_every_refused_name_that_the_operators_guide_lists():
    done = subprocess.run([str(PUBLISH), "--help"], capture_output=True, text=True, timeout=30)
    assert done.returncode == 0 and done.stderr == "", done
    assert done.stdout.startswith("usage: qz-publish --area AREA --version VERSION")
    own = done.stdout.split("the launcher's own files in the install folder (")[1].split(")")[0]
    guide = (pathlib.Path(__file__).resolve().parents[2] / "docs" / "operators.md").read_text()
    for name in own.split(", "):
        assert f"`{name}`" in guide, name


def test_a_version_that_is_not_one_line_of_text_is_refused_before_anything_is_made(tmp_path):
    (tmp_path / "game").mkdir()
    (tmp_path / "game" / "a.bin").write_bytes(b"a")
    for version in ["", "1\n2", "x" * 65, "1\x1b[2J"]:
        done = subprocess.run([str(PUBLISH), "--area", str(tmp_path / "area"), "--version", version,
                               str(tmp_path / "game")], capture_output=True, text=True, timeout=30)
        assert done.returncode == 2, done
        assert "--version takes 1 to 64 bytes of printable UTF-8 text on one line" in done.stderr
        assert not (tmp_path / "area").exists()


def test_under_a_private_umask_the_area_is_open_to_every_user_down_from_its_folder(area):
    area.put(GAME_V1)
    done = subprocess.run(
        ["sh", "-c", 'umask 077 && exec "$@"', "sh", str(PUBLISH), "--area", str(area.area),
         "--version", "1", str(area.game)], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    for folder in [area.area, area.area / "releases", area.area / "files" / "data"]:
        assert folder.stat().st_mode & 0o005 == 0o005, folder
    assert (area.area / "files" / "manifest.json").stat().st_mode & 0o004
