"""File lists signed by the studio: qz-publish signs an area with a test list key (certs.py), from
its file or from a software token, and the launcher built with the keys' public halves
(BUILD/keyed/Vantorra.exe, from QZ_TEST_LIST_KEYS) installs only what those keys signed, while the
launcher built without keys takes signed and unsigned lists alike."""
import gzip
import hashlib
import json
import pathlib
import subprocess

import pytest

from game_server import certs_folder
from launcher_harness import BUILD
from test_publish import (ACCOUNT, GAME_V1, PASSWORD, PUBLISH, area, first_start, installed,
                          next_start)
from test_update import content

KEYED = BUILD / "keyed" / "Vantorra.exe"
SIGN = ("--sign-key", str(certs_folder() / "list-key.pem"))
PACK = {"textures.pak": content(20, 30_000), "sounds.pak": content(21, 20_000)}

pytestmark = pytest.mark.skipif(not KEYED.exists(), reason="no keyed launcher in the build "
                                "(configure with -DQZ_TEST_LIST_KEYS=.../list-keys.pem)")


def keyed_first_start(player, hd_answer=""):
    outcome = player.run(exe=KEYED, stdin=f"\n{ACCOUNT}\n{hd_answer}", typed=[PASSWORD],
                         timeout=120)
    assert outcome.returncode == 0, outcome.screen
    return outcome.screen


def refused_start(player):
    outcome = player.run(exe=player.install_dir / "Vantorra.exe", timeout=120)
    assert outcome.returncode == 1, outcome
    return outcome


def own_files(player):
    return {name: (player.install_dir / name).read_bytes()
            for name in ("version.txt", "state.json", "list-serial.txt")}


def rewrite_list(area, name, change):
    """What a hijacked mirror does: edits the served list (keeping its signature member) and its
    gzip copy."""
    served = area.area / "files"
    listed = json.loads((served / name).read_text())
    change(listed)
    text = json.dumps(listed)
    (served / name).write_text(text)
    (served / (name + ".gz")).write_bytes(gzip.compress(text.encode()))


def test_a_keyed_launcher_installs_and_updates_from_a_signed_area(area, player):
    area.put(GAME_V1)
    area.put(PACK, area.hd)
    out = area.publish("1.0", "HD 1", SIGN)
    assert out.endswith(" as serial 1.\n"), out
    area.serve()
    screen = keyed_first_start(player, hd_answer="y\n")
    assert "\nUpdated to version 1.0.\n" in screen and "\nHD pack installed (HD 1).\n" in screen
    installed(player, GAME_V1)
    installed(player, {"hd/" + path: data for path, data in PACK.items()})
    assert (player.install_dir / "list-serial.txt").read_text() == "1"

    changed = content(22, 70_000)
    area.put({"data/changes.bin": changed})
    area.publish("1.1", "HD 1", SIGN)
    area.downloads()
    assert next_start(player).endswith("\nUpdated to version 1.1.\n\n")
    assert area.downloads() == ["manifest.json", "data/changes.bin", "hd-manifest.json"]
    installed(player, {"data/changes.bin": changed})
    assert (player.install_dir / "list-serial.txt").read_text() == "2"


