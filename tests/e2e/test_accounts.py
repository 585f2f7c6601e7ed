"""The account step of a run against the test server: the silent login from stored credentials,
sign-up and login typed at a terminal, the statement, and logging in again after the server
refuses the credentials. The launcher runs from its install folder (so it says nothing of
installing) and, with QZ_LAUNCHER_NO_PLAY, ends after the update steps."""
import json
import shutil

import launcher_harness
import pytest

WRONG = "Wrong account name or password, or no account yet: make one when the launcher asks"
TOO_MANY = "too many wrong passwords from your address; wait 15 minutes and run the launcher again"
NO_INPUT = "no input (the launcher needs a console to ask in)"
BUILTIN = ("I own and have legal access to World of Warcraft and Call of Duty: Modern Warfare 2 "
           "(2009).")
FREE_GREETING = ("New player: type N to make your account (it's free).\n"
                 "Already have an account: just press Enter and log in.\n")
INVITE_GREETING = ("New player: type the invite code you were given.\n"
                   "Already have an account: just press Enter and log in.\n")
NEW_ACCOUNT = "New account? N for new, Enter to log in: "
INVITE = "Invite code (Enter if you have an account): "
PICK = "\nPick your account (you'll log in with it in the game too).\n"
NEW_PASSWORD = "Password (6-16 characters, no spaces): \nPassword again: \n"
KEPT = "Logged in. (The password is kept encrypted for your Windows account.)\n\n"
UPDATED = "Checking for updates...\nUp to date (version 1).\n\n"


def on_screen(text):
    """The transcript as a terminal shows it: no spaces at the end of a line."""
    return "\n".join(line.rstrip(" ") for line in text.split("\n"))


def statement(text):
    return f"\nTo play, you must confirm this statement:\n\n    {text}\n\nType Y to confirm: "


def wrong_credentials():
    return f"\n{WRONG}.\n\n"


def assert_went_on(outcome, expected):
    """The run showed exactly `expected` up to the end of the account steps, then went on to the
    update step and ended well (nothing to update, no HD pack, no game with QZ_LAUNCHER_NO_PLAY)."""
    text = outcome.stdout if outcome.screen is None else outcome.screen
    assert text == (expected + UPDATED if outcome.screen is None else on_screen(expected + UPDATED))
    assert outcome.returncode == 0


def failed(text):
    return f"\nSomething went wrong: {text}\nPress Enter to close."


class Launcher:
    """The launcher installed in a player's install folder, and what it keeps there."""

    def __init__(self, player, server):
        self.player = player
        self.server = server
        self.dir = player.install_dir
        self.dir.mkdir(parents=True)
        self.exe = self.dir / "Vantorra.exe"
        shutil.copyfile(launcher_harness.BUILD / "Vantorra.exe", self.exe)
        self.exe.chmod(0o755)

    def run(self, **options):
        return self.player.run(exe=self.exe, **options)

    def read(self, name):
        path = self.dir / name
        return path.read_bytes() if path.exists() else None

    def write(self, name, data):
        (self.dir / name).write_bytes(data)

    def log_in(self, name, password):
        """A typed login that leaves the name and the protected password stored."""
        outcome = self.run(stdin="\n" + name + "\n", typed=[password])
        assert outcome.returncode == 0, outcome.screen
        assert self.read("account.txt") == name.encode()
        assert self.read("password.dat")
        self.server.clear_requests()
        return outcome

    def requests(self):
        return [(r.method, r.path) for r in self.server.requests]

    def installed_bytes(self):
        """Every file of the install folder but the launcher itself, with its bytes."""
        return {p.relative_to(self.dir).as_posix(): p.read_bytes()
                for p in sorted(self.dir.rglob("*")) if p.is_file() and p != self.exe}


@pytest.fixture
def launcher(player, server):
    return Launcher(player, server)


