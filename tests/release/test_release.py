"""The Windows release as a player or a packager checks it (scripts/release, scripts/sign,
scripts/build-win-deps).

The commit is built three times by scripts/release, each from its own checkout into its own
folders: unsigned; signed with a key generated inside a software PKCS#11 token and time-stamped by
a throw-away service; and with another version committed, signed with a passphrase-protected key
file on purpose without a time stamp, against a dependency cache that the package mirror's newer
OpenSSL made anew. The first two give the same bytes and BUILDINFO once the signature is stripped,
the signatures verify against the test root, SHA256SUMS matches, the token-signed file runs a
player's first run and the up-to-date next start under Wine, and the version record follows the
committed version (the text the launcher reports comes from the same project version; the
end-to-end crash tests check it). Bad signing input stops the release with a clear message and
leaves no file under the release's names.

Run by scripts/test-release, with the settings of the end-to-end tests (QZ_WINE=1, QZ_BUILD of a
Windows build with the test programs, QZ_PORT, QZ_CERTS)."""
import base64
import dataclasses
import hashlib
import os
import pathlib
import re
import shutil
import subprocess

import pytest

import certs
from fake_mirror import FakeMirror
from game_server import certs_folder
from launcher_harness import BUILD
from software_token import SoftwareToken
from test_journey import test_a_first_run_and_the_next_start as test_the_signed_release_journey
from time_stamp_service import TimeStampService

ROOT = pathlib.Path(__file__).parents[2]
SERVER_URL = f"https://localhost:{os.environ.get('QZ_PORT', '47443')}"
VERSION = "0.1.0"
PASSPHRASE = "correct horse battery staple"
DEPS_CACHE = pathlib.Path(os.environ.get("QZ_WIN_DEPS_CACHE", pathlib.Path.home() / ".cache" / "qz-launcher"))
TOOLCHAIN_PACKAGES = ["gcc-mingw-w64-x86-64-posix", "g++-mingw-w64-x86-64-posix", "binutils-mingw-w64-x86-64",
                      "mingw-w64-x86-64-dev", "libz-mingw-w64-dev"]


@dataclasses.dataclass
class Release:
    folder: pathlib.Path
    output: str

    @property
    def exe(self) -> pathlib.Path:
        return self.folder / "Vantorra.exe"

    @property
    def last_line(self) -> str:
        return self.output.rstrip("\n").rsplit("\n", 1)[-1]

    def buildinfo(self) -> dict:
        return dict(line.split(" ", 1) for line in (self.folder / "BUILDINFO").read_text().splitlines())


