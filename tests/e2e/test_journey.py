"""A new player's whole journey against the test server: the first run of a launcher downloaded
into another folder (install, shortcut, sign-up, statement, download, the HD offer declined, the
game) and the next start through the desktop shortcut (silent login, up to date, the game).
What the player sees is checked byte for byte, apart from the speed on the progress line."""
import json
import re
import shutil

NAME, PASSWORD = "Wanderer7", "pa$$word!"
STATEMENT = "I own and have legal access to World of Warcraft and Call of Duty: Modern Warfare 2 (2009)."
GAME_LOG = ["[corvale] the world of Vantorra is loading", "[corvale] goodbye"]
SPEED = re.compile(r"(?m)^(  100\.0%  \S+ [KMG]B of \S+ [KMG]B  )\S+ [KMG]B/s$")
STARTING = ("Starting the game...\n(This window shows the game's log; it closes when the game does.)"
            "\n\n" + "".join(line + "\n" for line in GAME_LOG))


def game_files(player):
    return {
        "client/corvale-mw2.exe": player.test_program("corvale-mw2").read_bytes(),
        "client/fake-game.json": json.dumps({"stdout": GAME_LOG}).encode(),
        "game/WoW/Data/common.mpq": bytes(range(256)) * 400,
        "game/MW2/main/iw_00.iwd": b"\x00MW2" * 5000,
    }


def format_size(count):
    if count < 1_000_000:
        return f"{count / 1000:.0f} KB"
    if count < 1_000_000_000:
        return f"{count / 1_000_000:.1f} MB"
    return f"{count / 1_000_000_000:.2f} GB"


def shortcut_target(player):
    """The TargetPath that the launcher gave the desktop shortcut."""
    script = player.powershell_calls()[-1][-1]
    return re.search(r"\.TargetPath\s*=\s*'((?:[^']|'')*)'", script).group(1).replace("''", "'")


def test_a_first_run_and_the_next_start(player, server, launcher_file):
    files = game_files(player)
    server.set_files("1.4.2", files)
    server.set_hd_files("hd-1", {"hd/textures.pak": b"T" * 3_000_000, "hd/vntr-hd.txt": b"hd\n"})
    size = format_size(sum(len(data) for data in files.values()))
    player.env.pop("QZ_LAUNCHER_NO_PLAY")
    downloads = player.root / "Downloads"
    downloads.mkdir()
    shutil.copy(launcher_file, downloads / "Vantorra (1).exe")

    first = player.run(exe=downloads / "Vantorra (1).exe", stdin=f"N\ny\n{NAME}\nn\n",
                       typed=[PASSWORD, PASSWORD])
    assert first.returncode == 0, first.screen
    assert SPEED.sub(r"\1<speed>/s", first.screen) == (
        "Vantorra\n\n"
        f"Installing to {player.install_dir_text}\n"
        "Added \"Vantorra\" to your desktop.\n\n"
        "New player: type N to make your account (it's free).\n"
        "Already have an account: just press Enter and log in.\n"
        "New account? N for new, Enter to log in: N\n"
        f"\nTo play, you must confirm this statement:\n\n    {STATEMENT}\n\n"
        "Type Y to confirm: y\n"
        "\nPick your account (you'll log in with it in the game too).\n"
        f"Account name: {NAME}\n"
        "Password (6-16 characters, no spaces):\n"
        "Password again:\n"
        f"Account {NAME} made.\n\n"
        "Logged in. (The password is kept encrypted for your Windows account.)\n\n"
        "Checking for updates...\n"
        f"Downloading 4 file(s), {size} ...\n"
        f"  100.0%  {size} of {size}  <speed>/s\n"
        "Updated to version 1.4.2.\n\n"
        "Optional: the HD pack, higher-resolution textures, models and sounds (3.0 MB).\n"
        "Switch it on and off in the game: Options > Graphics > HD Textures and Models.\n"
        "Download HD pack? [y/N] n\n"
        "Skipped. To get it later, run the launcher with --hd.\n\n"
        + STARTING)
    install = player.install_dir
    assert (install / "Vantorra.exe").read_bytes() == launcher_file.read_bytes()
    assert (install / "account.txt").exists() and (install / "password.dat").exists()
    assert PASSWORD.encode() not in (install / "password.dat").read_bytes()
    assert (install / "version.txt").read_bytes() == b"1.4.2"
    assert (install / "hd-declined.txt").read_bytes() == b"no\n"
    assert not (install / "hd").exists()
    for path, data in files.items():
        assert (install / path).read_bytes() == data
    assert server.accounts[NAME] == PASSWORD
    assert [(r.method, r.path) for r in server.requests] == [
        ("GET", "/api/signup-info"), ("POST", "/api/signup"), ("HEAD", "/files/manifest.json"),
        ("GET", "/api/attest"), ("GET", "/files/manifest.json"),
        *[("GET", "/files/" + path) for path in files], ("GET", "/files/hd-manifest.json")]

    target = shortcut_target(player)
    assert target == player.host_path(install / "Vantorra.exe")
    server.clear_requests()
    second = player.run(exe=target)
    assert (second.returncode, second.stderr) == (0, "")
    assert second.stdout == ("Vantorra\n\nChecking for updates...\nUp to date (version 1.4.2).\n\n"
                             + STARTING)
    # Every file is trusted from state.json: nothing is fetched, and the pack is not offered.
    assert [(r.method, r.path) for r in server.requests] == [
        ("HEAD", "/files/manifest.json"), ("GET", "/api/attest"), ("GET", "/files/manifest.json"),
        ("GET", "/files/hd-manifest.json")]
    runs = [json.loads(line) for line in (install / "client" / "fake-game-runs.jsonl").read_text().splitlines()]
    assert len(runs) == 2
    env = dict(runs[-1]["env"])
    assert env["QZ_GAME_VERSION"] == env["VNTR_VERSION"] == "1.4.2"
    assert env["WOW_HOST"] == "localhost"
