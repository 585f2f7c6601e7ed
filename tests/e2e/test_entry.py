"""The start of a run: the game's name, the one error line, the Enter wait and the exit code."""
import re

import launcher_harness
import pytest


@pytest.mark.parametrize("local_app_data", [None, ""])
def test_without_localappdata_the_run_ends_with_its_error(player, local_app_data):
    outcome = player.run(env_changes={"LOCALAPPDATA": local_app_data})
    assert outcome.stdout == "Vantorra\n\nPress Enter to close."
    assert outcome.stderr == "\nSomething went wrong: no LOCALAPPDATA\n"
    assert outcome.returncode == 1


def test_an_install_folder_that_cannot_be_made_ends_the_run(player):
    player.install_dir.write_text("a file in the way")
    outcome = player.run()
    assert outcome.stdout == "Vantorra\n\nPress Enter to close."
    assert re.fullmatch(
        re.escape(f"\nSomething went wrong: can't make {player.install_dir_text}: ") + r"\S.* \(os error \d+\)\n",
        outcome.stderr)
    assert outcome.returncode == 1
    assert player.powershell_calls() == []


def test_leftovers_of_earlier_runs_are_deleted_silently(player):
    player.install_dir.mkdir()
    (player.install_dir / "Vantorra.exe.old").write_bytes(b"the launcher before an update")
    (player.install_dir / "invite.txt").write_text("ABC-123")
    outcome = player.run()
    assert not (player.install_dir / "Vantorra.exe.old").exists()
    assert not (player.install_dir / "invite.txt").exists()
    assert outcome.stdout.startswith("Vantorra\n\nInstalling to ")


def test_a_leftover_that_cannot_be_deleted_changes_nothing(player):
    (player.install_dir / "Vantorra.exe.old").mkdir(parents=True)  # a folder: not deletable as a file
    first = player.run()
    assert (player.install_dir / "Vantorra.exe.old").is_dir()
    installed = player.run(exe=player.install_dir / "Vantorra.exe")
    assert installed.stdout.startswith("Vantorra\n\n")
    assert "Installing" not in installed.stdout
    assert first.stderr == installed.stderr


@pytest.mark.parametrize("stdin, error", [
    ("", "no input (the launcher needs a console to ask in)"),
    (b"\xff\xfe\n", "stream did not contain valid UTF-8"),
])
def test_the_first_question_without_a_usable_answer_ends_the_run(player, server, stdin, error):
    outcome = player.run(stdin=stdin)
    question = outcome.stdout.rsplit("\n", 1)[-1].removesuffix("Press Enter to close.")
    assert question.endswith(": ")  # the question, then at once the Enter wait
    assert outcome.stderr == f"\nSomething went wrong: {error}\n"
    assert outcome.returncode == 1