def test_returning_player_logs_in_silently_with_one_request(launcher, server):
    server.add_account("Kestrel", "hunter22", attested=True)
    launcher.log_in("Kestrel", "hunter22")
    blob = launcher.read("password.dat")
    launcher.write("account.txt", b"Kestrel\r\n")
    outcome = launcher.run()
    assert_went_on(outcome, "Vantorra\n\n")
    requests = launcher.requests()
    assert requests[:2] == [("HEAD", "/files/manifest.json"), ("GET", "/api/attest")]
    assert server.requests[0].account == "Kestrel"
    assert launcher.read("account.txt") == b"Kestrel"
    assert launcher.read("password.dat") == blob


def test_first_run_signs_up_and_logs_in(launcher, server):
    server.statement = {"text": "I play fair.", "version": 3}
    server.add_account("Kestrel", "taken-one")
    password = 'p"ss\\w0rd!'
    outcome = launcher.run(stdin="n\nn\nN\ny\nKestrel\nFalcon\n", typed=[password] * 4)
    assert_went_on(outcome,
        "Vantorra\n\n" + FREE_GREETING + NEW_ACCOUNT + "n\n" + statement("I play fair.") + "n\n"
        "No account was made: signing up needs that statement confirmed.\n\n"
        + NEW_ACCOUNT + "N\n" + statement("I play fair.") + "y\n" + PICK
        + "Account name: Kestrel\n" + NEW_PASSWORD + "That account name is taken.\n\n"
        + "Account name: Falcon\n" + NEW_PASSWORD + "Account Falcon made.\n\n" + KEPT)
    bodies = [r.body for r in server.requests_to("/api/signup")]
    assert bodies == [
        b'{"attest":true,"attestation_version":3,"code":"","name":"Kestrel",'
        b'"password":"p\\"ss\\\\w0rd!"}',
        b'{"attest":true,"attestation_version":3,"code":"","name":"Falcon",'
        b'"password":"p\\"ss\\\\w0rd!"}',
    ]
    assert server.accounts["Falcon"] == password
    assert launcher.requests()[:5] == [
        ("GET", "/api/signup-info"), ("POST", "/api/signup"), ("POST", "/api/signup"),
        ("HEAD", "/files/manifest.json"), ("GET", "/api/attest")]
    assert server.requests_to("/files/manifest.json")[0].account == "Falcon"
    assert launcher.read("account.txt") == b"Falcon"
    kept = launcher.installed_bytes()
    assert kept["password.dat"]
    for data in [*kept.values(), outcome.screen.encode()]:
        assert password.encode() not in data
        assert json.dumps(password)[1:-1].encode() not in data


def test_sign_up_with_an_invite_code(launcher, server):
    server.invite_required = True
    server.invite_codes.add("ABC-123")
    outcome = launcher.run(stdin="WRONG\ny\nKestrel\n ABC-123 \ny\nKestrel\n",
                           typed=["hunter22"] * 4)
    assert_went_on(outcome,
        "Vantorra\n\n" + INVITE_GREETING + INVITE + "WRONG\n" + statement(BUILTIN) + "y\n" + PICK
        + "Account name: Kestrel\n" + NEW_PASSWORD + "That invite code is not valid.\n\n"
        + INVITE + " ABC-123\n" + statement(BUILTIN) + "y\n" + PICK
        + "Account name: Kestrel\n" + NEW_PASSWORD + "Account Kestrel made.\n\n" + KEPT)
    assert [r.json()["code"] for r in server.requests_to("/api/signup")] == ["WRONG", "ABC-123"]
    assert server.accounts == {"Kestrel": "hunter22"}
    assert launcher.read("account.txt") == b"Kestrel"


def test_wrong_password_at_the_check_asks_again_with_the_typed_name(launcher, server):
    server.add_account("Kestrel", "hunter22", attested=True)
    outcome = launcher.run(stdin="\nKestrel\n\n\n", typed=["hunter2", "hunter22"])
    assert_went_on(outcome,
        "Vantorra\n\n" + FREE_GREETING + NEW_ACCOUNT + "\nAccount name: Kestrel\nPassword: \n"
        + wrong_credentials() + NEW_ACCOUNT + "\nAccount name [Kestrel]: \nPassword: \n"
        + KEPT)
    assert launcher.requests()[:4] == [
        ("GET", "/api/signup-info"), ("HEAD", "/files/manifest.json"),
        ("HEAD", "/files/manifest.json"), ("GET", "/api/attest")]
    assert launcher.read("account.txt") == b"Kestrel"


