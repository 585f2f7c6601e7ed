"""The PIN or passphrase file reader that scripts/sign and scripts/release share
(scripts/lib/pass-file.bash), run in bash as those scripts source it."""
import os
import pathlib
import subprocess

import pytest

LIB = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "lib" / "pass-file.bash"

# Sources the library the way the signing scripts do: `fail` ends the script with the message.
DRIVER = """
fail() { echo "sign: $*" >&2; exit 1; }
source "$1"
read_pass_file "$2"
printf '%s' "$secret"
"""


def read_pass_file(argument, stdin=""):
    return subprocess.run(["bash", "-c", DRIVER, "driver", str(LIB), argument], input=stdin,
                          capture_output=True, text=True, check=False)


def pass_file(folder, mode, text="1234\n"):
    path = folder / "pin.txt"
    path.write_text(text)
    os.chmod(path, mode)
    return path


@pytest.mark.parametrize("mode", [0o600, 0o400, 0o700, 0o620, 0o602])
def test_a_file_only_its_owner_can_read_gives_its_first_line(tmp_path, mode):
    path = pass_file(tmp_path, mode, "s3cret pass\r\nsecond line\n")
    run = read_pass_file(str(path))
    assert (run.returncode, run.stdout, run.stderr) == (0, "s3cret pass", "")


@pytest.mark.parametrize("mode", [0o640, 0o604, 0o644, 0o660, 0o666])
def test_a_file_that_others_can_read_is_refused_and_not_read(tmp_path, mode):
    path = pass_file(tmp_path, mode)
    run = read_pass_file(str(path))
    assert run.returncode == 1
    assert run.stdout == ""
    assert run.stderr == (
        f"sign: the PIN or passphrase file {path} can be read by other users (mode {mode:04o}); "
        f"make it readable by its owner alone (chmod 600 {path})\n")


def test_standard_input_gives_the_first_line(tmp_path):
    run = read_pass_file("-", stdin="from a pipe\nmore\n")
    assert (run.returncode, run.stdout) == (0, "from a pipe")


@pytest.mark.parametrize("make, message", [
    (lambda folder: folder / "missing", "can't read the PIN or passphrase file {path}"),
    (lambda folder: pass_file(folder, 0o600, ""), "the PIN or passphrase file {path} is empty"),
])
def test_a_missing_or_empty_file_is_refused(tmp_path, make, message):
    path = make(tmp_path)
    run = read_pass_file(str(path))
    assert (run.returncode, run.stderr) == (1, "sign: " + message.format(path=path) + "\n")
