"""scripts/demo, walked as README.md's demo section says: the answers typed at its questions, the
password typed at the terminal. The demo builds its own launcher: the native one in the native
run, the Windows build under Wine (scripts/demo --windows) in the Wine run."""
import os
import pathlib
import re

import pytest

import launcher_harness
from launcher_harness import WINE

ROOT = pathlib.Path(__file__).parents[2]
# README.md: invite code, statement, account name; then the HD pack question.
ANSWERS = "VANTORRA-DEMO\ny\ndemo1\ny\n"
PASSWORD = "secret1"
GAME_LOG = ("[corvale] Vantorra client starting\n"
            "[corvale] World of Warcraft data found, Modern Warfare 2 assets found\n"
            "[corvale] Connected to the game server, entering the world...\n"
            "[corvale] This is the demo: the world ends here. Goodbye!\n")


def walk_through(player):
    """scripts/demo in a terminal, answered as README.md says."""
    port = os.environ.get("QZ_PORT", "47400")
    if not WINE:
        return player.run(exe=ROOT / "scripts" / "demo", stdin=ANSWERS, typed=[PASSWORD, PASSWORD],
                          env_changes={"HOME": os.environ.get("HOME", str(player.home)),
                                       "QZ_DEMO_PORT": port},
                          timeout=1200)
    # A host script that runs Wine itself: started as it is, with the host's environment.
    env = dict(os.environ, QZ_DEMO_PORT=port, WINEPREFIX=launcher_harness.WINEPREFIX)
    return launcher_harness._run_in_terminal([str(ROOT / "scripts" / "demo"), "--windows"], env,
                                             player.root, ANSWERS.encode(), [PASSWORD, PASSWORD],
                                             timeout=1200)


def game_log_after_its_note(run):
    """The run's screen with the game's log moved after the launcher's note about it: the launcher
    writes the note once the game has started, so a quick game may get its lines out first."""
    note = "(This window shows the game's log; it closes when the game does.)\n\n"
    assert run.count(note) == 1, run
    without = run.replace(note, "", 1)
    assert without.count(GAME_LOG) == 1, run
    return without.replace(GAME_LOG, note + GAME_LOG, 1)


def test_the_readme_walk_through_completes_both_runs(player):
    outcome = walk_through(player)
    screen = outcome.screen
    assert outcome.returncode == 0, screen
    first, _, second = screen.partition("== Second start")
    first, second = game_log_after_its_note(first), game_log_after_its_note(second)
    # In this order; the answer to the HD question may show early, because the test types it as
    # soon as a line stays unfinished for a moment (a progress line does too).
    position = 0
    # The demo's launcher takes only lists signed by the run's studio key, which qz-publish used.
    for text in ["The lists are signed with key ", "Added \"Vantorra\" to your desktop.\n",
                 "Invite code (Enter if you have an account): VANTORRA-DEMO\n",
                 "Account demo1 made.\n\nLogged in. (The password is kept encrypted for your Windows account.)\n",
                 "\nUpdated to version 1.0.0.\n",
                 "Download HD pack? [y/N] ", "Downloading 3 file(s), 60.0 MB ...\n",
                 "\nHD pack installed (HD 1.0).\n",
                 "(This window shows the game's log; it closes when the game does.)\n\n" + GAME_LOG]:
        found = first.find(text, position)
        assert found >= 0, (text, first)
        position = found + len(text)
    assert re.search(r"\n  100\.0%  ([\d.]+ MB) of \1  [\d.]+ [KMG]B/s\n", first), first
    assert second.endswith(
        "\n\nVantorra\n\nChecking for updates...\nUp to date (version 1.0.0).\n\n"
        "Starting the game...\n(This window shows the game's log; it closes when the game does.)\n\n"
        + GAME_LOG + "\n== Done: the server stops and the demo's folder is removed\n"), second