def test_refused_statement_request_logs_in_again(launcher, server):
    server.add_account("Kestrel", "hunter22", attested=True)
    launcher.log_in("Kestrel", "hunter22")
    old_blob = launcher.read("password.dat")
    server.override("GET", "/api/attest", status=401, times=1)
    outcome = launcher.run(stdin="\n", typed=["hunter22"])
    assert_went_on(outcome,
        "Vantorra\n\n" + wrong_credentials() + "Log in with your game account.\n"
        "Account name [Kestrel]: \nPassword: \n" + KEPT)
    assert launcher.requests()[:4] == [
        ("HEAD", "/files/manifest.json"), ("GET", "/api/attest"),
        ("HEAD", "/files/manifest.json"), ("GET", "/api/attest")]
    assert launcher.read("password.dat") not in (None, old_blob)


def test_refused_file_list_logs_in_again_and_checks_for_updates_again(launcher, server):
    server.add_account("Kestrel", "hunter22", attested=True)
    launcher.log_in("Kestrel", "hunter22")
    # The first request for the list is the credential check (HEAD); the second is the update's.
    server.override("GET", "/files/manifest.json", status=401, times=1)
    outcome = launcher.run(stdin="\n", typed=["hunter22"])
    assert_went_on(outcome,
        "Vantorra\n\nChecking for updates...\n" + wrong_credentials()
        + "Log in with your game account.\nAccount name [Kestrel]: \nPassword: \n" + KEPT)


def test_too_many_tries_at_the_check_end_the_run_and_keep_the_password(launcher, server):
    server.add_account("Kestrel", "hunter22", attested=True)
    launcher.log_in("Kestrel", "hunter22")
    blob = launcher.read("password.dat")
    server.override("HEAD", "/files/manifest.json", status=429, times=1)
    outcome = launcher.run()
    assert outcome.stdout == "Vantorra\n\nPress Enter to close."
    assert outcome.stderr == f"\nSomething went wrong: {TOO_MANY}\n"
    assert outcome.returncode == 1
    assert launcher.read("password.dat") == blob


def test_statement_members_of_the_wrong_type_show_the_built_in_statement(launcher, server):
    server.add_account("Kestrel", "hunter22", attested=True)
    launcher.log_in("Kestrel", "hunter22")
    server.override("GET", "/api/attest", body={"attested": "true", "text": 7, "version": "1"},
                    times=1)
    outcome = launcher.run(stdin="y\n")
    assert_went_on(outcome, "Vantorra\n\n" + statement(BUILTIN) + "Thanks: confirmed.\n\n")
    assert server.requests_to("/api/attest")[1].body == b'{"attest":true,"version":1}'
    assert server.attested["Kestrel"] == 1


@pytest.mark.parametrize("signup_info", [b"not json", b"[]", b'{"invite_required":"no"}'])
def test_unusable_sign_up_options_ask_for_an_invite_code(launcher, server, signup_info):
    server.statement = {"text": "I play fair.", "version": 3}
    server.override("GET", "/api/signup-info", body=signup_info)
    outcome = launcher.run(stdin="CODE\nn\n")
    assert outcome.stdout == ("Vantorra\n\n" + INVITE_GREETING + INVITE + statement(BUILTIN)
                              + "No account was made: signing up needs that statement confirmed.\n\n"
                              + INVITE + "Press Enter to close.")
    assert outcome.stderr == f"\nSomething went wrong: {NO_INPUT}\n"
    assert outcome.returncode == 1
    assert len(server.requests_to("/api/signup-info")) == 1


