"""The optional HD pack through whole runs of the installed launcher against the test server: the
offer with the whole pack's size, the remembered no and --hd, the marker fetched last, silent
updates afterwards, failures that only skip the pack, and a rejected password during the HD step."""
import json
import os
import pathlib
import signal

import pytest

from test_update import PROGRESS_LINES, content, wait_for_size

ACCOUNT, PASSWORD = "hdfan", "secret1"
UP_TO_DATE = "Vantorra\n\nChecking for updates...\nUp to date (version 3).\n\n"
SKIPPED = "Skipped. To get it later, run the launcher with --hd.\n\n"
MARKER = "hd/vntr-hd.txt"


# The marker comes first in the list; the launcher still fetches it last.
PACK = {MARKER: b"hd 2\n", "hd/textures.pak": content(1, 30_000), "hd/sounds.pak": content(2, 20_000)}
PACK_SIZE = "50 KB"
# A list that announces a pack of 1.2 GB; nothing of it is downloaded.
BIG_LIST = {"version": "hd-big", "files": [
    {"path": "hd/world.pak", "size": 1_150_000_000, "sha256": "0" * 64},
    {"path": MARKER, "size": 50_000_000, "sha256": "1" * 64}]}


def offer(size):
    return (f"Optional: the HD pack, higher-resolution textures, models and sounds ({size}).\n"
            "Switch it on and off in the game: Options > Graphics > HD Textures and Models.\n"
            "Download HD pack? [y/N] ")


def installed(stdout, head, count, size, version):
    """True when stdout is head, the download of count files and the installed message."""
    start = head + f"Downloading {count} file(s), {size} ...\n"
    end = f"\nHD pack installed ({version}).\n\n"
    return (stdout.startswith(start) and stdout.endswith(end)
            and PROGRESS_LINES.fullmatch(stdout[len(start):-len(end)]) is not None)


class Hd:
    """A player who logged in once (the password is stored), with the game up to date at
    version 3; later runs start the installed launcher, as the desktop shortcut does."""

    def __init__(self, player, server):
        self.player, self.server = player, server
        server.add_account(ACCOUNT, PASSWORD, attested=True)
        server.set_files("3", {"game/readme.txt": b"Vantorra\n"})
        first = player.run(stdin=f"\n{ACCOUNT}\n", typed=[PASSWORD])
        assert first.returncode == 0, first.screen
        self.exe = player.install_dir / "Vantorra.exe"
        server.clear_requests()

    def run(self, stdin="", args=(), **options):
        outcome = self.player.run(exe=self.exe, stdin=stdin, args=args, **options)
        if outcome.stderr is not None:
            assert outcome.stderr == ""
        assert outcome.returncode == 0, outcome
        return outcome

    def file(self, path):
        return (self.player.install_dir / path).read_bytes()

    def exists(self, path):
        return (self.player.install_dir / path).exists()

    def hd_requests(self):
        return [(r.path, r.header("Range")) for r in self.server.requests
                if r.path.startswith("/files/hd")]


@pytest.fixture
def hd(player, server):
    return Hd(player, server)


@pytest.mark.parametrize("answer", ["yes", "n", ""])
def test_a_no_is_remembered_until_the_switch_asks_again(hd, answer):
    hd.server.set_hd_manifest(BIG_LIST)
    assert hd.run(stdin=answer + "\n").stdout == UP_TO_DATE + offer("1.20 GB") + SKIPPED
    assert hd.file("hd-declined.txt") == b"no\n"
    assert hd.run().stdout == UP_TO_DATE
    assert hd.run(args=["--HD", "hd"]).stdout == UP_TO_DATE
    assert hd.run(args=["play", "--hd"], stdin="n\n").stdout == UP_TO_DATE + offer("1.20 GB") + SKIPPED
    assert hd.hd_requests() == [("/files/hd-manifest.json", None)] * 4


