"""Runs the built launcher (or a test program) as a player would, natively or under Wine.

Settings (environment): QZ_BUILD names the build folder (default build/native); QZ_WINE=1 runs
the Windows build under Wine (WINEPREFIX defaults to build/wineprefix next to the build).

The fixture `player` is a fresh player's machine in a temporary folder:

    player.local_app_data, player.install_dir   the folder LOCALAPPDATA names, and it + Vantorra
    player.home, player.desktop, player.bin     the profile, its Desktop, a folder first on PATH
    player.host_path(path)                      a path as the launcher sees and prints it
                                                (Z:\\... under Wine)
    player.install_dir_text                     the install folder as the launcher prints it
    player.env                                  the launcher's environment in every run (Windows
                                                values under Wine, where wine itself runs with
                                                the host's); edit it freely
    player.powershell_calls()                   the argument lists of each start of the fake
                                                powershell, in order
    player.powershell = "fails" | "missing"     make the fake powershell end with exit code 1, or
                                                take it off PATH (default "works")
    player.test_program(name)                   the path of tests/{tools,fakes}/NAME.cpp's program

The fixture `launcher_file` is the launcher a player downloads (the build's Vantorra.exe).

    outcome = player.run(args=(), stdin="", typed=None, env_changes=None, exe=None, timeout=60)
    process = player.start(args=(), env_changes=None, exe=None)   # a subprocess.Popen with pipes
                                    # (under Wine, killing it stops only the starter, not the program)

`stdin` holds the answers to line questions, as text or bytes; after it comes the end of input.
`env_changes` maps names to values for this run only; None removes a variable. `exe` runs another
program than the launcher: a pathlib.Path, or a text that is passed on as it is (under Wine, a
Windows path such as "Z:\\...\\VANTORRA.EXE"). The Outcome has returncode, stdout, stderr, screen.

Without `typed`, standard input is a pipe holding `stdin`; standard output and standard error are
captured byte for byte (decoded as UTF-8) into outcome.stdout and outcome.stderr; screen is None.

With `typed` (a list of passwords), the program runs wholly inside a pseudo-terminal that is its
controlling terminal (under Wine a program has a console only then). Each question is answered
once it shows, that is once the last line of the terminal stays unchanged and unfinished for
0.2 s: a password question (a line ending in "Password" ... ": ") with the next entry of `typed`,
any other question with the next line of `stdin`, each followed by Enter; when those run out,
with the end of input: Ctrl+D (under Wine, whose console drops a typed Ctrl+Z, with Enter alone).
outcome.screen is the terminal's final text as the player sees it: standard output and error
together, the answers to line questions echoed, nothing of a password, "\\n" as line end, and no
spaces at the end of a line (a terminal does not show them). stdout and stderr are None then.
"""
import codecs
import dataclasses
import errno
import fcntl
import json
import os
import pathlib
import pty
import re
import select
import signal
import struct
import subprocess
import termios
import time

import pytest

BUILD = pathlib.Path(os.environ.get("QZ_BUILD", pathlib.Path(__file__).parents[2] / "build" / "native"))
WINE = os.environ.get("QZ_WINE") == "1"
WINEPREFIX = os.environ.get("WINEPREFIX", str(BUILD.parent / "wineprefix"))
PASSWORD_QUESTION = re.compile(r"Password[^\n]*: $")
QUIET_SECONDS = 0.2


@dataclasses.dataclass
class Outcome:
    returncode: int
    stdout: str | None
    stderr: str | None
    screen: str | None = None


