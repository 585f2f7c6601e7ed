"""Two tiers of list keys: the test root key (certs.py) signs key statements with qz-publish
--make-statement, the lists carry them (--statement), and the launcher built with the root keys'
public halves (BUILD/rooted/Vantorra.exe, from QZ_TEST_ROOT_KEYS) takes only lists signed by a key
the statement names. A leaked list key that pushed the serial to the top is dropped by a statement
of the next epoch, and nothing it signs is taken again."""
import hashlib
import json
import shutil
import subprocess

import pytest

from game_server import certs_folder
from launcher_harness import BUILD
from test_publish import ACCOUNT, GAME_V1, PASSWORD, area, installed, next_start  # noqa: F401
from test_signed_lists import (own_files, publish_check, refused_start, rewrite_list,
                               signed_serial)
from test_update import content

ROOTED = BUILD / "rooted" / "Vantorra.exe"
TOP_SERIAL = 2 ** 53

pytestmark = pytest.mark.skipif(not ROOTED.exists(), reason="no rooted launcher in the build "
                                "(configure with -DQZ_TEST_ROOT_KEYS=.../root-keys.pem)")


def key(name):
    return str(certs_folder() / name)


def key_id(name):
    der = subprocess.run(["openssl", "pkey", "-pubin", "-in", key(f"{name}.pub.pem"), "-outform",
                          "DER"], capture_output=True, check=True).stdout
    return hashlib.sha256(der).hexdigest()


def make_statement(folder, epoch, *list_keys):
    """The statement of the epoch naming the list keys (public halves), signed by the root key."""
    keys = folder / f"list-keys-{epoch}.pem"
    keys.write_text("".join((certs_folder() / f"{name}.pub.pem").read_text() for name in list_keys))
    statement = folder / f"statement-{epoch}.json"
    done = publish_check("--make-statement", str(statement), "--sign-key", key("root-key.pem"),
                         "--list-keys", str(keys), "--epoch", str(epoch))
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith(f"Wrote the key statement of epoch {epoch}, signed with root "
                                  "key "), done.stdout
    return statement


def signing(list_key, statement):
    return ("--sign-key", key(list_key), "--statement", str(statement))


def leaked_key_publish(area, version, statement, files):
    """What the holder of the leaked list key serves: a list of its own at the highest serial, from
    an area of its own put where the studio's was (the studio's is moved aside and back)."""
    studio = area.root / "studio-area"
    shutil.move(area.area, studio)
    area.area.mkdir()
    (area.area / "list-serial").write_text(str(TOP_SERIAL - 1))
    area.put(files)
    try:
        assert signed_serial(area.publish(version, options=signing("list-key.pem",
                                                                   statement))) == TOP_SERIAL
    finally:
        for path in files:
            (area.game / path).unlink()
    return studio


