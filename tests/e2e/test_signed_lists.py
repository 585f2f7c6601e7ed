"""File lists signed by the studio: qz-publish signs an area with a test list key (certs.py), from
its file or from a software token, and the launcher built with the keys' public halves
(BUILD/keyed/Vantorra.exe, from QZ_TEST_LIST_KEYS) installs only what those keys signed, while the
launcher built without keys takes signed and unsigned lists alike."""
import base64
import gzip
import hashlib
import json
import os
import pathlib
import re
import shutil
import subprocess

import pytest

from game_server import certs_folder
from launcher_harness import BUILD
from test_publish import (ACCOUNT, GAME_V1, PASSWORD, PUBLISH, area, first_start, installed,
                          next_start)
from test_update import content

KEYED = BUILD / "keyed" / "Vantorra.exe"
FLOORED = BUILD / "floored" / "Vantorra.exe"  # the test keys, from serial 4102444800000 on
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


def signed_serial(out):
    """The serial that qz-publish's output says the lists are signed with."""
    found = re.search(r" as serial (\d+)(?: in epoch \d+)?(, valid until [0-9-]+ [0-9:]+ UTC)?\.\n$", out)
    assert found, out
    return int(found.group(1))


def served_serial(area, name="manifest.json"):
    return json.loads((area.area / "files" / name).read_text())["signature"]["serial"]


def studio_signed(listed, kind, serial, expires, folder):
    """The list signed by the studio's test key as qz-publish signs it: what only the key's holder
    can make (here a list that expired)."""
    def counted(text):
        data = text.encode()
        return b"%d:%s" % (len(data), data)
    text = (b"qz signed file list 1\nkind %s\nversion %s\nserial %d\nexpires %d\nfiles %d\n"
            % (kind.encode(), counted(listed["version"]), serial, expires, len(listed["files"])))
    for entry in listed["files"]:
        text += b"%s %d %s\n" % (counted(entry["path"]), entry["size"], counted(entry["sha256"]))
    key = certs_folder() / "list-key.pem"
    digest = folder / "signed-text.sha256"  # Ed25519 signs a file, not a stream, in one go
    digest.write_bytes(hashlib.sha256(text).digest())
    value = subprocess.run(["openssl", "pkeyutl", "-sign", "-inkey", str(key), "-rawin", "-in",
                            str(digest)], capture_output=True, check=True).stdout
    der = subprocess.run(["openssl", "pkey", "-in", str(key), "-pubout", "-outform", "DER"],
                         capture_output=True, check=True).stdout
    listed["signature"] = {"key_id": hashlib.sha256(der).hexdigest(), "serial": serial,
                           "expires": expires, "value": base64.b64encode(value).decode()}


def area_state(area):
    """What a refused command must leave as it was: the switch, the releases, the serial."""
    root = area.area
    return (os.readlink(root / "files"), sorted(p.name for p in (root / "releases").iterdir()),
            (root / "list-serial").read_text() if (root / "list-serial").exists() else None,
            (root / "files" / "manifest.json").read_bytes())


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
    first = signed_serial(area.publish("1.0", "HD 1", SIGN))
    area.serve()
    screen = keyed_first_start(player, hd_answer="y\n")
    assert "\nUpdated to version 1.0.\n" in screen and "\nHD pack installed (HD 1).\n" in screen
    installed(player, GAME_V1)
    installed(player, {"hd/" + path: data for path, data in PACK.items()})
    assert (player.install_dir / "list-serial.txt").read_text() == str(first)

    changed = content(22, 70_000)
    area.put({"data/changes.bin": changed})
    second = signed_serial(area.publish("1.1", "HD 1", SIGN))
    assert second > first
    area.downloads()
    assert next_start(player).endswith("\nUpdated to version 1.1.\n\n")
    assert area.downloads() == ["manifest.json", "data/changes.bin", "hd-manifest.json"]
    installed(player, {"data/changes.bin": changed})
    assert (player.install_dir / "list-serial.txt").read_text() == str(second)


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
    first = signed_serial(area.publish("1.0", options=SIGN))
    area.put({"data/changes.bin": content(23, 1_000)})
    second = signed_serial(area.publish("1.1", options=SIGN))
    area.serve()
    keyed_first_start(player)
    before = own_files(player)
    assert before["list-serial.txt"] == str(second).encode()

    # The mirror answers with release 1 again, signed by the studio but older.
    link = area.area / "files"
    link.unlink()
    link.symlink_to("releases/1")
    area.downloads()
    outcome = refused_start(player)
    assert outcome.stderr == (f"\nSomething went wrong: bad manifest: the list's serial {first} is "
                              f"older than the serial {second} this launcher has accepted\n")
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
    wrong_pin.chmod(0o600)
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
    signed_serial(out)
    area.serve()
    assert "\nUpdated to version 1.0.\n" in keyed_first_start(player)
    installed(player, GAME_V1)