def sha256(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


def head_commit() -> str:
    return subprocess.run(["git", "-C", str(ROOT), "rev-parse", "HEAD"], check=True,
                          capture_output=True, text=True).stdout.strip()


def checkout(base: pathlib.Path, name: str) -> pathlib.Path:
    """A clone of this checkout's commit in its own folder."""
    folder = base / name / "qz-launcher"
    folder.parent.mkdir(parents=True)
    subprocess.run(["git", "clone", "--quiet", "--shared", "--no-checkout", str(ROOT), str(folder)], check=True)
    subprocess.run(["git", "-C", str(folder), "checkout", "--quiet", "--detach", head_commit()], check=True)
    return folder


def release(source: pathlib.Path, out: pathlib.Path, *options, env_changes=None, stdin="") -> subprocess.CompletedProcess:
    """scripts/release of SOURCE for the test server, with the test roots, into OUT."""
    return subprocess.run([str(source / "scripts" / "release"), "--server-url", SERVER_URL,
                           "--roots", str(certs_folder() / "ca.pem"), "--out", str(out), *map(str, options)],
                          input=stdin, capture_output=True, text=True, env={**os.environ, **(env_changes or {})})


def built(done: subprocess.CompletedProcess, out: pathlib.Path) -> Release:
    assert done.returncode == 0, done.stdout + done.stderr
    return Release(out, done.stdout + done.stderr)


def usage(extended_key_usage: str) -> str:
    return f"basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage={extended_key_usage}\n"


@dataclasses.dataclass
class Signing:
    folder: pathlib.Path
    service: TimeStampService
    token: SoftwareToken
    protected_key: pathlib.Path  # signer.key encrypted with PASSPHRASE
    passphrase_file: pathlib.Path


@pytest.fixture(scope="session")
def signing(tmp_path_factory):
    """A code-signing root with a signer whose key is a file, a software token whose key it
    certifies too, a time-stamping root with its service, another root."""
    folder = tmp_path_factory.mktemp("signing")
    certs.make_ca(folder, "sign-root")
    certs.make_leaf(folder, "sign-root", "signer", "qz test signer", extensions=usage("codeSigning"))
    certs.make_ca(folder, "tsa-root")
    certs.make_leaf(folder, "tsa-root", "tsa", "qz test time stamps", extensions=usage("critical,timeStamping"))
    certs.make_ca(folder, "other-root")
    certs.make_leaf(folder, "other-root", "other-signer", "qz test other signer", extensions=usage("codeSigning"))
    protected_key, passphrase_file = folder / "signer-protected.key", folder / "passphrase"
    passphrase_file.write_text(PASSPHRASE + "\n")
    passphrase_file.chmod(0o600)
    subprocess.run(["openssl", "pkey", "-in", str(folder / "signer.key"), "-aes256", "-passout",
                    f"file:{passphrase_file}", "-out", str(protected_key)], check=True)
    protected_key.chmod(0o600)
    token = SoftwareToken(folder, "sign-root")
    saved = {name: os.environ.get(name) for name in token.environment}
    os.environ.update(token.environment)  # every signing program of this run finds the token
    service = TimeStampService(folder, folder / "tsa.pem", folder / "tsa.key").start()
    yield Signing(folder, service, token, protected_key, passphrase_file)
    service.stop()
    for name, value in saved.items():
        os.environ.pop(name) if value is None else os.environ.update({name: value})


def read_versions(path: pathlib.Path) -> dict:
    return dict(line.split(" ", 1) for line in path.read_text().splitlines())


@dataclasses.dataclass
class DepsUpdate:
    """A dependency cache whose prefix was built from the OpenSSL source version that the mirror
    served before, and the runs of scripts/build-win-deps once the mirror serves a newer one."""
    cache: pathlib.Path
    mirror: FakeMirror
    old_prefix: pathlib.Path
    newer: str
    first: subprocess.CompletedProcess    # the mirror serves a newer version: a new prefix is built
    linked_after_first: pathlib.Path      # the prefix in use when that build did not finish
    offline: subprocess.CompletedProcess  # the mirror can't be reached: the last prefix is used
    built: subprocess.CompletedProcess    # with the new prefix in place

    @property
    def link(self) -> pathlib.Path:
        return self.cache / "win-deps"


def build_win_deps(cache: pathlib.Path, mirror: FakeMirror) -> subprocess.CompletedProcess:
    return subprocess.run([str(ROOT / "scripts" / "build-win-deps")], capture_output=True, text=True,
                          env={**os.environ, **mirror.environment, "QZ_WIN_DEPS_CACHE": str(cache)})


@pytest.fixture(scope="session")
def deps_update(tmp_path_factory):
    """The real prefix, copied into a cache of its own, stands for one built from the version the
    mirror served before; the fake mirror then lists a newer OpenSSL (and an older one, and a newest
    one whose files have not arrived). Building OpenSSL again would take ten minutes, so when the
    script starts that build (its unpacking fails: the fake mirror downloads nothing), the test
    places the new prefix itself: the real one again, with the new versions."""
    real = (DEPS_CACHE / "win-deps").resolve()
    versions = read_versions(real / "VERSIONS")
    newer = versions["openssl"] + "+qz1"
    base = tmp_path_factory.mktemp("deps")
    cache = base / "cache"
    cache.mkdir()
    old_prefix = cache / real.name
    shutil.copytree(real, old_prefix, symlinks=True)
    (cache / "win-deps").symlink_to(real.name)
    mirror = FakeMirror(base / "mirror", {
        "openssl": {"3.0.9-1": True, versions["openssl"]: True, newer: True, "3.9.9-1": False},
        "curl": {versions["curl"]: True}})
    first = build_win_deps(cache, mirror)
    linked_after_first = (cache / "win-deps").resolve()
    mirror.reachable = False
    offline = build_win_deps(cache, mirror)
    mirror.reachable = True
    announced = re.search(r"building (\S+) ", first.stderr)
    assert announced, first.stderr
    new_prefix = pathlib.Path(announced.group(1))
    shutil.copytree(real, new_prefix, symlinks=True)
    (new_prefix / "VERSIONS").write_text((real / "VERSIONS").read_text().replace(
        f"openssl {versions['openssl']}\n", f"openssl {newer}\n"))
    return DepsUpdate(cache, mirror, old_prefix, newer, first, linked_after_first, offline,
                      build_win_deps(cache, mirror))


@pytest.fixture(scope="session")
def releases(tmp_path_factory, signing):
    base = tmp_path_factory.mktemp("releases")
    unsigned = built(release(ROOT, base / "unsigned"), base / "unsigned")
    # The second build: another checkout, output and temporary folder, paths of another length;
    # signed in the token, the PIN read from a file.
    tmp = base / "temporary-files-of-the-second-build"
    tmp.mkdir()
    signed_out = base / "signed" / "out"
    token = signing.token
    signed = built(release(checkout(base, "second-checkout-somewhere-else"), signed_out,
                           "--pkcs11-module", token.module, "--sign-key", token.key_uri,
                           "--sign-cert", token.cert_uri, "--pass-file", token.pin_file,
                           "--timestamp-url", signing.service.url, env_changes={"TMPDIR": str(tmp)}),
                   signed_out)
    return unsigned, signed


@pytest.fixture(scope="session")
def other_version(tmp_path_factory, signing, deps_update):
    """A release of a commit that changes the version in its one place, the project's version,
    built against the newer dependencies and keyed for signed file lists; signed with the
    passphrase-protected key file, the passphrase on standard input, and no time stamp on purpose."""
    base = tmp_path_factory.mktemp("other-version")
    source = checkout(base, "checkout")
    cmake_lists = source / "CMakeLists.txt"
    text, count = re.subn(r"(project\(qz_launcher VERSION )[0-9.]+", r"\g<1>12.3.45", cmake_lists.read_text())
    assert count == 1
    cmake_lists.write_text(text)
    subprocess.run(["git", "-C", str(source), "-c", "user.name=test", "-c", "user.email=test@localhost",
                    "commit", "--quiet", "-am", "Version 12.3.45"], check=True)
    return built(release(source, base / "out", "--list-keys", certs_folder() / "list-keys.pem",
                         "--list-floor", "4102444800000", "--sign-key", signing.protected_key,
                         "--sign-cert", signing.folder / "signer.pem", "--pass-file", "-", "--no-timestamp",
                         stdin=PASSPHRASE + "\n",
                         env_changes={**deps_update.mirror.environment, "QZ_WIN_DEPS_CACHE": str(deps_update.cache)}),
                 base / "out")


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


def test_two_builds_with_the_same_buildinfo_are_equal_but_for_the_signature(releases, tmp_path):
    unsigned, signed = releases
    assert (signed.folder / "BUILDINFO").read_bytes() == (unsigned.folder / "BUILDINFO").read_bytes()
    assert sha256(signed.exe.read_bytes()) != sha256(unsigned.exe.read_bytes())
    assert sha256(strip_signature(signed.exe, tmp_path)) == sha256(unsigned.exe.read_bytes())


def test_buildinfo_names_the_commit_the_settings_and_the_versions_built_from(releases):
    info = releases[0].buildinfo()
    assert info.pop("commit") == head_commit()
    assert info.pop("server-url") == SERVER_URL
    assert info.pop("roots-sha256") == sha256((certs_folder() / "ca.pem").read_bytes())
    assert info.pop("list-keys") == "none (file lists are taken unsigned)"
    assert info == read_versions((DEPS_CACHE / "win-deps") / "VERSIONS")
    assert set(info) == {"recipe", "openssl", "curl", *TOOLCHAIN_PACKAGES}


def public_key_ids(pem: pathlib.Path) -> list:
    """The SHA-256 of each key's DER form, which is what a PEM block's base64 body holds."""
    blocks = re.findall(r"-----BEGIN PUBLIC KEY-----\n(.*?)-----END PUBLIC KEY-----", pem.read_text(), re.S)
    return [sha256(base64.b64decode(block)) for block in blocks]


def test_buildinfo_names_each_list_key_compiled_in(other_version):
    ids = public_key_ids(certs_folder() / "list-keys.pem")
    assert len(ids) == 2
    lines = (other_version.folder / "BUILDINFO").read_text().splitlines()
    assert [line for line in lines if line.startswith("list-key")] == [f"list-key {id}" for id in ids]
    assert "list-floor 4102444800000" in lines


def test_sha256sums_lists_the_published_file(releases, other_version):
    for each in (*releases, other_version):
        assert sorted(path.name for path in each.folder.iterdir()) == ["BUILDINFO", "SHA256SUMS", "Vantorra.exe"]
        check = subprocess.run(["sha256sum", "--check", "--strict", "SHA256SUMS"], cwd=each.folder,
                               capture_output=True, text=True)
        assert (check.returncode, check.stdout) == (0, "Vantorra.exe: OK\n")


def test_the_last_line_says_whether_the_release_is_signed_and_time_stamped(releases, other_version, signing):
    unsigned, signed = releases
    folder = unsigned.folder
    assert unsigned.last_line == f"release: {folder}/Vantorra.exe, NOT signed (no --sign-key and --sign-cert given)"
    assert signed.last_line == (f"release: {signed.folder}/Vantorra.exe, signed for /CN=qz test token signer "
                                f"and time-stamped by {signing.service.url}")
    assert other_version.last_line == (f"release: {other_version.folder}/Vantorra.exe, signed for "
                                       "/CN=qz test signer, NOT time-stamped (--no-timestamp)")


def test_the_signatures_verify_against_the_test_root_only(releases, other_version, signing):
    unsigned, signed = releases
    folder = signing.folder
    for exe, time_stamped in ((signed.exe, True), (other_version.exe, False)):
        good = verify(exe, folder / "sign-root.pem", folder / "tsa-root.pem")
        assert good.returncode == 0, good.stdout + good.stderr
        assert "Signature verification: ok" in good.stdout
        assert ("Timestamp Server Signature verification: ok" in good.stdout) == time_stamped
        assert verify(exe, folder / "other-root.pem", folder / "tsa-root.pem").returncode != 0
    assert verify(unsigned.exe, folder / "sign-root.pem", folder / "tsa-root.pem").returncode != 0


def test_a_newer_source_version_on_the_mirror_makes_a_new_prefix_that_buildinfo_names(deps_update, other_version):
    update = deps_update
    # Of the versions listed, the newest whose files the mirror serves is built, into a prefix of
    # its own; the old prefix stays in use until the new one is whole.
    assert update.first.returncode != 0
    assert f"openssl {update.newer}\n" in update.first.stderr
    assert f"can't unpack the source of openssl {update.newer}" in update.first.stderr
    assert update.linked_after_first == update.old_prefix
    assert "the package mirror can't be reached; using the prefix built last" in update.offline.stderr
    assert update.offline.returncode == 0
    assert update.built.returncode == 0, update.built.stderr
    assert f"openssl {update.newer}\n" in update.built.stdout
    assert update.link.resolve() != update.old_prefix
    info = other_version.buildinfo()
    assert info["openssl"] == update.newer
    assert info["commit"] != head_commit()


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


def sign(exe, *options, stdin=""):
    return subprocess.run([str(ROOT / "scripts" / "sign"), *map(str, options), str(exe)],
                          input=stdin, capture_output=True, text=True)


def signing_options(signing, case):
    """scripts/sign's options and standard input for a way to give the key; the PIN or passphrase
    comes from a file or from standard input."""
    token, folder = signing.token, signing.folder
    return {
        "token, PIN file": (["--pkcs11-module", token.module, "--key", token.key_uri, "--cert", token.cert,
                             "--pass-file", token.pin_file], ""),
        "token, key by id, certificate in the token, PIN on stdin":
            (["--pkcs11-module", token.module, "--key", "51", "--cert", token.cert_uri, "--pass-file", "-"],
             token.pin_file.read_text()),
        "protected key file, passphrase on stdin":
            (["--key", signing.protected_key, "--cert", folder / "signer.pem", "--pass-file", "-"],
             PASSPHRASE + "\n"),
    }[case]


@pytest.mark.parametrize("case", ["token, PIN file", "token, key by id, certificate in the token, PIN on stdin",
                                  "protected key file, passphrase on stdin"])
def test_a_token_key_or_a_protected_key_file_signs_and_time_stamps(case, signing, unsigned_copy):
    options, stdin = signing_options(signing, case)
    done = sign(unsigned_copy, *options, "--timestamp-url", signing.service.url, stdin=stdin)
    assert done.returncode == 0, done.stderr
    good = verify(unsigned_copy, signing.folder / "sign-root.pem", signing.folder / "tsa-root.pem")
    assert "Signature verification: ok" in good.stdout and "Timestamp Server Signature verification: ok" in good.stdout
    expected = "qz test token signer" if "token" in case else "qz test signer"
    assert f"Subject: /CN={expected}\n" in good.stdout


@pytest.mark.parametrize("case, message", [
    ("missing key", "no signing key at"),
    ("not a key", "is not a private key"),
    ("key others can read", "can be read by other users (mode 0644); make it readable by its owner alone"),
    ("protected key without passphrase", "is encrypted: give its passphrase with --pass-file"),
    ("wrong passphrase", "the passphrase does not open the signing key"),
    ("another key", "does not belong to the key"),
    ("wrong PIN", "the token refused the PIN (wrong PIN)"),
    ("no key in the token", "no key pkcs11:id=%77;type=private in the token"),
    ("token without PIN", "the token's PIN is needed"),
    ("no time stamps", "can't get a time stamp from http://127.0.0.1:9/"),
])
def test_bad_signing_input_leaves_the_file_unsigned(case, message, signing, unsigned_copy, tmp_path):
    folder, token = signing.folder, signing.token
    key, cert, extra, stdin = folder / "signer.key", folder / "signer.pem", [], ""
    token_key = ["--pkcs11-module", token.module, "--cert", token.cert]
    if case == "missing key":
        key = tmp_path / "nothing.key"
    elif case == "not a key":
        key = cert
    elif case == "key others can read":
        key = tmp_path / "shared.key"
        shutil.copy(folder / "signer.key", key)
        key.chmod(0o644)
    elif case == "protected key without passphrase":
        key = signing.protected_key
    elif case == "wrong passphrase":
        key, extra, stdin = signing.protected_key, ["--pass-file", "-"], "not the passphrase\n"
    elif case == "another key":
        key = folder / "other-signer.key"
    elif case == "wrong PIN":
        key, extra, stdin = token.key_uri, [*token_key, "--pass-file", "-"], "1234\n"
    elif case == "no key in the token":
        key, extra = "77", [*token_key, "--pass-file", token.pin_file]
    elif case == "token without PIN":
        key, extra = token.key_uri, token_key
    else:
        extra = ["--timestamp-url", "http://127.0.0.1:9/"]  # the discard port: nothing listens
    if "--cert" not in extra:
        extra = ["--cert", cert, *extra]
    before = unsigned_copy.read_bytes()
    done = sign(unsigned_copy, "--key", key, *extra, stdin=stdin)
    assert done.returncode == 1 and message in done.stderr, done.stderr
    assert unsigned_copy.read_bytes() == before
    assert [path.name for path in unsigned_copy.parent.iterdir() if path.suffix != ".key"] == ["Vantorra.exe"]


@pytest.mark.parametrize("case, message", [
    ("key alone", "signing needs both --sign-key and --sign-cert"),
    ("time stamps without a key", "--timestamp-url is for signing"),
    ("no time-stamp choice", "a signed release needs --timestamp-url URL"),
    ("another certificate", "does not belong to the key"),
    ("wrong PIN", "the token refused the PIN (wrong PIN)"),
    ("time-stamping service unreachable", "can't get a time stamp from http://127.0.0.1:9/"),
    ("a floor without keys", "--list-floor goes with --list-keys or --root-keys"),
    ("list keys and root keys", "give --list-keys or --root-keys, not both"),
    ("a floor that is no serial", "--list-floor takes a serial from 0 to 2^53 in decimal digits, not 9007199254740993"),
])
def test_bad_signing_input_stops_the_release_before_it_builds(case, message, signing, tmp_path):
    folder, token = signing.folder, signing.token
    key = ["--sign-key", folder / "signer.key"]
    options, stdin = {
        "key alone": (key, ""),
        "time stamps without a key": (["--timestamp-url", "http://127.0.0.1:9/"], ""),
        "no time-stamp choice": ([*key, "--sign-cert", folder / "signer.pem"], ""),
        "another certificate": ([*key, "--sign-cert", folder / "other-signer.pem", "--no-timestamp"], ""),
        "wrong PIN": (["--pkcs11-module", token.module, "--sign-key", token.key_uri, "--sign-cert", token.cert_uri,
                       "--pass-file", "-", "--timestamp-url", signing.service.url], "1234\n"),
        "time-stamping service unreachable": ([*key, "--sign-cert", folder / "signer.pem",
                                               "--timestamp-url", "http://127.0.0.1:9/"], ""),
        "a floor without keys": (["--list-floor", "5"], ""),
        "list keys and root keys": (["--list-keys", certs_folder() / "list-keys.pem",
                                     "--root-keys", certs_folder() / "root-keys.pem"], ""),
        "a floor that is no serial": (["--list-keys", certs_folder() / "list-keys.pem",
                                       "--list-floor", "9007199254740993"], ""),
    }[case]
    out = tmp_path / "out"
    out.mkdir()
    (out / "Vantorra.exe").write_bytes(b"the previous release")
    done = release(ROOT, out, *options, stdin=stdin)
    assert done.returncode == 1 and message in done.stderr, done.stderr
    assert "building" not in done.stdout
    assert (out / "Vantorra.exe").read_bytes() == b"the previous release"
