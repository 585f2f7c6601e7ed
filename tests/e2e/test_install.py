"""Self-install: the launcher copies itself into the install folder and makes the desktop shortcut
when it runs from anywhere else, and stays silent when it is the installed copy."""
import shutil

import launcher_harness
import pytest

SEP = "\\" if launcher_harness.WINE else "/"
BUILT = launcher_harness.BUILD / "Vantorra.exe"


def shortcut_script(target: str, folder: str) -> str:
    def literal(text):
        return "'" + text.replace("'", "''") + "'"
    return ("$s = (New-Object -ComObject WScript.Shell).CreateShortcut("
            "[Environment]::GetFolderPath('Desktop') + '\\Vantorra.lnk'); "
            f"$s.TargetPath = {literal(target)}; $s.WorkingDirectory = {literal(folder)}; $s.Save()")


def installing(folder: str) -> str:
    return f'Vantorra\n\nInstalling to {folder}\nAdded "Vantorra" to your desktop.\n\n'


def downloaded(player, name="Vantorra (1).exe"):
    """The launcher as a player downloads it: another folder, another file name."""
    downloads = player.home / "Downloads"
    downloads.mkdir(exist_ok=True)
    copy = downloads / name
    shutil.copyfile(BUILT, copy)
    copy.chmod(0o755)
    return copy


def test_first_start_from_elsewhere_installs_and_makes_the_shortcut(player):
    outcome = player.run(exe=downloaded(player))
    folder = player.install_dir_text
    assert outcome.stdout.startswith(installing(folder))
    assert (player.install_dir / "Vantorra.exe").read_bytes() == BUILT.read_bytes()
    target = folder + SEP + "Vantorra.exe"
    assert player.powershell_calls() == [["-NoProfile", "-Command", shortcut_script(target, folder)]]


def test_the_installed_copy_says_nothing_of_installing(player):
    player.run(exe=downloaded(player))
    (player.install_dir / "Vantorra.exe.old").write_bytes(b"old")
    outcome = player.run(exe=player.install_dir / "Vantorra.exe")
    assert outcome.stdout.startswith("Vantorra\n\n")
    assert "Installing" not in outcome.stdout and "desktop" not in outcome.stdout
    assert len(player.powershell_calls()) == 1  # the deleted shortcut does not come back
    assert not (player.install_dir / "Vantorra.exe.old").exists()


def test_the_installed_copy_by_another_name_is_still_installed(player):
    player.run(exe=downloaded(player))
    if launcher_harness.WINE:
        # Other letter case in a Windows path.
        other_name = player.host_path(player.install_dir).upper() + "\\vantorra.EXE"
    else:
        # A link on the way.
        link = player.root / "linked"
        link.symlink_to(player.install_dir)
        other_name = link / "Vantorra.exe"
    outcome = player.run(exe=other_name)
    assert outcome.stdout.startswith("Vantorra\n\n")
    assert "Installing" not in outcome.stdout
    assert len(player.powershell_calls()) == 1


def test_every_start_from_elsewhere_installs_again(player):
    player.run(exe=downloaded(player))
    (player.install_dir / "Vantorra.exe").write_bytes(b"an older launcher")
    outcome = player.run(exe=downloaded(player, "Vantorra.exe"))
    assert outcome.stdout.startswith(installing(player.install_dir_text))
    assert (player.install_dir / "Vantorra.exe").read_bytes() == BUILT.read_bytes()
    assert len(player.powershell_calls()) == 2


def test_an_apostrophe_in_the_profile_reaches_powershell_doubled(player):
    local = player.root / "Users" / "O'Brien" / "AppData" / "Local"
    outcome = player.run(exe=downloaded(player), env_changes={"LOCALAPPDATA": player.host_path(local)})
    folder = player.host_path(local / "Vantorra")
    assert outcome.stdout.startswith(installing(folder))
    [[_, _, script]] = player.powershell_calls()
    assert "'" + folder.replace("'", "''") + SEP + "Vantorra.exe'" in script
    assert script == shortcut_script(folder + SEP + "Vantorra.exe", folder)


def test_a_separator_at_the_end_of_localappdata_changes_nothing(player):
    outcome = player.run(exe=downloaded(player),
                         env_changes={"LOCALAPPDATA": player.host_path(player.local_app_data) + SEP})
    assert outcome.stdout.startswith(installing(player.install_dir_text))


@pytest.mark.parametrize("powershell", ["fails", "missing"])
def test_the_desktop_message_follows_whatever_powershell_does(player, powershell):
    player.powershell = powershell
    outcome = player.run(exe=downloaded(player))
    assert outcome.stdout.startswith(installing(player.install_dir_text))
    assert len(player.powershell_calls()) == (1 if powershell == "fails" else 0)
    assert (player.install_dir / "Vantorra.exe").read_bytes() == BUILT.read_bytes()


def test_a_running_installed_launcher_stops_a_second_copy(player):
    player.run(exe=downloaded(player))
    running = player.start(exe=player.install_dir / "Vantorra.exe")
    try:
        assert running.stdout.read(len("Vantorra")) == b"Vantorra"  # started, waiting for input
        outcome = player.run(exe=downloaded(player))
    finally:
        running.communicate(b"\n", timeout=60)
    assert outcome.stdout == ("Vantorra\n\nInstalling to " + player.install_dir_text +
                              "\nPress Enter to close.")
    assert outcome.stderr.startswith("\nSomething went wrong: can't copy myself: ")
    assert outcome.stderr.endswith(")\n") and "(os error " in outcome.stderr
    assert outcome.returncode == 1
    assert len(player.powershell_calls()) == 1  # no shortcut for the second copy


def test_a_powershell_that_only_a_relative_path_entry_finds_is_never_started(player):
    player.powershell = "missing"
    copy = downloaded(player)
    # Planted where the relative entries below lead: the working folder and the download's folder.
    planted = "powershell.exe" if launcher_harness.WINE else "powershell"
    for folder in (player.root, copy.parent):
        shutil.copyfile(player.test_program("powershell"), folder / planted)
        (folder / planted).chmod(0o755)
    list_separator = ";" if launcher_harness.WINE else ":"
    path = list_separator.join([".", "", "home" + SEP + "Downloads", player.env["PATH"]])
    outcome = player.run(exe=copy, env_changes={"PATH": path})
    assert outcome.stdout.startswith(installing(player.install_dir_text))
    assert player.powershell_calls() == []


@pytest.mark.skipif(not launcher_harness.WINE, reason="the download mark is a Windows file stream "
                    "(Wine keeps the stream of FILE as a file named FILE:Zone.Identifier)")
def test_the_installed_copy_loses_the_mark_of_a_download(player):
    mark = b"[ZoneTransfer]\r\nZoneId=3\r\n"
    copy = downloaded(player)
    copy.with_name(copy.name + ":Zone.Identifier").write_bytes(mark)
    # As if the copy had brought the mark along (CopyFileExW copies a file's streams).
    player.install_dir.mkdir(parents=True)
    (player.install_dir / "Vantorra.exe:Zone.Identifier").write_bytes(mark)
    outcome = player.run(exe=copy)
    assert outcome.stdout.startswith(installing(player.install_dir_text))
    assert (player.install_dir / "Vantorra.exe").read_bytes() == BUILT.read_bytes()
    assert sorted(p.name for p in player.install_dir.iterdir()) == ["Vantorra.exe"]
    assert copy.with_name(copy.name + ":Zone.Identifier").read_bytes() == mark  # the download's own
