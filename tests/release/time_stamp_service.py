"""A throw-away RFC 3161 time-stamping service on 127.0.0.1 for signing tests: every POST is a
time-stamp query that `openssl ts -reply` answers with the given signer certificate and key.

    service = TimeStampService(folder, signer_pem, signer_key).start()   # service.url
    service.stop()
"""
import http.server
import pathlib
import subprocess
import tempfile
import threading

CONFIG = """\
[tsa]
default_tsa = service
[service]
serial = {serial}
crypto_device = builtin
signer_digest = sha256
default_policy = 1.3.6.1.4.1.99999.1
digests = sha256, sha384, sha512, sha1
accuracy = secs:1
ess_cert_id_alg = sha256
"""


class TimeStampService:
    def __init__(self, folder: pathlib.Path, signer_pem: pathlib.Path, signer_key: pathlib.Path):
        self.folder = folder
        self.config = folder / "tsa.cnf"
        self.config.write_text(CONFIG.format(serial=folder / "tsa-serial"))
        (folder / "tsa-serial").write_text("01\n")
        self.signer_pem, self.signer_key = signer_pem, signer_key
        self.queries = 0
        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), self._handler())
        self.url = f"http://127.0.0.1:{self._server.server_address[1]}/"

    def start(self):
        threading.Thread(target=self._server.serve_forever, daemon=True).start()
        return self

    def stop(self):
        self._server.shutdown()
        self._server.server_close()

    def reply(self, query: bytes) -> bytes:
        self.queries += 1
        with tempfile.TemporaryDirectory(dir=self.folder) as work:
            query_file, reply_file = pathlib.Path(work, "query.tsq"), pathlib.Path(work, "reply.tsr")
            query_file.write_bytes(query)
            subprocess.run(["openssl", "ts", "-reply", "-config", str(self.config), "-queryfile",
                            str(query_file), "-signer", str(self.signer_pem), "-inkey",
                            str(self.signer_key), "-out", str(reply_file)],
                           check=True, capture_output=True)
            return reply_file.read_bytes()

    def _handler(self):
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                try:
                    body, status = service.reply(query), 200
                except subprocess.CalledProcessError:
                    body, status = b"", 400
                self.send_response(status)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        return Handler
