"""The programmable HTTPS game server for the end-to-end tests and the demo (standard library only).

It speaks the game server's API over TLS with the certificates that certs.py makes:

    GET  /api/signup-info    {"invite_required": bool, "attestation": {"text", "version"}}
    POST /api/signup         makes an account; 400 bad request or name, 409 name taken,
                             403 invite code needed or wrong; refusals carry {"message": ...}
    GET  /api/attest         (authorized) {"attested", "text", "version"}; 404 when statement is None
    POST /api/attest         (authorized) records {"attest": true, "version": V}; 400 + message
    POST /api/crash          (authorized) records the report; 201 {"id": "1"}, "2", ...
    GET|HEAD /files/PATH     (authorized) manifest.json, hd-manifest.json and the files they
                             list; "Range: bytes=N-" gets 206 with the bytes from N
    ANY  /api/files-auth     (authorized) 204: for a web server in front that serves /files/
                             itself and asks here whether a request's account may have them

Authorized routes answer 401 for a missing or wrong "Authorization: Basic ..." and 429 once
wrong_password_limit wrong passwords have been seen.

Use in tests: the function-scoped fixture `server` is a started GameServer on 127.0.0.1, port
$QZ_PORT, reached as https://localhost:$QZ_PORT (server.url), with the certificates in $QZ_CERTS.

    server.add_account("player1", "secret1", attested=True)
    server.invite_required = True; server.invite_codes.add("ABC")   # each code works once
    server.wrong_password_limit = 3            # then authorized routes answer 429
    server.statement = {"text": "I agree.", "version": 3}   # None: /api/attest answers 404
    server.attested["player1"] = 3                          # account -> confirmed version
    server.set_files("1.2", {"client/corvale-mw2.exe": b"...", "data/a.bin": b"..."})
    server.set_hd_files("hd-1", {"hd/tex.pak": b"...", "hd/vntr-hd.txt": b"hd"})  # None: 404
    server.set_manifest(b"not json")           # serve any manifest.json (dict, str or bytes)
    server.override("GET", "/api/attest", status=500, body={"message": "x"}, headers={...},
                    times=1)                   # a fixed answer, without any auth check
    server.inject("refuse", path="/files/a.bin", times=2, status=503)
    server.use_certificate("rogue")            # new connections get rogue.pem/key
    server.requests                            # every request: Request(method, path, ...)
    server.crash_reports                       # parsed bodies of accepted crash reports
    server.tls_failures                        # connections whose TLS handshake failed

Failure injection: inject(kind, path=None, method=None, times=1, **options) acts on the next
`times` requests (None: all) that match path (without query; None: any) and method (None: any).
Several injections may act on one request.

    "refuse"        answer with status (default 503) and optional body, nothing else done
    "close"         close the connection without answering
    "stall"         wait seconds (default: until the server stops) before answering; with
                    after_bytes, send the status, headers and that many body bytes first,
                    then wait and close
    "ignore_range"  answer a ranged request with 200 and the whole file
    "short_body"    send only the first after_bytes bytes, as a complete reply
    "cut_body"      announce the whole length, send after_bytes bytes, close the connection
    "extra_bytes"   append count (default 16) bytes of b"X" to the body
    "redirect"      answer status (default 302) with "Location: " + to (default: the request's
                    own path, so times=N gives a chain of N redirects back to it)
    "gzip"          compress the body, "Content-Encoding: " + encoding (default "gzip"); with
                    trailing, that many bytes of b"X" follow the compressed body

Other helpers: start_server(certs, port=0, cert="localhost") starts a second server (port 0: a
free port; see .port and .url); server.requests_to(path); server.clear_requests().

Standalone (the demo): python3 game_server.py --port P --certs DIR [--files DIR] [--version V]
[--hd-files DIR] [--hd-version V] [--account NAME:PASSWORD ...] [--invite CODE ...]
[--no-statement] [--cert NAME]
"""
import argparse
import base64
import binascii
import dataclasses
import gzip
import hashlib
import http.server
import json
import os
import pathlib
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