class Player:
    """A player's machine: a fresh profile with LOCALAPPDATA, HOME, a desktop and a PATH."""

    def __init__(self, root: pathlib.Path):
        self.root = root
        self.home = root / "home"
        self.desktop = self.home / "Desktop"
        self.local_app_data = self.home / "AppData" / "Local"
        self.install_dir = self.local_app_data / "Vantorra"
        self.bin = root / "bin"
        for folder in (self.desktop, self.local_app_data, self.bin):
            folder.mkdir(parents=True)
        self.powershell = "works"
        self._powershell_log = root / "powershell-calls.jsonl"
        self.env = {
            "HOME": self.host_path(self.home),
            "USERPROFILE": self.host_path(self.home),
            "LOCALAPPDATA": self.host_path(self.local_app_data),
            "APPDATA": self.host_path(self.home / "AppData" / "Roaming"),
            "QZ_LAUNCHER_NO_PLAY": "",
            "QZ_FAKE_POWERSHELL_LOG": self.host_path(self._powershell_log),
        }
        if WINE:
            self.env["PATH"] = self.host_path(self.bin) + ";C:\\windows\\system32;C:\\windows"
        else:
            self.env["PATH"] = f"{self.bin}:/usr/local/bin:/usr/bin:/bin"

    @property
    def install_dir_text(self) -> str:
        return self.host_path(self.install_dir)

    def host_path(self, path: pathlib.Path) -> str:
        """A path as the launcher sees it (Z:\\... under Wine)."""
        if WINE:
            return "Z:" + str(path).replace("/", "\\")
        return str(path)

    def test_program(self, name: str) -> pathlib.Path:
        return BUILD / "test-programs" / f"{name}.exe"

    def powershell_calls(self) -> list:
        if not self._powershell_log.exists():
            return []
        return [json.loads(line) for line in self._powershell_log.read_text().splitlines()]

    def _place_powershell(self, env: dict):
        # POSIX finds "powershell" as named; Windows appends ".exe".
        link = self.bin / ("powershell.exe" if WINE else "powershell")
        if link.is_symlink() or link.exists():
            link.unlink()
        if self.powershell != "missing":
            link.symlink_to(self.test_program("powershell"))
        if self.powershell == "fails":
            env["QZ_FAKE_POWERSHELL_EXIT"] = "1"

    def run(self, args=(), stdin="", typed=None, env_changes=None, exe=None, timeout=60) -> Outcome:
        command, host_env = self._command(args, env_changes, exe)
        stdin_bytes = stdin.encode() if isinstance(stdin, str) else stdin
        if typed is None:
            done = subprocess.run(command, input=stdin_bytes, capture_output=True, env=host_env,
                                  timeout=timeout, cwd=self.root)
            return Outcome(done.returncode, done.stdout.decode(errors="replace"),
                           done.stderr.decode(errors="replace"))
        return _run_in_terminal(command, host_env, self.root, stdin_bytes, list(typed), timeout)

    def start(self, args=(), env_changes=None, exe=None) -> subprocess.Popen:
        """Starts the program and leaves it running, with its standard streams as pipes."""
        command, host_env = self._command(args, env_changes, exe)
        return subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=host_env, cwd=self.root)

    def _command(self, args, env_changes, exe):
        env = dict(self.env)
        self._place_powershell(env)
        for name, value in (env_changes or {}).items():
            env[name] = value
        program = pathlib.Path(exe or BUILD / "Vantorra.exe")
        if not WINE:
            return [str(program), *args], {name: value for name, value in env.items() if value is not None}
        # Wine sets LOCALAPPDATA, APPDATA, USERPROFILE and PATH from its own profile; a small
        # Windows program sets them as the test asks before it starts the launcher.
        changes = [f"{name}={value}" if value is not None else f"-{name}" for name, value in env.items()]
        command = ["wine", str(self.test_program("run_with_env")), *changes, "--",
                   exe if isinstance(exe, str) else self.host_path(program), *args]
        return command, dict(os.environ, WINEPREFIX=WINEPREFIX, WINEDEBUG="-all", LANG="C.UTF-8")