def test_an_area_altered_without_the_key_is_refused_with_nothing_written(area, player):
    area.put(GAME_V1)
    area.put(PACK, area.hd)
    area.publish("1.0", "HD 1", SIGN)
    area.serve()
    keyed_first_start(player, hd_answer="y\n")
    before = own_files(player)

    # Someone who holds the file servers but not the key swaps a file and lists its digest.
    served = area.area / "files"
    lists = {name: (served / name).read_bytes() for name in ("manifest.json", "manifest.json.gz")}
    evil = b"MZ not the studio's program"
    (served / "data" / "stays.bin").unlink()
    (served / "data" / "stays.bin").write_bytes(evil)

    def swap_digest(listed):
        for entry in listed["files"]:
            if entry["path"] == "data/stays.bin":
                entry["size"], entry["sha256"] = len(evil), hashlib.sha256(evil).hexdigest()
    rewrite_list(area, "manifest.json", swap_digest)
    area.downloads()
    outcome = refused_start(player)
    assert outcome.stdout.endswith("Checking for updates...\nPress Enter to close."), outcome.stdout
    assert outcome.stderr == ("\nSomething went wrong: bad manifest: the list's signature does "
                              "not match the list\n")
    assert area.downloads() == ["manifest.json"]
    assert own_files(player) == before
    installed(player, GAME_V1)

    # The HD list altered the same way only skips the pack, with the game list whole again.
    for name, data in lists.items():
        (served / name).write_bytes(data)
    rewrite_list(area, "hd-manifest.json", lambda listed: listed.update(version="HD 666"))
    assert next_start(player).endswith(
        "Up to date (version 1.0).\n\n(The HD pack's list is unreadable, skipped: the list's "
        "signature does not match the list.)\n\n")
    assert area.downloads() == ["manifest.json", "hd-manifest.json"]
    assert own_files(player) == before


def test_an_old_signed_list_served_again_is_refused(area, player):
    area.put(GAME_V1)
    area.publish("1.0", options=SIGN)
    area.put({"data/changes.bin": content(23, 1_000)})
    area.publish("1.1", options=SIGN)
    area.serve()
    keyed_first_start(player)
    before = own_files(player)
    assert before["list-serial.txt"] == b"2"

    # The mirror answers with release 1 again, signed by the studio but older.
    link = area.area / "files"
    link.unlink()
    link.symlink_to("releases/1")
    area.downloads()
    outcome = refused_start(player)
    assert outcome.stderr == ("\nSomething went wrong: bad manifest: the list's serial 1 is older "
                              "than the serial 2 this launcher has accepted\n")
    assert area.downloads() == ["manifest.json"]
    assert own_files(player) == before


def test_a_keyed_launcher_refuses_an_unsigned_area_and_an_unkeyed_one_takes_both(area, player):
    area.put(GAME_V1)
    out = area.publish("1.0")
    assert out.endswith("\nThe lists are not signed: launchers built with list keys refuse them.\n")
    area.serve()
    outcome = player.run(exe=KEYED, stdin=f"\n{ACCOUNT}\n", typed=[PASSWORD], timeout=120)
    assert outcome.returncode == 1
    assert "\nSomething went wrong: bad manifest: the list is not signed\n" in outcome.screen
    assert not (player.install_dir / "version.txt").exists()
    assert not (player.install_dir / "data").exists()

    first_start(player)  # the launcher without keys
    installed(player, GAME_V1)
    area.put({"data/changes.bin": content(24, 500)})
    area.publish("1.1", options=SIGN)
    assert next_start(player).endswith("\nUpdated to version 1.1.\n\n")
    assert not (player.install_dir / "list-serial.txt").exists()


def publish_check(*options, stdin=None):
    return subprocess.run([str(PUBLISH), *options], capture_output=True, text=True, input=stdin,
                          timeout=60)


def test_qz_publish_stops_before_the_area_when_the_key_does_not_sign(tmp_path):
    game = tmp_path / "game"
    game.mkdir()
    (game / "a.txt").write_text("a")
    area_folder = tmp_path / "area"
    shared = tmp_path / "shared.pem"
    shared.write_bytes((certs_folder() / "list-key.pem").read_bytes())
    shared.chmod(0o644)
    locked = tmp_path / "locked.pem"
    subprocess.run(["openssl", "pkey", "-in", str(certs_folder() / "list-key.pem"), "-aes256",
                    "-passout", "pass:right one", "-out", str(locked)], check=True)
    locked.chmod(0o600)
    cases = [
        ((str(shared),), None,
         f"qz-publish: the signing key {shared} can be read by other users; make it readable by "
         "its owner alone (chmod 600)\n"),
        ((str(locked),), None,
         f"qz-publish: the signing key {locked} is encrypted: give its passphrase with --pass-file "
         "FILE (or - for standard input)\n"),
        ((str(locked), "--pass-file", "-"), "wrong one\n",
         f"qz-publish: the passphrase does not open the signing key {locked}\n"),
    ]
    for key, stdin, error in cases:
        for check in ((), ("--check",)):
            done = publish_check(*check, "--sign-key", *key, *(() if check else (
                "--area", str(area_folder), "--version", "1", str(game))), stdin=stdin)
            assert (done.returncode, done.stderr) == (1, error)
            assert not area_folder.exists()

    done = publish_check("--check", "--sign-key", str(locked), "--pass-file", "-",
                         stdin="right one\n")
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith(f"The signing key {locked} signs (key id ")