NAME_CHARS = set("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
DEFAULT_STATEMENT = {
    "text": "I own and have legal access to World of Warcraft and Call of Duty: Modern Warfare 2 "
            "(2009).",
    "version": 1,
}
# Certificates that the machine's default security level won't let a server load.
WEAK_CERTIFICATES = {"sha1-signed"}
INJECTION_KINDS = {"refuse", "close", "stall", "ignore_range", "short_body", "cut_body",
                   "extra_bytes", "redirect", "gzip"}


@dataclasses.dataclass
class Request:
    """One request as the server received it."""
    method: str
    path: str          # as sent, query included
    headers: list      # [(name, value)] in the order sent
    body: bytes
    account: str = None  # the account its Authorization named, when that was right

    def header(self, name):
        """The first header of that name (any case), or None."""
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None

    def json(self):
        return json.loads(self.body)


@dataclasses.dataclass
class Answer:
    status: int = 200
    body: bytes = b""
    headers: dict = dataclasses.field(default_factory=dict)


@dataclasses.dataclass
class _Rule:
    kind: str
    method: str
    path: str
    times: int
    options: dict

    def matches(self, method, path):
        return ((self.method is None or self.method == method)
                and (self.path is None or self.path == path) and self.times != 0)

    def use(self):
        if self.times is not None:
            self.times -= 1


def as_bytes(body):
    if body is None:
        return b""
    if isinstance(body, bytes):
        return body
    if isinstance(body, str):
        return body.encode()
    return json.dumps(body).encode()


def file_list(version, files):
    return {"version": version,
            "files": [{"path": path, "size": len(data), "sha256": hashlib.sha256(data).hexdigest()}
                      for path, data in files.items()]}


def url_path_of(path):
    """The path as the launcher requests it: backslashes become "/"."""
    return path.replace("\\", "/")


class GameServer:
    def __init__(self, certs, port=0, cert="localhost"):
        self.certs = pathlib.Path(certs)
        self.lock = threading.RLock()
        self.stopping = threading.Event()
        self.accounts = {}
        self.invite_required = False
        self.invite_codes = set()
        self.statement = dict(DEFAULT_STATEMENT)
        self.attested = {}
        self.wrong_password_limit = None
        self.wrong_passwords = 0
        self.crash_reports = []
        self.requests = []
        self.tls_failures = 0
        self.files = {}
        self.manifest = None
        self.hd_manifest = None
        self.overrides = []
        self.injections = []
        self.set_files("1", {})
        self.use_certificate(cert)
        self.httpd = _Httpd(("127.0.0.1", port), _Handler, self)
        self.port = self.httpd.server_address[1]
        self.url = f"https://localhost:{self.port}"
        self.thread = None

    # --- life ---
    def start(self):
        self.thread = threading.Thread(target=self.httpd.serve_forever, kwargs={"poll_interval": 0.05},
                                       daemon=True)
        self.thread.start()
        return self

    def stop(self):
        if self.stopping.is_set():
            return
        self.stopping.set()
        self.httpd.shutdown()
        self.httpd.server_close()
        self.thread.join()

    def use_certificate(self, name, only_version=None):
        """Serves new connections with NAME.pem and NAME.key from the certificate folder;
        only_version (an ssl.TLSVersion) makes the server offer that TLS version alone."""
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        if only_version is not None or name in WEAK_CERTIFICATES:
            # The machine's defaults forbid old versions and weak signatures; this server must
            # offer them anyway.
            context.set_ciphers("DEFAULT:@SECLEVEL=0")
        context.load_cert_chain(self.certs / f"{name}.pem", self.certs / f"{name}.key")
        if only_version is not None:
            context.minimum_version = context.maximum_version = only_version
        self.context = context

    # --- state ---
    def add_account(self, name, password, attested=False):
        with self.lock:
            self.accounts[name] = password
            if attested:
                self.attested[name] = self.statement["version"] if self.statement else 1

    def set_files(self, version, files):
        """Serves manifest.json for {path: bytes} (in that order) and the files under /files/."""
        with self.lock:
            self._drop_files(self.manifest)
            self.manifest = as_bytes(file_list(version, files))
            self._add_files(files)
            return json.loads(self.manifest)

    def set_hd_files(self, version, files):
        """Serves hd-manifest.json and the HD files; None: hd-manifest.json answers 404."""
        with self.lock:
            self._drop_files(self.hd_manifest)
            self.hd_manifest = None if files is None else as_bytes(file_list(version, files))
            self._add_files(files or {})

    def set_manifest(self, document):
        """Serves any manifest.json (dict, str or bytes); the files stay."""
        with self.lock:
            self.manifest = as_bytes(document)

    def set_hd_manifest(self, document):
        with self.lock:
            self.hd_manifest = None if document is None else as_bytes(document)

    def _add_files(self, files):
        for path, data in files.items():
            self.files[url_path_of(path)] = bytes(data)

    def _drop_files(self, manifest):
        try:
            for entry in json.loads(manifest)["files"]:
                self.files.pop(url_path_of(entry["path"]), None)
        except (TypeError, ValueError, KeyError):
            pass

    def override(self, method, path, status=200, body=None, headers=None, times=None):
        """A fixed answer for method (None: any) and path (without query) for the next `times`
        requests (None: all), given before any auth check."""
        headers = dict(headers or {})
        if isinstance(body, (dict, list)):
            headers.setdefault("Content-Type", "application/json")
        with self.lock:
            self.overrides.insert(0, _Rule("override", method, path, times, {
                "answer": Answer(status, as_bytes(body), headers)}))

    def inject(self, kind, path=None, method=None, times=1, **options):
        assert kind in INJECTION_KINDS, kind
        with self.lock:
            self.injections.append(_Rule(kind, method, path, times, options))

    def requests_to(self, path):
        with self.lock:
            return [r for r in self.requests if r.path.split("?")[0] == path]

    def clear_requests(self):
        with self.lock:
            self.requests.clear()

    # --- answering (called by the handler) ---
    def rules_for(self, method, path):
        """The override (or None) and the injections that act on this request, used up."""
        with self.lock:
            override = next((r for r in self.overrides if r.matches(method, path)), None)
            if override:
                override.use()
            injections = [r for r in self.injections if r.matches(method, path)]
            for rule in injections:
                rule.use()
            return override, injections

    def account_of(self, request):
        """The account named by a right Authorization, or None."""
        value = request.header("Authorization") or ""
        if not value.startswith("Basic "):
            return None
        try:
            name, _, password = base64.b64decode(value[6:], validate=True).decode().partition(":")
        except (binascii.Error, UnicodeDecodeError):
            return None
        with self.lock:
            return name if name in self.accounts and self.accounts[name] == password else None

    def answer(self, request, path):
        """The answer of the routes; None for an unknown route."""
        method = request.method
        if path == "/api/signup-info" and method == "GET":
            return self._signup_info()
        if path == "/api/signup" and method == "POST":
            return self._signup(request)
        authorized = path.startswith("/files/") or path in ("/api/attest", "/api/crash",
                                                            "/api/files-auth")
        if not authorized:
            return Answer(404, b"no such route")
        with self.lock:
            locked_out = (self.wrong_password_limit is not None
                          and self.wrong_passwords >= self.wrong_password_limit)
        if locked_out:
            return Answer(429, b"too many wrong passwords")
        if request.account is None:
            with self.lock:
                self.wrong_passwords += 1
            return Answer(401, b"wrong account name or password",
                          {"WWW-Authenticate": 'Basic realm="game"'})
        if path == "/api/files-auth":
            return Answer(204, b"")
        if path.startswith("/files/") and method in ("GET", "HEAD"):
            return self._file(urllib.parse.unquote(path[len("/files/"):], errors="strict"))
        if path == "/api/attest" and method == "GET":
            return self._statement_state(request.account)
        if path == "/api/attest" and method == "POST":
            return self._confirm(request)
        if path == "/api/crash" and method == "POST":
            return self._crash(request)
        return Answer(405, b"method not allowed")

    def _signup_info(self):
        with self.lock:
            info = {"invite_required": self.invite_required}
            if self.statement:
                info["attestation"] = self.statement
        return json_answer(200, info)

    def _signup(self, request):
        try:
            body = request.json()
            name, password, code = body["name"], body["password"], body["code"]
            version, attest = body["attestation_version"], body["attest"]
        except (ValueError, TypeError, KeyError):
            return json_answer(400, {"message": "That request was not understood."})
        if not isinstance(name, str) or not 3 <= len(name) <= 16 or not set(name) <= NAME_CHARS:
            return json_answer(400, {"message": "That account name is not allowed."})
        if attest is not True or not isinstance(password, str):
            return json_answer(400, {"message": "That request was not understood."})
        with self.lock:
            if self.invite_required and code not in self.invite_codes:
                return json_answer(403, {"message": "That invite code is not valid."})
            if name in self.accounts:
                return json_answer(409, {"message": "That account name is taken."})
            self.invite_codes.discard(code)
            self.accounts[name] = password
            self.attested[name] = version
        return json_answer(200, {"name": name})

    def _statement_state(self, account):
        with self.lock:
            if self.statement is None:
                return Answer(404, b"no statement service")
            confirmed = self.attested.get(account) == self.statement["version"]
            return json_answer(200, {"attested": confirmed, **self.statement})

    def _confirm(self, request):
        with self.lock:
            if self.statement is None:
                return Answer(404, b"no statement service")
            try:
                body = request.json()
                ok = body["attest"] is True and body["version"] == self.statement["version"]
            except (ValueError, TypeError, KeyError):
                ok = False
            if not ok:
                return json_answer(400, {"message": "That statement is not the current one."})
            self.attested[request.account] = self.statement["version"]
        return json_answer(200, {})

    def _crash(self, request):
        try:
            report = request.json()
        except ValueError:
            return json_answer(400, {"message": "The report is not JSON."})
        with self.lock:
            self.crash_reports.append(report)
            return json_answer(201, {"id": str(len(self.crash_reports))})

    def _file(self, path):
        with self.lock:
            if path == "manifest.json":
                data = self.manifest
            elif path == "hd-manifest.json":
                data = self.hd_manifest
            else:
                data = self.files.get(path)
        if data is None:
            return Answer(404, b"no such file")
        return Answer(200, data, {"Content-Type": "application/octet-stream"})


def json_answer(status, value):
    return Answer(status, json.dumps(value).encode(), {"Content-Type": "application/json"})


class _Httpd(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, handler, game):
        self.game = game
        super().__init__(address, handler)

    def get_request(self):
        sock, address = super().get_request()
        # Small replies go out at once, not after the client's delayed acknowledgement (40 ms).
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        # The handshake happens in the connection's own thread (_Handler.setup).
        return self.game.context.wrap_socket(sock, server_side=True,
                                             do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        pass  # a client that went away is part of the tests


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 120

    def parse_request(self):
        # A stopped server answers nothing, also on a connection kept alive from before.
        if self.server.game.stopping.is_set():
            self.close_connection = True
            return False
        return super().parse_request()

    def setup(self):
        self.request.settimeout(30)
        try:
            self.request.do_handshake()
        except (ssl.SSLError, OSError):
            with self.server.game.lock:
                self.server.game.tls_failures += 1
            self.request.close()
            raise
        self.request.settimeout(self.timeout)
        super().setup()

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.handle_request()

    do_HEAD = do_POST = do_PUT = do_DELETE = do_GET

    def handle_request(self):
        game = self.server.game
        length = int(self.headers.get("Content-Length") or 0)
        request = Request(self.command, self.path, list(self.headers.items()), self.rfile.read(length))
        request.account = game.account_of(request)
        with game.lock:
            game.requests.append(request)
        path = urllib.parse.urlsplit(self.path).path
        override, injections = game.rules_for(self.command, path)
        answer = override.options["answer"] if override else None
        by_kind = {rule.kind: rule.options for rule in injections}
        if "close" in by_kind:
            return self.drop_connection()
        if "stall" in by_kind and by_kind["stall"].get("after_bytes") is None:
            game.stopping.wait(by_kind["stall"].get("seconds"))
        if "refuse" in by_kind:
            options = by_kind["refuse"]
            answer = Answer(options.get("status", 503), as_bytes(options.get("body")))
        if "redirect" in by_kind:
            options = by_kind["redirect"]
            answer = Answer(options.get("status", 302), b"",
                            {"Location": options.get("to", self.path)})
        if answer is None:
            try:
                answer = game.answer(request, path)
            except UnicodeDecodeError:
                answer = Answer(400, b"bad path")
        self.send(answer, by_kind, self.headers.get("Range"))

    def send(self, answer, by_kind, range_header):
        status, body, headers = answer.status, answer.body, dict(answer.headers)
        start = range_start(range_header)
        if status == 200 and start is not None and "ignore_range" not in by_kind:
            if start >= len(body):
                status, body = 416, b""
                headers["Content-Range"] = f"bytes */{len(answer.body)}"
            else:
                status, body = 206, body[start:]
                headers["Content-Range"] = f"bytes {start}-{len(answer.body) - 1}/{len(answer.body)}"
        if "extra_bytes" in by_kind:
            body += b"X" * by_kind["extra_bytes"].get("count", 16)
        if "short_body" in by_kind:
            body = body[:by_kind["short_body"]["after_bytes"]]
        if "gzip" in by_kind:
            body = gzip.compress(body) + b"X" * by_kind["gzip"].get("trailing", 0)
            headers["Content-Encoding"] = by_kind["gzip"].get("encoding", "gzip")
        sent = len(body)
        for kind in ("cut_body", "stall"):
            if by_kind.get(kind, {}).get("after_bytes") is not None:
                sent = min(sent, by_kind[kind]["after_bytes"])
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body[:sent])
        self.wfile.flush()
        if sent < len(body) and self.command != "HEAD":
            if "stall" in by_kind:
                self.server.game.stopping.wait(by_kind["stall"].get("seconds"))
            self.drop_connection()

    def drop_connection(self):
        self.close_connection = True
        try:
            self.request.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def range_start(header):
    """N of "bytes=N-", or None for no (or another kind of) range."""
    if not header or not header.startswith("bytes=") or not header.endswith("-"):
        return None
    digits = header[len("bytes="):-1]
    return int(digits) if digits.isdigit() else None


def start_server(certs, port=0, cert="localhost"):
    """Starts a GameServer; port 0 takes a free port."""
    return GameServer(certs, port, cert).start()


def certs_folder():
    folder = pathlib.Path(os.environ.get("QZ_CERTS", pathlib.Path(__file__).parents[2] / "build" / "e2e-certs"))
    if not (folder / "localhost.pem").exists():
        subprocess.run([sys.executable, str(pathlib.Path(__file__).with_name("certs.py")), str(folder)],
                       check=True)
    return folder


try:
    import pytest

    @pytest.fixture
    def server():
        game = start_server(certs_folder(), int(os.environ.get("QZ_PORT", "47443")))
        yield game
        game.stop()
except ImportError:  # standalone use without pytest
    pass


def read_folder(folder):
    root = pathlib.Path(folder)
    return {p.relative_to(root).as_posix(): p.read_bytes()
            for p in sorted(root.rglob("*")) if p.is_file()}


def main():
    parser = argparse.ArgumentParser(description="The programmable HTTPS game server.")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--certs", required=True)
    parser.add_argument("--cert", default="localhost")
    parser.add_argument("--files")
    parser.add_argument("--version", default="1")
    parser.add_argument("--hd-files")
    parser.add_argument("--hd-version", default="hd-1")
    parser.add_argument("--account", action="append", default=[], help="NAME:PASSWORD")
    parser.add_argument("--invite", action="append", default=[], help="require this invite code")
    parser.add_argument("--no-statement", action="store_true")
    args = parser.parse_args()
    game = GameServer(args.certs, args.port, args.cert)
    game.set_files(args.version, read_folder(args.files) if args.files else {})
    if args.hd_files:
        game.set_hd_files(args.hd_version, read_folder(args.hd_files))
    for account in args.account:
        name, _, password = account.partition(":")
        game.add_account(name, password)
    if args.invite:
        game.invite_required = True
        game.invite_codes.update(args.invite)
    if args.no_statement:
        game.statement = None
    game.start()
    print(f"game server at {game.url}", flush=True)
    try:
        while True:
            time.sleep(3600)
    except KeyboardInterrupt:
        game.stop()


if __name__ == "__main__":
    sys.exit(main())