def test_a_new_epoch_drops_a_leaked_list_key_and_its_top_serial(area, player, tmp_path):
    first = make_statement(tmp_path, 1, "list-key")
    area.put(GAME_V1)
    serial = signed_serial(area.publish("1.0", options=signing("list-key.pem", first)))
    area.serve()
    outcome = player.run(exe=ROOTED, stdin=f"\n{ACCOUNT}\n", typed=[PASSWORD], timeout=120)
    assert outcome.returncode == 0, outcome.screen
    assert "\nUpdated to version 1.0.\n" in outcome.screen
    installed(player, GAME_V1)
    assert (player.install_dir / "list-serial.txt").read_text() == f"1 {serial}"

    # The leaked key's list at the highest serial is taken: it is signed by a key of the epoch.
    planted = {"data/planted.bin": b"MZ the leaked key's program"}
    studio = leaked_key_publish(area, "6.6.6", first, planted)
    assert next_start(player).endswith("\nUpdated to version 6.6.6.\n\n")
    installed(player, planted)
    assert (player.install_dir / "list-serial.txt").read_text() == f"1 {TOP_SERIAL}"
    attacker = area.root / "leaked-area"
    shutil.move(area.area, attacker)
    shutil.move(studio, area.area)

    # Within the epoch no later list can follow it.
    area.put({"data/changes.bin": content(31, 3_000)})
    area.publish("1.1", options=signing("list-key.pem", first))
    before = own_files(player)
    outcome = refused_start(player)
    assert outcome.stderr.startswith("\nSomething went wrong: bad manifest: the list's serial ")
    assert outcome.stderr.endswith(f" is older than the serial {TOP_SERIAL} this launcher has "
                                   "accepted\n")
    assert own_files(player) == before

    # The root key names a new list key in epoch 2; a publish with the leaked key and the new
    # statement is refused before the area is touched.
    second = make_statement(tmp_path, 2, "second-list-key")
    kept = (area.area / "list-serial").read_text()
    done = publish_check("--area", str(area.area), "--resign", *signing("list-key.pem", second))
    assert done.returncode == 1
    assert done.stderr == (f"qz-publish: the key statement {second} does not name the signing key "
                           f"{key_id('list-key')}: launchers built with root keys would refuse "
                           "the lists\n")
    assert (area.area / "list-serial").read_text() == kept

    # The new epoch's list is taken, its serial far below the leaked one.
    done = publish_check("--area", str(area.area), "--resign", *signing("second-list-key.pem",
                                                                       second))
    assert done.returncode == 0, done.stderr
    assert " in epoch 2" in done.stdout
    renewed = json.loads((area.area / "files" / "manifest.json").read_text())["signature"]["serial"]
    assert renewed < TOP_SERIAL
    assert next_start(player).endswith("\nUpdated to version 1.1.\n\n")
    assert (player.install_dir / "list-serial.txt").read_text() == f"2 {renewed}"

    # The area's lists carry a statement: a publish or re-signing without one is refused.
    kept = (area.area / "list-serial").read_text()
    done = publish_check("--area", str(area.area), "--resign", "--sign-key",
                         key("second-list-key.pem"))
    assert (done.returncode, done.stderr) == (
        1, f"qz-publish: the lists that {area.area} serves carry a key statement, and launchers "
           "built with root keys refuse lists without one: give it with --statement\n")
    assert (area.area / "list-serial").read_text() == kept

    # Every later list of the leaked key is refused, with the old statement or the new one, and
    # nothing is written or fetched beyond the list.
    served = area.area / "files"
    studio_lists = {name: (served / name).read_bytes()
                    for name in ("manifest.json", "manifest.json.gz")}
    leaked_list = json.loads((attacker / "files" / "manifest.json").read_text())
    statement_2 = json.loads(second.read_text())
    before = own_files(player)
    for statement, reason in (
            (None, "the list's key statement is of epoch 1, older than the epoch 2 this launcher "
                   "has accepted"),
            (statement_2, "the list is not signed by a key its key statement names")):
        def leaked(listed, statement=statement):
            listed.clear()
            listed.update(leaked_list)
            if statement:
                listed["key_statement"] = statement
        rewrite_list(area, "manifest.json", leaked)
        area.downloads()
        outcome = refused_start(player)
        assert outcome.stderr == f"\nSomething went wrong: bad manifest: {reason}\n"
        assert area.downloads() == ["manifest.json"]
        assert own_files(player) == before
        installed(player, {"data/changes.bin": content(31, 3_000)})
    for name, data in studio_lists.items():
        (served / name).write_bytes(data)
    assert next_start(player).endswith("Up to date (version 1.1).\n\n")



def test_qz_publish_refuses_a_bad_root_key_list_key_or_statement_before_it_writes(tmp_path):
    game = tmp_path / "game"
    game.mkdir()
    (game / "a.txt").write_text("a")
    area_folder = tmp_path / "area"
    statement = make_statement(tmp_path, 3, "list-key", "second-list-key")
    shared_root = tmp_path / "shared-root.pem"
    shared_root.write_bytes((certs_folder() / "root-key.pem").read_bytes())
    shared_root.chmod(0o640)
    forged = tmp_path / "forged.json"
    forged.write_text(statement.read_text().replace('"epoch":3', '"epoch":4'))
    out = tmp_path / "made.json"
    make = ("--make-statement", str(out), "--epoch", "4")
    cases = [
        ((*make, "--sign-key", str(shared_root), "--list-keys", key("list-key.pub.pem")),
         f"the signing key {shared_root} can be read by other users; make it readable by its "
         "owner alone (chmod 600)"),
        ((*make, "--sign-key", key("root-key.pem"), "--list-keys", key("list-key.pem")),
         f"{key('list-key.pem')} holds a private key: --list-keys takes the list keys' public "
         "halves"),
        ((*make, "--sign-key", key("root-key.pem"), "--list-keys", str(tmp_path / "none.pem")),
         f"can't read the list keys {tmp_path / 'none.pem'}: "),
        (("--area", str(area_folder), "--version", "1", *signing("list-key.pem", forged),
          str(game)),
         f"the key statement {forged} is refused: the list's key statement does not match its "
         "signature"),
        (("--area", str(area_folder), "--version", "1", *signing("token-list-key.pem", statement),
          str(game)),
         f"the key statement {statement} does not name the signing key "
         f"{key_id('token-list-key')}: launchers built with root keys would refuse the lists"),
    ]
    for arguments, error in cases:
        done = publish_check(*arguments)
        assert done.returncode == 1, done
        assert done.stderr.startswith("qz-publish: " + error), done.stderr
        assert not area_folder.exists() and not out.exists()
    for arguments, error in [
            (("--make-statement", str(out), "--sign-key", key("root-key.pem"), "--list-keys",
              key("list-key.pub.pem"), "--epoch", "9007199254740993"),
             "--epoch takes a whole number from 0 to 2^53, not \"9007199254740993\""),
            (("--area", str(area_folder), "--version", "1", "--statement", str(statement),
              str(game)), "--statement goes with --sign-key")]:
        done = publish_check(*arguments)
        assert done.returncode == 2
        assert done.stderr.startswith(f"qz-publish: {error}\n"), done.stderr
        assert not area_folder.exists() and not out.exists()
