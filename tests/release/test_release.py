"""The Windows release as a player or a packager checks it (scripts/release, scripts/sign).

The commit is built three times by scripts/release, each from its own checkout into its own
folders: unsigned; signed with a throw-away code-signing certificate and time-stamped by a
throw-away service; and with another version committed. The first two give the same bytes once the
signature is stripped, the signature verifies against the test root, SHA256SUMS matches, the signed
file runs a player's first run and the up-to-date next start under Wine, and the version record
follows the committed version (the text the launcher reports comes from the same project version;
the end-to-end crash tests check it). Bad signing input stops the
release with a clear message and leaves the file unsigned.

Run by scripts/test-release, with the settings of the end-to-end tests (QZ_WINE=1, QZ_BUILD of a
Windows build with the test programs, QZ_PORT, QZ_CERTS)."""
import dataclasses
import hashlib
import os
import pathlib
import re
import shutil
import subprocess

import pytest

import certs
from game_server import certs_folder
from launcher_harness import BUILD
from test_journey import test_a_first_run_and_the_next_start as test_the_signed_release_journey
from time_stamp_service import TimeStampService

ROOT = pathlib.Path(__file__).parents[2]
SERVER_URL = f"https://localhost:{os.environ.get('QZ_PORT', '47443')}"
VERSION = "0.1.0"


@dataclasses.dataclass
class Release:
    folder: pathlib.Path
    output: str

    @property
    def exe(self) -> pathlib.Path:
        return self.folder / "Vantorra.exe"


def sha256(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


def checkout(base: pathlib.Path, name: str) -> pathlib.Path:
    """A clone of this checkout's commit in its own folder."""
    folder = base / name / "qz-launcher"
    folder.parent.mkdir(parents=True)
    commit = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "HEAD"], check=True,
                            capture_output=True, text=True).stdout.strip()
    subprocess.run(["git", "clone", "--quiet", "--shared", "--no-checkout", str(ROOT), str(folder)], check=True)
    subprocess.run(["git", "-C", str(folder), "checkout", "--quiet", "--detach", commit], check=True)
    return folder


def release(source: pathlib.Path, out: pathlib.Path, *options, tmp=None) -> subprocess.CompletedProcess:
    env = dict(os.environ, TMPDIR=str(tmp)) if tmp else None
    return subprocess.run([str(source / "scripts" / "release"), "--server-url", SERVER_URL,
                           "--roots", str(certs_folder() / "ca.pem"), "--out", str(out), *options],
                          capture_output=True, text=True, env=env)


def built(done: subprocess.CompletedProcess, out: pathlib.Path) -> Release:
    assert done.returncode == 0, done.stdout + done.stderr
    return Release(out, done.stdout + done.stderr)


def usage(extended_key_usage: str) -> str:
    return f"basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage={extended_key_usage}\n"


@pytest.fixture(scope="session")
def signing(tmp_path_factory):
    """A code-signing root with its signer, a time-stamping root with its service, another root."""
    folder = tmp_path_factory.mktemp("signing")
    certs.make_ca(folder, "sign-root")
    certs.make_leaf(folder, "sign-root", "signer", "qz test signer", extensions=usage("codeSigning"))
    certs.make_ca(folder, "tsa-root")
    certs.make_leaf(folder, "tsa-root", "tsa", "qz test time stamps", extensions=usage("critical,timeStamping"))
    certs.make_ca(folder, "other-root")
    certs.make_leaf(folder, "other-root", "other-signer", "qz test other signer", extensions=usage("codeSigning"))
    service = TimeStampService(folder, folder / "tsa.pem", folder / "tsa.key").start()
    yield folder, service
    service.stop()


@pytest.fixture(scope="session")
def releases(tmp_path_factory, signing):
    base = tmp_path_factory.mktemp("releases")
    folder, service = signing
    unsigned = built(release(ROOT, base / "unsigned"), base / "unsigned")
    # The second build: another checkout, output and temporary folder, paths of another length.
    tmp = base / "temporary-files-of-the-second-build"
    tmp.mkdir()
    signed_out = base / "signed" / "out"
    signed = built(release(checkout(base, "second-checkout-somewhere-else"), signed_out,
                           "--sign-key", str(folder / "signer.key"), "--sign-cert", str(folder / "signer.pem"),
                           "--timestamp-url", service.url, tmp=tmp), signed_out)
    return unsigned, signed


@pytest.fixture(scope="session")
def other_version(tmp_path_factory):
    """A release of a commit that changes the version in its one place, the project's version."""
    base = tmp_path_factory.mktemp("other-version")
    source = checkout(base, "checkout")
    cmake_lists = source / "CMakeLists.txt"
    text, count = re.subn(r"(project\(qz_launcher VERSION )[0-9.]+", r"\g<1>12.3.45", cmake_lists.read_text())
    assert count == 1
    cmake_lists.write_text(text)
    subprocess.run(["git", "-C", str(source), "-c", "user.name=test", "-c", "user.email=test@localhost",
                    "commit", "--quiet", "-am", "Version 12.3.45"], check=True)
    return built(release(source, base / "out"), base / "out")


@pytest.fixture
def launcher_file(releases):
    return releases[1].exe


def strip_signature(exe: pathlib.Path, folder: pathlib.Path) -> bytes:
    unsigned = folder / "stripped.exe"
    subprocess.run(["osslsigncode", "remove-signature", "-in", str(exe), "-out", str(unsigned)],
                   check=True, capture_output=True)
    return unsigned.read_bytes()