def _make_controlling_terminal():
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def _run_in_terminal(command, env, cwd, stdin_bytes, typed, timeout) -> Outcome:
    master, slave = pty.openpty()
    # Wide and tall, so that nothing wraps or scrolls.
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 500, 500, 0, 0))
    child = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave, env=env, cwd=cwd,
                             start_new_session=True, preexec_fn=_make_controlling_terminal)
    os.close(slave)
    lines = [line + b"\r" for line in stdin_bytes.split(b"\n")]
    if lines[-1] == b"\r":
        lines.pop()
    end_of_input = b"\r" if WINE else b"\x04"
    screen = Screen()
    deadline = time.monotonic() + timeout
    last_output = time.monotonic()
    answered_at = -1  # screen.version when the last answer was typed
    try:
        while True:
            if time.monotonic() > deadline:
                raise subprocess.TimeoutExpired(command, timeout, output=screen.text().encode())
            ready, _, _ = select.select([master], [], [], 0.05)
            if ready:
                try:
                    data = os.read(master, 65536)
                except OSError as error:  # EIO: every writer closed the terminal
                    if error.errno != errno.EIO:
                        raise
                    data = b""
                if not data:
                    break
                screen.feed(data)
                last_output = time.monotonic()
                continue
            if child.poll() is not None and time.monotonic() - last_output > 0.5:
                break
            question = screen.current_line()
            if (question and screen.version != answered_at
                    and time.monotonic() - last_output >= QUIET_SECONDS):
                if PASSWORD_QUESTION.search(question):
                    answer = typed.pop(0).encode() + b"\r" if typed else b"\x04"
                else:
                    answer = lines.pop(0) if lines else end_of_input
                os.write(master, answer)
                answered_at = screen.version
        returncode = child.wait(timeout=max(1, deadline - time.monotonic()))
    finally:
        if child.poll() is None:
            os.killpg(child.pid, signal.SIGKILL)
            child.wait()
        os.close(master)
    return Outcome(returncode, None, None, screen.text())


class Screen:
    """The text that a terminal shows for what was written to it. Enough of a terminal for the
    launcher's plain text and for Wine's console, which draws with a few control sequences:
    cursor forward (its spaces), erase to the end of the line, cursor on/off, window titles."""

    CONTROL = re.compile(r"\x1b\[([0-9;?]*)([@-~])|\x1b\][^\x07]*\x07|\x1b[@-Z\\-_]|[\x00-\x1f]")
    UNFINISHED = re.compile(r"\x1b(\[[0-9;?]*|\][^\x07]*)?$")

    def __init__(self):
        self.lines = [[]]
        self.column = 0
        self.version = 0
        self._decoder = codecs.getincrementaldecoder("utf-8")("replace")
        self._pending = ""

    def feed(self, data: bytes):
        self.version += 1
        text = self._pending + self._decoder.decode(data)
        unfinished = self.UNFINISHED.search(text)
        cut = unfinished.start() if unfinished else len(text)
        text, self._pending = text[:cut], text[cut:]
        position = 0
        for match in self.CONTROL.finditer(text):
            self._put(text[position:match.start()])
            self._control(match)
            position = match.end()
        self._put(text[position:])

    def _put(self, text: str):
        line = self.lines[-1]
        for char in text:
            if self.column < len(line):
                line[self.column] = char
            else:
                line.extend(" " * (self.column - len(line)))
                line.append(char)
            self.column += 1

    def _control(self, match):
        whole = match.group(0)
        line = self.lines[-1]
        if whole == "\n":
            self.lines.append([])
            self.column = 0
        elif whole == "\r":
            self.column = 0
        elif whole == "\b":
            self.column = max(0, self.column - 1)
        elif match.group(2):
            params, final = match.group(1), match.group(2)
            count = int(params) if params.isdigit() else 1
            if final == "C":
                self.column += count
                line.extend(" " * (self.column - len(line)))
            elif final == "D":
                self.column = max(0, self.column - count)
            elif final == "G":
                self.column = count - 1
            elif final == "K" and params in ("", "0"):
                del line[self.column:]

    def current_line(self) -> str:
        return "".join(self.lines[-1])

    def text(self) -> str:
        return "\n".join("".join(line).rstrip(" ") for line in self.lines)


@pytest.fixture
def player(tmp_path):
    return Player(tmp_path)


@pytest.fixture
def launcher_file():
    """The launcher file that a player downloads: the build's, unless a test folder overrides it."""
    return BUILD / "Vantorra.exe"
