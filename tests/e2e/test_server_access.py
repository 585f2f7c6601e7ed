"""Server access over real HTTPS: the launcher's API client and transport, driven through the
http_probe test program (built with the test server's base URL and CA), against the test server."""
import gzip
import json
import os
import socket
import ssl
import subprocess

import pytest

from launcher_harness import BUILD, WINE

PROBE = BUILD / "test-programs" / "http_probe.exe"
WRONG_CREDENTIALS = "Wrong account name or password, or no account yet: make one when the launcher asks"
DOWNLOAD_REFUSED = "the server refused the download (it may be mid-update); try again in a few minutes"
TOO_MANY_TRIES = "too many wrong passwords from your address; wait 15 minutes and run the launcher again"


def probe(*args, env_changes=None):
    """Runs one request; gives the probe's output."""
    env = dict(os.environ)
    env.update(env_changes or {})
    command = [str(PROBE), *args]
    if WINE:
        env.update({"WINEPREFIX": os.environ.get("WINEPREFIX", str(BUILD.parent / "wineprefix")),
                    "WINEDEBUG": "-all"})
        command = ["wine", *command]
    done = subprocess.run(command, capture_output=True, env=env, timeout=120)
    assert done.returncode == 0, done.stderr
    return done.stdout


def reply_body(output):
    head, _, rest = output.partition(b"\n")
    assert head == b"reply 200", output
    size_line, _, body = rest.partition(b"\n")
    assert size_line == b"body %d" % len(body), output
    return body


@pytest.fixture
def player(server):
    server.add_account("player1", "secret1")
    return ["--credentials", "player1:secret1"]


def assert_refused_before_any_request(server, env_changes=None):
    output = probe("signup-options", env_changes=env_changes).decode()
    head, text, _ = output.split("\n")
    assert head == "no answer"
    assert text.startswith(f"can't reach the server: {server.url}/api/signup-info: Tls Failed: ")
    assert server.requests == []


@pytest.mark.parametrize("certificate",
                         ["rogue", "otherhost", "expired", "self-signed", "no-intermediate", "sha1-signed"])
def test_an_untrusted_or_misnamed_certificate_is_refused_before_any_request(server, certificate):
    server.use_certificate(certificate)
    assert_refused_before_any_request(server)


# An OpenSSL configuration file that lowers the security level: SHA-1 signatures become acceptable.
WEAKENING_CONFIGURATION = """openssl_conf = weak_settings
[weak_settings]
ssl_conf = ssl_settings
[ssl_settings]
system_default = weak_tls
[weak_tls]
CipherString = DEFAULT:@SECLEVEL=0
"""


def openssl_tool_verifies(server, configuration):
    """Whether the openssl tool, reading CONFIGURATION, accepts the server's certificate."""
    done = subprocess.run(["openssl", "s_client", "-connect", f"localhost:{server.port}",
                           "-servername", "localhost", "-CAfile", str(server.certs / "ca.pem"),
                           "-verify_return_error"],
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=30,
                          env={**os.environ, "OPENSSL_CONF": str(configuration)})
    return done.returncode == 0


def test_an_openssl_configuration_file_does_not_weaken_verification(server, tmp_path):
    server.use_certificate("sha1-signed")
    weakening = tmp_path / "openssl.cnf"
    weakening.write_text(WEAKENING_CONFIGURATION)
    # The file really weakens a client that reads it.
    assert not openssl_tool_verifies(server, tmp_path / "absent.cnf")
    assert openssl_tool_verifies(server, weakening)
    named = "Z:" + str(weakening).replace("/", "\\") if WINE else str(weakening)
    assert_refused_before_any_request(server, env_changes={"OPENSSL_CONF": named})


def test_a_certificate_sent_with_its_intermediate_is_trusted(server):
    server.use_certificate("intermediate")
    assert probe("signup-options").decode().startswith("reply 200")


@pytest.mark.filterwarnings("ignore::DeprecationWarning")  # the old versions, on purpose
@pytest.mark.parametrize("version", [ssl.TLSVersion.TLSv1, ssl.TLSVersion.TLSv1_1], ids=["TLS 1.0", "TLS 1.1"])
def test_a_server_that_offers_only_an_old_tls_version_is_refused(server, version):
    server.use_certificate("localhost", only_version=version)
    # The server really speaks that version to a client that accepts it.
    client = ssl.create_default_context(cafile=str(server.certs / "ca.pem"))
    client.set_ciphers("DEFAULT:@SECLEVEL=0")
    client.minimum_version = version
    with socket.create_connection(("localhost", server.port)) as raw:
        with client.wrap_socket(raw, server_hostname="localhost") as tls:
            assert tls.version() == {ssl.TLSVersion.TLSv1: "TLSv1", ssl.TLSVersion.TLSv1_1: "TLSv1.1"}[version]
    assert_refused_before_any_request(server)