def test_a_signed_area_stays_signed_and_serve_signs_again_back_and_forward(area, player, tmp_path):
    area.put(GAME_V1)
    first = signed_serial(area.publish("1.0", options=SIGN))
    bad = {"data/changes.bin": content(25, 2_000)}
    area.put(bad)
    second = signed_serial(area.publish("2.0-bad", options=SIGN))
    area.serve()
    keyed_first_start(player)
    installed(player, bad)

    # The cron line without a key, a publish or a switch: refused before anything changes.
    before = area_state(area)
    refusal = (f"qz-publish: the lists that {area.area} serves are signed, and launchers built "
               "with list keys refuse unsigned ones: give the signing key with --sign-key\n")
    for command in (["--area", str(area.area), "--version", "3.0", str(area.game)],
                    ["--area", str(area.area), "--serve", "1"]):
        done = publish_check(*command)
        assert (done.returncode, done.stderr) == (1, refusal)
        assert area_state(area) == before

    # Back to release 1 and forward to release 2 again: each signed anew, each taken.
    for number, version, files in ((1, "1.0", GAME_V1), (2, "2.0-bad", bad)):
        done = publish_check("--area", str(area.area), "--serve", str(number), *SIGN)
        assert done.returncode == 0, done.stderr
        serial = served_serial(area)
        assert serial > second and serial > first
        assert next_start(player).endswith(f"\nUpdated to version {version}.\n\n")
        installed(player, {"data/changes.bin": files["data/changes.bin"]})
        assert (player.install_dir / "list-serial.txt").read_text() == str(serial)
        first = second = serial


def test_a_new_area_signs_above_the_old_one_and_the_hd_list_goes_with_its_game_list(area, player):
    area.put(GAME_V1)
    area.put(PACK, area.hd)
    old = signed_serial(area.publish("1.0", "HD 1", SIGN))
    area.serve()
    keyed_first_start(player, hd_answer="y\n")

    # A second origin set up from nothing signs above every serial the key signed before.
    shutil.move(area.area, area.root / "lost-area")
    new = signed_serial(area.publish("1.1", "HD 1", SIGN))
    assert new > old
    assert next_start(player).endswith("Up to date (version 1.1).\n\n")
    assert (player.install_dir / "list-serial.txt").read_text() == str(new)

    # An HD list of another publish, signed and whole, is not taken beside this game list.
    older_hd = area.root / "lost-area" / "releases" / "1"
    served = area.area / "files"
    for name in ("hd-manifest.json", "hd-manifest.json.gz"):
        (served / name).unlink()
        shutil.copy(older_hd / name, served / name)
    area.downloads()
    before = own_files(player)
    assert next_start(player).endswith(
        f"Up to date (version 1.1).\n\n(The HD pack's list is unreadable, skipped: the list's "
        f"serial {old} is not the serial of the game list this launcher took ({new}).)\n\n")
    assert area.downloads() == ["manifest.json", "hd-manifest.json"]
    assert own_files(player) == before


@pytest.mark.skipif(not FLOORED.exists(), reason="no floored launcher in the build")
def test_a_launcher_built_with_a_floor_refuses_an_older_list_on_its_first_start(area, player):
    area.put(GAME_V1)
    below = signed_serial(area.publish("1.0", options=SIGN))
    area.serve()
    outcome = player.run(exe=FLOORED, stdin=f"\n{ACCOUNT}\n", typed=[PASSWORD], timeout=120)
    assert outcome.returncode == 1
    assert (f"\nSomething went wrong: bad manifest: the list's serial {below} is below the serial "
            "4102444800000 that this launcher was built to take at least\n") in outcome.screen
    assert not (player.install_dir / "version.txt").exists()
    assert not (player.install_dir / "data").exists()

    # The area's serial raised to the floor (what the README says to build with): taken.
    (area.area / "list-serial").write_text("4102444800000")
    assert signed_serial(area.publish("1.1", options=SIGN)) == 4102444800001
    assert "\nUpdated to version 1.1.\n" in next_start(player)
    installed(player, GAME_V1)