@pytest.mark.parametrize("answer", ["y", " Y "])
def test_a_yes_fetches_the_pack_with_the_marker_last_and_later_runs_say_nothing(hd, answer):
    hd.server.set_hd_files("hd-2", PACK)
    # An earlier no: the switch brings the offer back, and a yes takes the no away.
    (hd.player.install_dir / "hd-declined.txt").write_bytes(b"no\n")
    outcome = hd.run(args=["--hd"], stdin=answer + "\n")
    assert installed(outcome.stdout, UP_TO_DATE + offer(PACK_SIZE), 3, PACK_SIZE, "hd-2"), outcome.stdout
    assert hd.hd_requests() == [("/files/hd-manifest.json", None), ("/files/hd/textures.pak", None),
                                ("/files/hd/sounds.pak", None), ("/files/" + MARKER, None)]
    for path, data in PACK.items():
        assert hd.file(path) == data
    assert not hd.exists("hd-declined.txt")
    assert hd.run().stdout == UP_TO_DATE
    assert hd.run(args=["--hd"]).stdout == UP_TO_DATE


def test_a_changed_file_is_fetched_and_then_the_marker_without_a_question(hd):
    hd.server.set_hd_files("hd-2", PACK)
    hd.run(stdin="y\n")
    changed = dict(PACK, **{"hd/sounds.pak": content(3, 25_000)})
    hd.server.set_hd_files("hd-3", changed)
    hd.server.clear_requests()
    outcome = hd.run()
    assert installed(outcome.stdout, UP_TO_DATE, 2, "25 KB", "hd-3"), outcome.stdout
    assert hd.hd_requests() == [("/files/hd-manifest.json", None), ("/files/hd/sounds.pak", None),
                                ("/files/" + MARKER, None)]
    assert hd.file("hd/sounds.pak") == changed["hd/sounds.pak"]
    assert hd.file(MARKER) == PACK[MARKER]


def test_a_list_without_a_marker_installs_everything_and_offers_the_pack_again(hd):
    files = {path: data for path, data in PACK.items() if path != MARKER}
    hd.server.set_hd_files("hd-2", files)
    outcome = hd.run(stdin="y\n")
    assert installed(outcome.stdout, UP_TO_DATE + offer(PACK_SIZE), 2, PACK_SIZE, "hd-2"), outcome.stdout
    assert not hd.exists(MARKER)
    hd.server.clear_requests()
    assert hd.run(stdin="y\n").stdout == UP_TO_DATE + offer(PACK_SIZE)
    assert hd.hd_requests() == [("/files/hd-manifest.json", None)]


@pytest.mark.parametrize("status, note", [
    (404, ""),
    (500, "(The HD pack could not be checked, skipped: can't reach the server: "
          "https://localhost:{port}/files/hd-manifest.json: status code 500.)\n\n"),
])
def test_a_missing_or_failing_hd_list_lets_the_run_go_on_to_the_game(hd, status, note):
    game_log = "[corvale] the world is loaded"
    hd.server.set_files("3", {"game/readme.txt": b"Vantorra\n",
                              "client/corvale-mw2.exe": hd.player.test_program("corvale-mw2").read_bytes(),
                              "client/fake-game.json": json.dumps({"stdout": [game_log]}).encode()})
    hd.server.override("GET", "/files/hd-manifest.json", status=status)
    outcome = hd.run(env_changes={"QZ_LAUNCHER_NO_PLAY": None})
    head = "Vantorra\n\nChecking for updates...\nDownloading 2 file(s), "
    started = "\nUpdated to version 3.\n\n" + note.format(port=hd.server.port) + "Starting the game...\n"
    window_note = "(This window shows the game's log; it closes when the game does.)\n\n"
    # The note follows the game's start, so a quick game may get its line out first.
    tails = (started + window_note + game_log + "\n", started + game_log + "\n" + window_note)
    assert outcome.stdout.startswith(head) and outcome.stdout.endswith(tails), outcome.stdout


