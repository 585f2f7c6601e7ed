"""The console operations on a real terminal or console, through the ask test program."""
import launcher_harness
import pytest


def ask(player, *requests, **run):
    return player.run(exe=player.test_program("ask"), args=list(requests), **run)


@pytest.mark.parametrize("stdin, stdout", [
    ("  player one \r\n", "Name: => player one\n"),
    ("\n", "Name: => \n"),
    ("", "Name: !! no input (the launcher needs a console to ask in)\n"),
    (b"caf\xe9\n", "Name: !! stream did not contain valid UTF-8\n"),
])
def test_line_answers_from_redirected_input(player, stdin, stdout):
    outcome = ask(player, "line:Name: ", stdin=stdin)
    assert outcome.stdout == stdout
    assert outcome.stderr == ""


def test_enter_wait_ends_at_the_end_of_input(player):
    outcome = ask(player, "enter:", "line:Again: ", stdin="")
    assert outcome.stdout == "Press Enter to close.=> waited\nAgain: !! no input (the launcher needs a console to ask in)\n"


def test_passwords_are_typed_at_the_terminal_and_never_shown(player):
    outcome = ask(player, "line:Name: ", "hidden:Password: ", "hidden:Password again: ",
                  "statement:I play fair.", stdin="p\u00e4ul\ny\n",
                  typed=["  s3cret\u00e9 ", "ab\x7fc\x15xy\x08z"])
    assert outcome.returncode == 0
    assert outcome.screen == (
        "Name: p\u00e4ul\n=> p\u00e4ul\n"
        "Password:\n=>   s3cret\u00e9\n"
        "Password again:\n=> xz\n"
        "\nTo play, you must confirm this statement:\n\n    I play fair.\n\nType Y to confirm: y\n=> yes\n")


def test_end_of_input_and_ctrl_c_at_a_password(player):
    outcome = ask(player, "hidden:Password: ", typed=["ab\x15\x04"])
    assert outcome.screen == "Password: !! unexpected end of file\n"
    # Ctrl+C goes on to the console's processes, which ends the program as a Ctrl+C would.
    outcome = ask(player, "hidden:Password: ", "line:Never asked: ", typed=["secr\x03"])
    assert outcome.screen.startswith("Password:")
    assert "Never asked" not in outcome.screen
    if not launcher_harness.WINE:  # Wine loses the exit code of a process ended by Ctrl+C
        assert outcome.returncode != 0


def test_end_of_input_at_a_terminal_line_question(player):
    if launcher_harness.WINE:
        pytest.skip("Wine's console drops a typed Ctrl+Z, the end of input at a Windows console")
    outcome = ask(player, "line:Name: ", typed=[])
    assert outcome.screen == "Name: !! no input (the launcher needs a console to ask in)\n"