def test_a_pass_file_others_can_read_is_refused_before_the_area(tmp_path):
    game = tmp_path / "game"
    game.mkdir()
    (game / "a.txt").write_text("a")
    locked = tmp_path / "locked.pem"
    subprocess.run(["openssl", "pkey", "-in", str(certs_folder() / "list-key.pem"), "-aes256",
                    "-passout", "pass:right one", "-out", str(locked)], check=True)
    locked.chmod(0o600)
    pass_file = tmp_path / "pass"
    pass_file.write_text("right one\n")
    for mode in (0o640, 0o604):
        pass_file.chmod(mode)
        done = publish_check("--area", str(tmp_path / "area"), "--version", "1", "--sign-key",
                             str(locked), "--pass-file", str(pass_file), str(game))
        assert (done.returncode, done.stderr) == (
            1, f"qz-publish: the passphrase or PIN file {pass_file} can be read by other users; "
               "make it readable by its owner alone (chmod 600)\n")
        assert not (tmp_path / "area").exists()
    pass_file.chmod(0o600)
    done = publish_check("--area", str(tmp_path / "area"), "--version", "1", "--sign-key",
                         str(locked), "--pass-file", str(pass_file), str(game))
    assert done.returncode == 0, done.stderr


SOURCE = pathlib.Path(__file__).resolve().parents[2]


@pytest.mark.skipif(shutil.which("cmake") is None, reason="cmake is missing")
def test_a_list_key_file_without_a_public_key_stops_the_configure_step(tmp_path):
    """The configure of a native build, stopped by the key file or naming each key by its id."""
    keys = certs_folder() / "list-keys.pem"
    for text in ("", "\n"):
        empty = tmp_path / "empty.pem"
        empty.write_text(text)
        done = subprocess.run(["cmake", "-S", str(SOURCE), "-B", str(tmp_path / "build"),
                               f"-DQZ_LIST_KEYS={empty}"], capture_output=True, text=True,
                              timeout=300)
        assert done.returncode != 0
        assert f"{empty} holds no public key in PEM form" in " ".join(done.stderr.split())
    done = subprocess.run(["cmake", "-S", str(SOURCE), "-B", str(tmp_path / "build"),
                           f"-DQZ_LIST_KEYS={keys}"], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    ids = re.findall(r"qzlistkeys: list key \d+ of .*: key id ([0-9a-f]{64})\n", done.stdout)
    assert len(ids) == keys.read_text().count("BEGIN PUBLIC KEY") >= 1
    der = subprocess.run(["openssl", "pkey", "-pubin", "-in", str(certs_folder() / "list-key.pub.pem"),
                          "-outform", "DER"], capture_output=True, check=True).stdout
    assert hashlib.sha256(der).hexdigest() in ids


def test_lists_that_expire_are_signed_again_by_resign_and_refused_once_expired(area, player,
                                                                             tmp_path):
    area.put(GAME_V1)
    out = area.publish("1.0", options=(*SIGN, "--valid-for", "1h"))
    assert re.search(r" valid until \d{4}-\d\d-\d\d \d\d:\d\d UTC\.\n$", out), out
    first = signed_serial(out)
    area.serve()
    keyed_first_start(player)
    installed(player, GAME_V1)

    # The daily re-signing: a new serial and validity for the same release, taken.
    done = publish_check("--area", str(area.area), "--resign", *SIGN, "--valid-for", "14d")
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith(
        "The lists of release 1 are signed again, as release 2, with key "), done.stdout
    again = served_serial(area)
    assert again > first
    assert next_start(player).endswith("Up to date (version 1.0).\n\n")
    assert (player.install_dir / "list-serial.txt").read_text() == str(again)

    # A list the studio signed that has expired, at a higher serial: refused, nothing written.
    before = own_files(player)
    rewrite_list(area, "manifest.json",
                 lambda listed: studio_signed(listed, "game", again + 1, 1_577_836_800, tmp_path))
    outcome = refused_start(player)
    assert outcome.stderr == ("\nSomething went wrong: bad manifest: the list expired on "
                              "2020-01-01 00:00 UTC\n")
    assert own_files(player) == before
