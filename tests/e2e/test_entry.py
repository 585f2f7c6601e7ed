def test_without_localappdata_the_run_ends_with_its_error(player):
    outcome = player.run(env_changes={"LOCALAPPDATA": None})
    assert outcome.stdout == "Vantorra\n\nPress Enter to close."
    assert outcome.stderr == "\nSomething went wrong: no LOCALAPPDATA\n"
    assert outcome.returncode == 1