SOFTHSM = pathlib.Path("/usr/lib/softhsm/libsofthsm2.so")


def software_token(folder, monkeypatch):
    """A SoftHSM token holding the test ECDSA P-256 list key (SoftHSM and OpenSSL's PKCS#11 engine
    of Debian 12 sign with no Ed25519 key in a token); gives the key's URI and the PIN file."""
    (folder / "tokens").mkdir(parents=True)
    config = folder / "softhsm2.conf"
    config.write_text(f"directories.tokendir = {folder / 'tokens'}\nobjectstore.backend = file\n"
                      "log.level = ERROR\n")
    monkeypatch.setenv("SOFTHSM2_CONF", str(config))
    pin = "2718281828"

    def run(*command):
        subprocess.run(command, check=True, capture_output=True)
    run("softhsm2-util", "--init-token", "--free", "--label", "qz-list-token", "--so-pin",
        "31415926", "--pin", pin)
    key = certs_folder() / "token-list-key.pem"
    for kind, der in (("privkey", folder / "key.der"), ("pubkey", folder / "public.der")):
        run("openssl", "pkey", "-in", str(key), *(("-pubout",) if kind == "pubkey" else ()),
            "-outform", "DER", "-out", str(der))
        run("pkcs11-tool", "--module", str(SOFTHSM), "--token-label", "qz-list-token", "--login",
            "--pin", pin, "--write-object", str(der), "--type", kind, "--id", "51", "--label",
            "lists", *(("--usage-sign",) if kind == "privkey" else ()))
        der.unlink()
    pin_file = folder / "token.pin"
    pin_file.write_text(pin + "\n")
    pin_file.chmod(0o600)
    return "pkcs11:token=qz-list-token;id=%51;type=private", pin_file


@pytest.mark.skipif(not SOFTHSM.exists(), reason="softhsm2 is missing")
def test_lists_signed_in_a_software_token_install_and_a_wrong_pin_changes_nothing(
        area, player, tmp_path, monkeypatch):
    uri, pin_file = software_token(tmp_path / "token", monkeypatch)
    wrong_pin = tmp_path / "wrong.pin"
    wrong_pin.write_text("1234\n")
    area.put(GAME_V1)
    for key, pins, error in [
            (uri, wrong_pin, "the token refused the PIN (wrong PIN)"),
            (uri.replace("%51", "%52"), pin_file,
             f"no key {uri.replace('%51', '%52')} in the token (or the token can't be found)")]:
        command = [str(PUBLISH), "--area", str(area.area), "--version", "1", "--sign-key", key,
                   "--pkcs11-module", str(SOFTHSM), "--pass-file", str(pins), str(area.game)]
        done = subprocess.run(command, capture_output=True, text=True, timeout=60)
        assert done.returncode == 1
        assert done.stderr.endswith(f"qz-publish: can't open the signing key in the token: {error}\n")
        assert not area.area.exists()

    out = area.publish("1.0", options=("--sign-key", uri, "--pkcs11-module", str(SOFTHSM),
                                       "--pass-file", str(pin_file)))
    assert out.endswith(" as serial 1.\n"), out
    area.serve()
    assert "\nUpdated to version 1.0.\n" in keyed_first_start(player)
    installed(player, GAME_V1)