def test_a_rejected_password_during_the_hd_step_goes_back_to_the_login(hd):
    hd.server.set_hd_files("hd-2", PACK)
    hd.server.override("GET", "/files/hd-manifest.json", status=401, times=1)
    outcome = hd.run(stdin="\nn\n", typed=[PASSWORD])
    assert outcome.screen == (
        UP_TO_DATE + "\nWrong account name or password, or no account yet: make one when the "
        "launcher asks.\n\nLog in with your game account.\nAccount name [hdfan]:\nPassword:\n"
        "Logged in. (The password is kept encrypted for your Windows account.)\n\n"
        "Checking for updates...\nUp to date (version 3).\n\n" + offer(PACK_SIZE) + "n\n" + SKIPPED)
    assert hd.exists("password.dat")
    assert [r.path for r in hd.server.requests].count("/files/hd-manifest.json") == 2


def test_a_pack_download_that_stops_is_told_and_resumed_after_the_next_yes(hd):
    hd.server.set_hd_files("hd-2", PACK)
    # A folder where a file of the pack belongs: it comes down but cannot be put in place.
    (hd.player.install_dir / "hd" / "sounds.pak" / "in-the-way").mkdir(parents=True)
    outcome = hd.run(stdin="y\n")
    assert outcome.stdout.startswith(UP_TO_DATE + offer(PACK_SIZE) + "Downloading 3 file(s), ")
    assert outcome.stdout.endswith("); it resumes next time.\n\n"), outcome.stdout
    assert "\nThe HD pack download stopped (" in outcome.stdout
    assert hd.file("hd/textures.pak") == PACK["hd/textures.pak"]
    assert hd.file("hd/sounds.pak.part") == PACK["hd/sounds.pak"]
    assert not hd.exists(MARKER) and not hd.exists("hd-declined.txt")

    (hd.player.install_dir / "hd" / "sounds.pak" / "in-the-way").rmdir()
    (hd.player.install_dir / "hd" / "sounds.pak").rmdir()
    hd.server.clear_requests()
    outcome = hd.run(stdin="y\n")
    assert installed(outcome.stdout, UP_TO_DATE + offer(PACK_SIZE), 2, "20 KB", "hd-2"), outcome.stdout
    # The verified part file is put in place without a request; only the marker is fetched.
    assert hd.hd_requests() == [("/files/hd-manifest.json", None), ("/files/" + MARKER, None)]
    assert hd.file("hd/sounds.pak") == PACK["hd/sounds.pak"]


def kill_programs(command_text):
    """Ends at once, as closing the window would, every process whose command line holds
    command_text (under Wine the launcher is not a child of the program that started it)."""
    for cmdline in pathlib.Path("/proc").glob("[0-9]*/cmdline"):
        try:
            if command_text.encode() in cmdline.read_bytes():
                os.kill(int(cmdline.parent.name), signal.SIGKILL)
        except (OSError, ValueError):
            pass


def test_a_pack_download_cut_off_half_way_resumes_after_the_next_yes(hd):
    hd.server.set_hd_files("hd-2", PACK)
    # The player closes the window while the textures come down.
    hd.server.inject("stall", path="/files/hd/textures.pak", after_bytes=12_000)
    running = hd.player.start(exe=hd.exe)
    try:
        running.stdin.write(b"y\n")
        running.stdin.flush()
        wait_for_size(hd.player.install_dir / "hd/textures.pak.part", 12_000, running)
    finally:
        kill_programs(hd.player.host_path(hd.exe))
        running.communicate()
    assert hd.file("hd/textures.pak.part") == PACK["hd/textures.pak"][:12_000]
    assert not hd.exists(MARKER) and not hd.exists("hd-declined.txt")

    hd.server.injections.clear()
    hd.server.clear_requests()
    outcome = hd.run(stdin="y\n")
    assert installed(outcome.stdout, UP_TO_DATE + offer(PACK_SIZE), 3, PACK_SIZE, "hd-2"), outcome.stdout
    assert hd.hd_requests() == [("/files/hd-manifest.json", None),
                                ("/files/hd/textures.pak", "bytes=12000-"),
                                ("/files/hd/sounds.pak", None), ("/files/" + MARKER, None)]
    for path, data in PACK.items():
        assert hd.file(path) == data
