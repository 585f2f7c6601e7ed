"""nginx in front of the game server, as README's operator section sets it up: /files/ served from a
qz-publish file area (AREA/files, Range requests, the lists' precompressed copies), each request's
account checked by the game server (/api/files-auth), and /api/ passed to the game server.

    area = AreaServer(port, backend_port, certs, area_folder, run_folder).start()
    area.file_requests()      # ("GET", "/files/a.bin", status) of every /files/ request so far
    area.stop()

Standalone (the demo): python3 area_server.py --port P --backend B --certs DIR --area AREA --run DIR
runs nginx in the foreground until it is stopped.
"""
import argparse
import pathlib
import signal
import itertools
import socket
import ssl
import subprocess
import time

NGINX = "/usr/sbin/nginx"


def nginx_config(port, backend_port, certs, area, run, rate=None):
    """The configuration: README's server block, with the test's paths and no user switch."""
    certs, area, run = (pathlib.Path(p).resolve() for p in (certs, area, run))
    backend = f"https://127.0.0.1:{backend_port}"
    files = area / "files"
    limit = f"limit_rate {rate};" if rate else ""
    temp = "\n".join(f"  {kind}_temp_path {run}/{kind};"
                     for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
    return f"""daemon off;
master_process off;
worker_processes 1;
pid {run}/nginx.pid;
error_log {run}/error.log warn;
events {{ worker_connections 256; }}
http {{
{temp}
  log_format files '$request_method $uri $status';
  access_log {run}/access.log files;
  default_type application/octet-stream;
  types {{ application/json json; }}
  server {{
    listen 127.0.0.1:{port} ssl;
    server_name localhost;
    ssl_certificate {certs}/localhost.pem;
    ssl_certificate_key {certs}/localhost.key;
    ssl_protocols TLSv1.2 TLSv1.3;

    # The lists: sent as their .gz copy to clients that take gzip.
    location = /files/manifest.json {{
      auth_request /files-auth;
      gzip_static on;
      alias {files}/manifest.json;
    }}
    location = /files/hd-manifest.json {{
      auth_request /files-auth;
      gzip_static on;
      alias {files}/hd-manifest.json;
    }}
    # The game's files, with Range requests; AREA/files is looked up anew for every request.
    location /files/ {{
      auth_request /files-auth;
      alias {files}/;
      {limit}
    }}
    # Whether the request's account may have the files: the game server answers 204 or 401.
    location = /files-auth {{
      internal;
      proxy_pass {backend}/api/files-auth;
      proxy_pass_request_body off;
      proxy_set_header Content-Length "";
      proxy_set_header Host localhost;
    }}
    location /api/ {{
      proxy_pass {backend};
      proxy_set_header Host localhost;
    }}
  }}
}}
"""


class AreaServer:
    def __init__(self, port, backend_port, certs, area, run, rate=None):
        self.port = port
        self.run = pathlib.Path(run)
        self.run.mkdir(parents=True, exist_ok=True)
        self.config = self.run / "nginx.conf"
        self.config.write_text(nginx_config(port, backend_port, certs, area, run, rate))
        self.process = None
        self.marks = itertools.count()

    def start(self):
        self.process = subprocess.Popen([NGINX, "-p", str(self.run), "-c", str(self.config)],
                                        stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError("nginx ended: " + self.errors())
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return self
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("nginx did not start listening: " + self.errors())

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def errors(self):
        log = self.run / "error.log"
        return log.read_text() if log.exists() else ""

    def settle(self):
        """Waits until the access log holds every request answered so far. nginx writes a request's
        line when it finishes it, which can be just after the client has the last byte and has
        ended; a request made now, handled by the one worker after those, is logged after them."""
        mark = f"/log-mark-{next(self.marks)}"
        context = ssl.create_default_context()
        context.check_hostname, context.verify_mode = False, ssl.CERT_NONE
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as raw:
            with context.wrap_socket(raw, server_hostname="localhost") as tls:
                tls.sendall(f"GET {mark} HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n"
                            .encode())
                while tls.recv(4096):
                    pass
        deadline = time.monotonic() + 10
        while f" {mark} " not in self._log():
            assert time.monotonic() < deadline, "nginx did not log a request"
            time.sleep(0.01)

    def _log(self):
        log = self.run / "access.log"
        return log.read_text() if log.exists() else ""

    def file_requests(self):
        """(method, uri, status) of every request for /files/ answered so far, in order."""
        self.settle()
        lines = [line.split(" ") for line in self._log().splitlines()]
        return [(m, u, int(s)) for m, u, s in lines if u.startswith("/files/")]

    def clear_requests(self):
        self.settle()
        # nginx appends (O_APPEND): after the cut its lines go to the new end.
        (self.run / "access.log").write_text("")


def main():
    parser = argparse.ArgumentParser(description="nginx serving a qz-publish file area.")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--backend", type=int, required=True)
    parser.add_argument("--certs", required=True)
    parser.add_argument("--area", required=True)
    parser.add_argument("--run", required=True)
    args = parser.parse_args()
    server = AreaServer(args.port, args.backend, args.certs, args.area, args.run).start()
    # Passed on to nginx, whose end ends the wait below (a handler that waited for nginx itself
    # would wait on the lock that the interrupted wait holds).
    signal.signal(signal.SIGTERM, lambda *_: server.process.send_signal(signal.SIGTERM))
    try:
        server.process.wait()
    except KeyboardInterrupt:
        server.stop()


if __name__ == "__main__":
    main()
