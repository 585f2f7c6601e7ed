"""The game launch: the client started in the launcher's console with its environment and working
folder, the version line, old settings brought over once, and a quiet end after a clean exit."""
import os
import shutil
import signal
import subprocess
import time

import pytest

from fake_game import DRIVER, STARTED, Game, drive, host_join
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


@pytest.mark.skipif(not WINE, reason="the old settings folder is a Windows path on drive C:")
def test_old_settings_are_brought_over_once(player, server):
    prefix = os.environ.get("WINEPREFIX", str(BUILD.parent / "wineprefix"))
    old_root = os.path.join(prefix, "drive_c", "Projects")
    old = os.path.join(old_root, "galmere", "client", "corvale-config")
    os.makedirs(os.path.join(old, "keys"))
    try:
        with open(os.path.join(old, "settings.ini"), "w") as f:
            f.write("volume=3")
        with open(os.path.join(old, "keys", "bindings.txt"), "w") as f:
            f.write("W forward")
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
    finally:
        shutil.rmtree(old_root, ignore_errors=True)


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
