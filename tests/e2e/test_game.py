"""The game launch: the client started in the launcher's console with its environment and working
folder, the version line, old settings brought over once, and a quiet end after a clean exit.
Most cases run the last steps alone (game_driver); the last ones run the whole launcher, with the
fake client delivered by the update step."""
import base64
import json
import os
import shutil
import signal
import subprocess
import time

import pytest

from fake_game import CONSENT_QUESTION, DRIVER, FAKE_GAME, STARTED, Game, drive, host_join
from launcher_harness import BUILD, WINE

EIGHT = ["VNTR_VERSION", "WOW_DATA", "MW2_PATH", "WOW_HOST", "QZ_CRASH_DIR", "QZ_GAME_VERSION",
         "QZ_SIGNUP_URL", "CORVALE_HOME"]


def test_clean_exit_prints_only_the_start_and_asks_nothing(player, server):
    game = Game(player).install(stdout=["game log line"], exit_code=0)
    outcome = drive(player, "play", stdin="unread\n")
    assert outcome.returncode == 0, outcome.stderr
    assert outcome.stdout.replace("game log line\n", "", 1) == STARTED
    assert "game log line\n" in outcome.stdout
    assert outcome.stderr == ""
    assert server.requests_to("/api/crash") == []
    assert not game.crashes.exists()
    assert len(game.runs()) == 1


def test_no_play_skips_the_crash_check_and_the_game(player, server):
    game = Game(player).install(exit_code=1)
    (game.crashes).mkdir()
    (game.crashes / "crash-5.txt").write_text("left from an earlier run")
    outcome = drive(player, "play", env_changes={"QZ_LAUNCHER_NO_PLAY": ""})
    assert (outcome.returncode, outcome.stdout, outcome.stderr) == (0, "", "")
    assert game.runs() == []
    assert (game.crashes / "crash-5.txt").exists()
    assert server.requests == []


def test_the_game_gets_its_environment_and_working_folder(player, server):
    game = Game(player).install()
    (player.install_dir / "version.txt").write_bytes(b"  2.7.1 \r\nsecond")
    outcome = drive(player, "launch", version="manifest-2.7.1",
                    env_changes={"VNTR_VERSION": "stale", "QZ_OTHER": "kept"})
    assert outcome.returncode == 0, outcome.stderr
    [run] = game.runs()
    env = dict(run["env"])
    assert {name: env.get(name) for name in EIGHT} == {
        "VNTR_VERSION": "2.7.1",
        "WOW_DATA": host_join(player, "game", "WoW", "Data"),
        "MW2_PATH": host_join(player, "game", "MW2"),
        "WOW_HOST": "localhost",
        "QZ_CRASH_DIR": host_join(player, "crashes"),
        "QZ_GAME_VERSION": "manifest-2.7.1",
        "QZ_SIGNUP_URL": server.url + "/api/signup",
        "CORVALE_HOME": host_join(player, "client", "corvale-config"),
    }
    assert env["QZ_OTHER"] == "kept"
    assert run["cwd"] == host_join(player, "client")
    assert run["args"] == []
    if not WINE:  # the order in which they were set (Windows keeps its block sorted)
        names = [name for name, _ in run["env"]]
        assert [n for n in names if n in EIGHT and n != "VNTR_VERSION"] == EIGHT[1:]


def test_without_version_file_the_version_line_is_the_game_version(player, server):
    game = Game(player).install()
    assert drive(player, "launch", version="9.9").returncode == 0
    assert dict(game.runs()[0]["env"])["VNTR_VERSION"] == "9.9"


def test_a_missing_client_is_an_error_before_anything_starts(player, server):
    (player.install_dir / "client").mkdir(parents=True)
    outcome = drive(player, "launch")
    assert outcome.returncode == 1
    assert outcome.stdout == ""
    assert outcome.stderr == "error: the game isn't downloaded; run again\n"


def test_a_client_that_cannot_start_is_an_error(player, server):
    client = player.install_dir / "client"
    client.mkdir(parents=True)
    (client / "corvale-mw2.exe").write_bytes(b"not a program")
    outcome = drive(player, "launch")
    assert outcome.returncode == 1
    assert outcome.stdout == "Starting the game...\n"
    assert outcome.stderr.startswith("error: can't start the game: ")
    assert "(os error " in outcome.stderr
    assert server.requests_to("/api/crash") == []


@pytest.fixture
def old_settings():
    """The settings folder of older game versions on Wine's drive C:, with a file in it and in a
    folder below it; gives the folder of the old versions' projects and the settings folder."""
    prefix = os.environ.get("WINEPREFIX", str(BUILD.parent / "wineprefix"))
    old_root = os.path.join(prefix, "drive_c", "Projects")
    old = os.path.join(old_root, "galmere", "client", "corvale-config")
    os.makedirs(os.path.join(old, "keys"))
    try:
        with open(os.path.join(old, "settings.ini"), "w") as f:
            f.write("volume=3")
        with open(os.path.join(old, "keys", "bindings.txt"), "w") as f:
            f.write("W forward")
        yield old_root, old
    finally:
        shutil.rmtree(old_root, ignore_errors=True)