def verify(exe: pathlib.Path, root: pathlib.Path, tsa_root: pathlib.Path) -> subprocess.CompletedProcess:
    return subprocess.run(["osslsigncode", "verify", "-CAfile", str(root), "-TSA-CAfile", str(tsa_root),
                           "-in", str(exe)], capture_output=True, text=True)


def version_record(exe: pathlib.Path) -> dict:
    """The version record's numbers and texts, read back from the executable's resources."""
    rc = subprocess.run(["x86_64-w64-mingw32-windres", "--input-format=coff", "--output-format=rc",
                         "-i", str(exe)], check=True, capture_output=True, text=True).stdout
    record = {name: re.search(rf"^ {name} ([0-9, ]+)$", rc, re.M).group(1)
              for name in ("FILEVERSION", "PRODUCTVERSION")}
    record.update(re.findall(r'VALUE "(\w+)", "([^"]*)"', rc))
    return record


def test_two_builds_in_other_folders_are_equal_but_for_the_signature(releases, tmp_path):
    unsigned, signed = releases
    assert "NOT signed" in unsigned.output and "NOT signed" not in signed.output
    assert sha256(signed.exe.read_bytes()) != sha256(unsigned.exe.read_bytes())
    assert sha256(strip_signature(signed.exe, tmp_path)) == sha256(unsigned.exe.read_bytes())


def test_sha256sums_lists_the_published_file(releases):
    for each in releases:
        assert sorted(path.name for path in each.folder.iterdir()) == ["SHA256SUMS", "Vantorra.exe"]
        check = subprocess.run(["sha256sum", "--check", "--strict", "SHA256SUMS"], cwd=each.folder,
                               capture_output=True, text=True)
        assert (check.returncode, check.stdout) == (0, "Vantorra.exe: OK\n")


def test_the_signature_verifies_against_the_test_root_only(releases, signing):
    unsigned, signed = releases
    folder, service = signing
    good = verify(signed.exe, folder / "sign-root.pem", folder / "tsa-root.pem")
    assert good.returncode == 0, good.stdout + good.stderr
    assert "Signature verification: ok" in good.stdout
    assert "Timestamp Server Signature verification: ok" in good.stdout
    assert verify(signed.exe, folder / "other-root.pem", folder / "tsa-root.pem").returncode != 0
    assert verify(unsigned.exe, folder / "sign-root.pem", folder / "tsa-root.pem").returncode != 0


def test_the_version_record_follows_the_project_version(releases, other_version):
    for exe, version in ((releases[0].exe, VERSION), (other_version.exe, "12.3.45")):
        numbers = ", ".join(version.split(".")) + ", 0"
        assert version_record(exe) == {
            "FILEVERSION": numbers, "PRODUCTVERSION": numbers, "FileDescription": "qz-launcher",
            "FileVersion": version, "ProductName": "qz-launcher", "ProductVersion": version}


@pytest.fixture
def unsigned_copy(tmp_path):
    """An unsigned Windows program to sign: a small test program of the Windows build."""
    copy = tmp_path / "Vantorra.exe"
    shutil.copy(BUILD / "test-programs" / "ask.exe", copy)
    return copy


def sign(exe, *options):
    return subprocess.run([str(ROOT / "scripts" / "sign"), *map(str, options), str(exe)],
                          capture_output=True, text=True)


@pytest.mark.parametrize("case, message", [
    ("missing key", "no signing key at"),
    ("not a key", "is not a private key"),
    ("encrypted key", "is encrypted"),
    ("another key", "does not belong to the key"),
    ("no time stamps", "can't get a time stamp from http://127.0.0.1:9/"),
])
def test_bad_signing_input_leaves_the_file_unsigned(case, message, signing, unsigned_copy, tmp_path):
    folder, _ = signing
    key, cert, extra = folder / "signer.key", folder / "signer.pem", []
    if case == "missing key":
        key = tmp_path / "nothing.key"
    elif case == "not a key":
        key = cert
    elif case == "encrypted key":
        key = tmp_path / "encrypted.key"
        subprocess.run(["openssl", "pkey", "-in", str(folder / "signer.key"), "-aes256", "-passout",
                        "pass:secret", "-out", str(key)], check=True)
    elif case == "another key":
        key = folder / "other-signer.key"
    else:
        extra = ["--timestamp-url", "http://127.0.0.1:9/"]  # the discard port: nothing listens
    before = unsigned_copy.read_bytes()
    done = sign(unsigned_copy, "--key", key, "--cert", cert, *extra)
    assert done.returncode == 1 and message in done.stderr, done.stderr
    assert unsigned_copy.read_bytes() == before
    assert [path.name for path in unsigned_copy.parent.iterdir() if path.name != key.name] == ["Vantorra.exe"]


@pytest.mark.parametrize("options, message", [
    (["--sign-key", "{key}"], "signing needs both --sign-key and --sign-cert"),
    (["--timestamp-url", "http://127.0.0.1:9/"], "--timestamp-url is for signing"),
    (["--sign-key", "{key}", "--sign-cert", "{other}"], "does not belong to the key"),
])
def test_bad_signing_input_stops_the_release_before_it_builds(options, message, signing, tmp_path):
    folder, _ = signing
    out = tmp_path / "out"
    out.mkdir()
    (out / "Vantorra.exe").write_bytes(b"the previous release")
    options = [o.format(key=folder / "signer.key", other=folder / "other-signer.pem") for o in options]
    done = release(ROOT, out, *options)
    assert done.returncode == 1 and message in done.stderr, done.stderr
    assert "building" not in done.stdout
    assert (out / "Vantorra.exe").read_bytes() == b"the previous release"