@pytest.mark.parametrize("account_txt", [b"Kes\xfftrel", b" \r\n\t "])
def test_unusable_account_name_counts_as_none_and_the_password_is_left(launcher, server,
                                                                        account_txt):
    server.add_account("Kestrel", "hunter22", attested=True)
    launcher.log_in("Kestrel", "hunter22")
    blob = launcher.read("password.dat")
    launcher.write("account.txt", account_txt)
    outcome = launcher.run()
    assert outcome.stdout == "Vantorra\n\n" + FREE_GREETING + NEW_ACCOUNT + "Press Enter to close."
    assert outcome.stderr == f"\nSomething went wrong: {NO_INPUT}\n"
    assert launcher.read("password.dat") == blob
    assert launcher.read("account.txt") == account_txt


def test_password_that_does_not_unprotect_counts_as_none_and_is_replaced(launcher, server):
    server.add_account("Kestrel", "hunter22", attested=True)
    launcher.write("account.txt", b"Kestrel")
    launcher.write("password.dat", b"\x01\x00\x00\x00not a protected blob" + bytes(64))
    outcome = launcher.run(stdin="\n", typed=["hunter22"])
    assert_went_on(outcome,
        "Vantorra\n\nLog in with your game account.\nAccount name [Kestrel]: \nPassword: \n"
        + KEPT)
    server.clear_requests()
    outcome = launcher.run()
    assert_went_on(outcome, "Vantorra\n\n")
    assert launcher.requests()[0] == ("HEAD", "/files/manifest.json")


def test_names_and_passwords_that_break_the_rules_are_asked_again(launcher, server):
    outcome = launcher.run(stdin="n\ny\nab\nKe strel\nKestrel\n",
                           typed=["12345", "pass word", "hunter22", "hunter23", "hunter22",
                                  "hunter22"])
    assert_went_on(outcome,
        "Vantorra\n\n" + FREE_GREETING + NEW_ACCOUNT + "n\n" + statement(BUILTIN) + "y\n" + PICK
        + "Account name: ab\nAccount names are 3-16 letters or digits.\n\n"
        + "Account name: Ke strel\nAccount names are 3-16 letters or digits.\n\n"
        + "Account name: Kestrel\n"
        + "Password (6-16 characters, no spaces): \n"
        + "Passwords are 6-16 letters, digits or symbols, no spaces.\n\n"
        + "Password (6-16 characters, no spaces): \n"
        + "Passwords are 6-16 letters, digits or symbols, no spaces.\n\n"
        + NEW_PASSWORD + "The passwords don't match.\n\n"
        + NEW_PASSWORD + "Account Kestrel made.\n\n" + KEPT)
    assert server.accounts == {"Kestrel": "hunter22"}


def test_end_of_input_at_the_first_question_ends_the_run_with_nothing_stored(launcher, server):
    outcome = launcher.run()
    assert outcome.stdout == "Vantorra\n\n" + FREE_GREETING + NEW_ACCOUNT + "Press Enter to close."
    assert outcome.stderr == f"\nSomething went wrong: {NO_INPUT}\n"
    assert outcome.returncode == 1
    assert launcher.installed_bytes() == {}


def test_ctrl_d_and_ctrl_c_at_the_password_end_the_run_with_nothing_stored(launcher, server):
    server.add_account("Kestrel", "hunter22")
    launcher.write("account.txt", b"Kestrel")
    outcome = launcher.run(stdin="\n", typed=[])  # Ctrl+D at the password
    # The Enter wait ends with the end of input, which Wine's console shows as Enter.
    assert outcome.screen.removesuffix("\n") == on_screen(
        "Vantorra\n\nLog in with your game account.\nAccount name [Kestrel]: \nPassword: "
        + failed("unexpected end of file"))
    outcome = launcher.run(stdin="\n", typed=["hunter\x03"])
    assert outcome.screen.startswith(on_screen(
        "Vantorra\n\nLog in with your game account.\nAccount name [Kestrel]: \nPassword:"))
    assert "Logged in" not in outcome.screen
    assert [r.method for r in server.requests] == []
    assert launcher.installed_bytes() == {"account.txt": b"Kestrel"}