@pytest.mark.skipif(not WINE, reason="the old settings folder is a Windows path on drive C:")
def test_old_settings_are_brought_over_once(player, server, old_settings):
    _, old = old_settings
    game = Game(player).install()
    assert drive(player, "launch").returncode == 0
    settings = game.client / "corvale-config"
    assert (settings / "settings.ini").read_text() == "volume=3"
    assert (settings / "keys" / "bindings.txt").read_text() == "W forward"

    with open(os.path.join(old, "settings.ini"), "w") as f:
        f.write("volume=9")
    outcome = drive(player, "launch")
    assert outcome.returncode == 0 and outcome.stderr == ""
    assert (settings / "settings.ini").read_text() == "volume=3"


@pytest.mark.skipif(not WINE, reason="the old settings folder is a Windows path on drive C:")
@pytest.mark.parametrize("open_to_others", [
    "galmere", "galmere/client/corvale-config/keys",
    "galmere/client/corvale-config/keys/bindings.txt"])
def test_old_settings_that_other_users_may_change_are_left_alone(player, server, old_settings,
                                                                 open_to_others):
    """Wine gives a file or folder that others may write under Unix a permission entry that lets
    everyone write it."""
    old_root, _ = old_settings
    opened = os.path.join(old_root, *open_to_others.split("/"))
    os.chmod(opened, os.stat(opened).st_mode | 0o002)
    game = Game(player).install()
    outcome = drive(player, "launch")
    assert outcome.returncode == 0 and outcome.stderr == ""
    assert not (game.client / "corvale-config" / "settings.ini").exists()


@pytest.mark.skipif(WINE, reason="Wine gives a program with piped streams no console to press Ctrl+C in")
def test_ctrl_c_stops_the_game_and_not_the_launcher(player, server):
    game = Game(player).install(wait_for_interrupt=True)
    env = dict(player.env)
    command = [str(DRIVER), "--credentials", "player1:secret1", "launch", str(player.install_dir), "1"]
    launcher = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, start_new_session=True)
    deadline = time.monotonic() + 20
    while not game.runs() and time.monotonic() < deadline:
        time.sleep(0.05)
    assert game.runs(), "the game did not start"
    os.killpg(launcher.pid, signal.SIGINT)  # as the console's Ctrl+C reaches every process in it
    stdout, stderr = launcher.communicate(timeout=20)
    assert launcher.returncode == 0, stderr
    # The game's 0xC000013A is a normal end: no report of the launcher's own, nothing more said.
    assert stdout.decode() == STARTED
    assert not game.crashes.exists()


class InstalledLauncher:
    """A player who has logged in once (the password stored) and whose launcher has installed
    version 3.1 of the game: the fake client and its script, served by the test server."""

    def __init__(self, player, server):
        self.player, self.server = player, server
        server.add_account("player1", "secret1", attested=True)
        player.install_dir.mkdir(parents=True)
        self.exe = player.install_dir / "Vantorra.exe"
        shutil.copyfile(BUILD / "Vantorra.exe", self.exe)
        self.exe.chmod(0o755)
        self.serve_game()
        first = player.run(exe=self.exe, stdin="\nplayer1\n", typed=["secret1"])
        assert first.returncode == 0, first.screen
        server.clear_requests()

    def serve_game(self, **script):
        self.server.set_files("3.1", {"client/corvale-mw2.exe": FAKE_GAME.read_bytes(),
                                      "client/fake-game.json": json.dumps(script).encode()})

    def run(self, stdin=""):
        return self.player.run(exe=self.exe, stdin=stdin, env_changes={"QZ_LAUNCHER_NO_PLAY": None})


@pytest.fixture
def installed(player, server):
    return InstalledLauncher(player, server)


UP_TO_DATE = "Vantorra\n\nChecking for updates...\nUp to date (version 3.1).\n\n"


def test_a_run_ends_with_the_game_and_a_clean_exit_says_nothing_more(installed, player):
    outcome = installed.run(stdin="unread\n")
    assert (outcome.returncode, outcome.stderr) == (0, "")
    assert outcome.stdout == UP_TO_DATE + STARTED
    env = dict(Game(player).runs()[-1]["env"])
    assert (env["QZ_GAME_VERSION"], env["VNTR_VERSION"]) == ("3.1", "3.1")


def test_a_failing_game_is_reported_and_the_run_still_succeeds(installed, player, server):
    installed.serve_game(exit_code=3)
    outcome = installed.run(stdin="\n\n")
    assert (outcome.returncode, outcome.stderr) == (0, "")
    assert outcome.stdout.startswith("Vantorra\n\nChecking for updates...\nDownloading 1 file(s)")
    assert outcome.stdout.endswith(
        "Updated to version 3.1.\n\n" + STARTED + "\nThe game crashed (exit code 3).\n" + CONSENT_QUESTION
        + "Crash reports will be sent. (Asked once: delete crash-reports.txt in "
        + player.install_dir_text + " to be asked again.)\nCrash report sent (#1). Thanks!\n"
        + "Press Enter to close.")
    [report] = server.crash_reports
    assert (report["exit_code"], report["game_version"], report["kind"]) == (3, "3.1", "exit")
    [request] = server.requests_to("/api/crash")
    assert request.header("Authorization") == "Basic " + base64.b64encode(b"player1:secret1").decode()


def test_reports_left_from_an_earlier_run_are_sent_before_the_game_starts(installed, player, server):
    Game(player).put_crash(1700000000, text="kind: native\n")
    (player.install_dir / "crash-reports.txt").write_text("yes")
    outcome = installed.run()
    assert outcome.returncode == 0
    assert outcome.stdout == (UP_TO_DATE + "\nThe game crashed last time.\n"
                              "Crash report sent (#1). Thanks!\n" + STARTED)
    assert server.crash_reports[0]["crashed_at"] == 1700000000
