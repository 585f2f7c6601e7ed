"""The stand-in game client for the end-to-end tests, and the test program that runs the
launcher's last steps (the crash check before launch, the game launch and its crash handling)."""
import json
import shutil

from launcher_harness import BUILD, WINE

FAKE_GAME = BUILD / "test-programs" / "corvale-mw2.exe"
DRIVER = BUILD / "test-programs" / "game_driver.exe"
GAME_VERSION = "2.7.1"
ACCOUNT = ("player1", "secret1")
CONSENT_QUESTION = (
    "\nA crash report helps us fix this. It holds the error and where in the game it happened,\n"
    "the game's last log lines, the game version, your Windows version and graphics card,\n"
    "and your account name. After a hard crash it also holds a minidump: the state of the\n"
    "game's threads at that moment (raw memory, which can hold fragments of what the game\n"
    "was handling then). Nothing else from your PC is sent.\n"
    "Send crash reports when the game crashes? [Y/n] ")
STARTED = "Starting the game...\n(This window shows the game's log; it closes when the game does.)\n\n"


class Game:
    """The game client installed into a player's install folder, and its crash folder."""

    def __init__(self, player):
        self.player = player
        self.client = player.install_dir / "client"
        self.crashes = player.install_dir / "crashes"

    def install(self, **script):
        self.client.mkdir(parents=True, exist_ok=True)
        shutil.copy(FAKE_GAME, self.client / "corvale-mw2.exe")
        self.script(**script)
        return self

    def script(self, **script):
        (self.client / "fake-game.json").write_text(json.dumps(script))

    def runs(self):
        records = self.client / "fake-game-runs.jsonl"
        if not records.exists():
            return []
        return [json.loads(line) for line in records.read_text().splitlines()]

    def crash_numbers(self, folder="crashes"):
        root = self.player.install_dir / folder
        return sorted({int(p.name[6:-4]) for p in root.glob("crash-*.*")
                       if p.name[6:-4].isdigit()}) if root.is_dir() else []

    def put_crash(self, number, text=None, dump=None, folder="crashes"):
        root = self.player.install_dir / folder
        root.mkdir(parents=True, exist_ok=True)
        if text is not None:
            (root / f"crash-{number}.txt").write_bytes(text if isinstance(text, bytes) else text.encode())
        if dump is not None:
            (root / f"crash-{number}.dmp").write_bytes(dump)


def drive(player, mode, stdin="", credentials=ACCOUNT, version=GAME_VERSION, env_changes=None):
    """Runs game_driver: "check" (before launch), "launch" or "play" (the end of a run)."""
    env_changes = {"QZ_LAUNCHER_NO_PLAY": None, **(env_changes or {})}
    args = ["--credentials", ":".join(credentials)] if credentials else []
    args += [mode, player.host_path(player.install_dir), version]
    return player.run(exe=DRIVER, args=args, stdin=stdin, env_changes=env_changes)


def consent_given(install_path):
    return ("Crash reports will be sent. (Asked once: delete crash-reports.txt in "
            f"{install_path} to be asked again.)\n")


def host_join(player, *parts):
    """A path inside the install folder as the launcher forms it."""
    separator = "\\" if WINE else "/"
    return separator.join([player.host_path(player.install_dir), *parts])