def test_requests_carry_the_launchers_headers_and_no_others(server, player):
    # Before any credentials the header goes out empty.
    assert probe("HEAD:manifest.json").startswith(b"refused 401\n")
    reply_body(probe(*player, "--json", '{"version":1,"attest":true,"x":"a\\"/\\u0001"}',
                     "statement-confirmation"))
    no_credentials, confirmation = server.requests
    assert no_credentials.method == "HEAD" and no_credentials.path == "/files/manifest.json"
    assert no_credentials.headers == [("Host", f"localhost:{server.port}"),
                                      ("User-Agent", "libcurl/7.88.1"),
                                      ("Accept-Encoding", "gzip"), ("Accept", "*/*"),
                                      ("Authorization", "")]
    assert confirmation.method == "POST" and confirmation.path == "/api/attest"
    assert confirmation.body == b'{"attest":true,"version":1,"x":"a\\"/\\u0001"}'
    assert confirmation.header("Content-Type") == "application/json"
    assert confirmation.header("Authorization") == "Basic cGxheWVyMTpzZWNyZXQx"
    assert confirmation.header("User-Agent") == "libcurl/7.88.1"
    assert confirmation.header("Expect") is None


def test_a_redirect_reaches_its_target_without_authorization(server, player):
    server.inject("redirect", path="/files/manifest.json", to="../moved/here?x=1", status=307)
    server.override("GET", "/moved/here", body=b"the moved list")
    assert reply_body(probe(*player, "GET:manifest.json")) == b"the moved list"
    first, second = server.requests
    assert first.header("Authorization") == "Basic cGxheWVyMTpzZWNyZXQx"
    assert second.path == "/moved/here?x=1"
    assert second.header("Authorization") is None


def test_a_refusal_after_a_redirect_names_both_urls(server, player):
    server.inject("redirect", path="/files/a.bin", to="/files/b.bin")
    output = probe(*player, "GET:a.bin").decode()
    assert output == (f"refused 401\n{WRONG_CREDENTIALS}\n")  # the target asks for Authorization
    server.inject("redirect", path="/files/a.bin", to="/files/b.bin")
    server.override("GET", "/files/b.bin", status=404)
    assert probe(*player, "GET:a.bin").decode() == (
        f"refused 404\ncan't reach the server: {server.url}/files/b.bin: status code 404 "
        f"(redirected from {server.url}/files/a.bin)\n")


def test_five_redirects_are_followed_and_a_sixth_fails(server, player):
    server.inject("redirect", path="/api/signup-info", times=5)
    assert json.loads(reply_body(probe("signup-options")))["invite_required"] is False
    server.clear_requests()
    server.inject("redirect", path="/api/signup-info", times=6)
    assert probe("signup-options").decode() == (
        f"no answer\ncan't reach the server: {server.url}/api/signup-info: Too Many Redirects: "
        "more than 5 redirects in a row\n")
    assert len(server.requests) == 6


@pytest.mark.parametrize("encoding", ["gzip", "x-gzip"])
def test_a_compressed_reply_is_decoded(server, player, encoding):
    data = bytes(range(256)) * 1024 + b"end"
    server.set_files("1", {"data/big.bin": data})
    server.inject("gzip", path="/files/data/big.bin", encoding=encoding)
    assert reply_body(probe(*player, "GET:data/big.bin")) == data
    assert server.requests[0].header("Accept-Encoding") == "gzip"


def test_a_ranged_request_gets_the_rest_of_the_file(server, player):
    server.set_files("1", {"client\\my file+1%.bin": b"0123456789"})
    output = probe(*player, "--header", "Range:bytes=4-", "GET:client\\my file+1%.bin")
    assert output == b"reply 206\nbody 6\n456789"
    assert server.requests[0].path == "/files/client/my%20file%2B1%25.bin"


@pytest.mark.parametrize("status, text", [
    (401, WRONG_CREDENTIALS), (403, DOWNLOAD_REFUSED), (429, TOO_MANY_TRIES)])
def test_refusals_give_the_fixed_texts(server, player, status, text):
    server.override("GET", "/files/manifest.json", status=status, body=b"no")
    assert probe(*player, "GET:manifest.json").decode() == f"refused {status}\n{text}\n"


def test_wrong_passwords_and_missing_files_are_refused(server, player):
    assert probe("--credentials", "player1:wrong", "HEAD:manifest.json").decode() == (
        f"refused 401\n{WRONG_CREDENTIALS}\n")
    server.wrong_password_limit = 1
    assert probe(*player, "HEAD:manifest.json").decode() == f"refused 429\n{TOO_MANY_TRIES}\n"
    server.wrong_password_limit = None
    assert probe(*player, "GET:no such.bin").decode() == (
        f"refused 404\ncan't reach the server: {server.url}/files/no%20such.bin: status code 404\n")


def test_proxy_settings_in_the_environment_are_ignored(server, player):
    proxy = "http://127.0.0.1:9"  # nothing listens there
    env = {name: proxy for name in ("https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy")}
    assert reply_body(probe("signup-options", env_changes=env))


def test_a_body_cut_short_is_a_read_error(server, player):
    server.set_files("1", {"a.bin": b"x" * 200000})
    server.inject("cut_body", path="/files/a.bin", after_bytes=70000)
    output = probe(*player, "GET:a.bin").decode()
    assert output.startswith(f"reply 200\nbody error: {server.url}/files/a.bin: Network Error: ")


def test_a_server_that_stops_answering_times_out_after_the_read_time_out(server):
    server.inject("stall", path="/api/signup-info", seconds=30)
    assert probe("signup-options").decode() == (
        f"no answer\ncan't reach the server: {server.url}/api/signup-info: Timed Out: "
        "no data from the server for 10 s\n")


def test_no_server_is_a_connection_failure(server):
    server.stop()
    text = probe("signup-options").decode().split("\n")[1]
    assert text.startswith(f"can't reach the server: {server.url}/api/signup-info: "
                           "Connection Failed: ")
