"""nginx serving a qz-publish file area, as README's operator section sets it up.

The origin (AreaServer) serves /files/ from the area (AREA/files, Range requests, the lists'
precompressed copies), each request's account checked by the game server (/api/files-auth) through a
cached check, and passes /api/ to the game server. With edge_ports it also answers edges there: the
number of the served release (/release) and the files of a named release.

An edge (EdgeServer) is a caching server in front of the origin: it checks the account with the same
cached check, learns the served release from the origin at most every release_seconds, and serves
/files/ from its own cache, filled from the origin in slices under keys that name the release.

    area = AreaServer(port, backend_port, certs, area_folder, run_folder, edge_ports=[P2]).start()
    edge = EdgeServer(port3, P2, backend_port, certs, run_folder2).start()
    area.file_requests()      # ("GET", "/files/a.bin", status) of every /files/ request so far
    edge.stop(); area.stop()

Standalone (the demo): python3 area_server.py --port P --backend B --certs DIR --area AREA --run DIR
runs the origin's nginx in the foreground until it is stopped.
"""
import argparse
import itertools
import pathlib
import signal
import socket
import ssl
import subprocess
import time

NGINX = "/usr/sbin/nginx"
CHECK_KEY_SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "nginx-check-key"


def basics(run):
    """What every nginx here begins its http block with: its own temporary folders and a log of
    the requests."""
    temp = "\n".join(f"  {kind}_temp_path {run}/{kind};"
                     for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
    return f"""{temp}
  log_format files '$request_method $uri $status $upstream_cache_status $http_range';
  access_log {run}/access.log files;
  default_type application/octet-stream;
  types {{ application/json json; }}"""


def check_cache(run):
    """The cache of account checks and the variables that name an entry."""
    (run / "check-key.conf").write_text(
        subprocess.run([str(CHECK_KEY_SCRIPT)], check=True, capture_output=True, text=True).stdout)
    return f"""  proxy_cache_path {run}/checks levels=1:2 keys_zone=checks:1m inactive=2m use_temp_path=off;
  include {run}/check-key.conf;"""


def cached_check(backend, check_seconds):
    """The location that asks the game server whether a request's account may have the files,
    its answer kept for check_seconds under a key that holds no password (scripts/nginx-check-key).
    A refusal is kept for a few seconds only: long enough that a client repeating a wrong password
    costs the game server one check every few seconds, short enough that a password just set works
    within seconds. Nothing else is kept: with the game server down no file goes to an unchecked account.
    Requests that need the same check wait for the first one's answer, also when the game server
    is slow to give it, rather than each asking again after nginx's default 5 s.
    check_seconds 0: every request is checked anew (the configuration before the check was kept,
    the benchmarks' reference)."""
    kept = "" if check_seconds == 0 else f"""
      proxy_cache checks;
      proxy_cache_key $qz_check_key;
      proxy_cache_valid 204 {check_seconds}s;
      proxy_cache_valid 401 5s;
      proxy_cache_lock on;
      proxy_cache_lock_timeout 30s;
      proxy_ignore_headers Cache-Control Expires Set-Cookie Vary X-Accel-Expires;"""
    return f"""location = /files-auth {{
      internal;
      proxy_pass {backend}/api/files-auth;
      proxy_pass_request_body off;
      proxy_set_header Content-Length "";
      proxy_set_header Host localhost;{kept}
    }}"""


def tls(port, certs):
    return f"""listen 127.0.0.1:{port} ssl;
    server_name localhost;
    ssl_certificate {certs}/localhost.pem;
    ssl_certificate_key {certs}/localhost.key;
    ssl_protocols TLSv1.2 TLSv1.3;"""


def main_block(run, http):
    return f"""daemon off;
master_process off;
worker_processes 1;
pid {run}/nginx.pid;
error_log {run}/error.log warn;
events {{ worker_connections 1024; }}
http {{
{http}
}}
"""


def edges_server(edge_ports, certs, area, run, limit):
    """The origin's server for edges (in production on an address only the edges reach): the
    served release's number, and the files of the release that the edge names; each release's
    folder never changes, so an edge may keep what it got for as long as it likes."""
    listen_lines = "\n    ".join(f"listen 127.0.0.1:{port} ssl;" for port in edge_ports)
    return f"""
  map $realpath_root $qz_served_release {{ "~/releases/(?<n>[0-9]+)$" $n; default ""; }}
  map $http_x_release $qz_wanted_release {{ "~^[0-9]+$" $http_x_release; default ""; }}
  log_format edges '$request_method $uri $status $http_x_release $http_range $server_port';
  server {{
    {listen_lines}
    server_name localhost;
    ssl_certificate {certs}/localhost.pem;
    ssl_certificate_key {certs}/localhost.key;
    ssl_protocols TLSv1.2 TLSv1.3;
    allow 127.0.0.1;
    deny all;
    access_log {run}/edges.log edges;
    location = /release {{
      root {area}/files;
      if ($qz_served_release = "") {{ return 503; }}
      add_header X-Release $qz_served_release always;
      return 204;
    }}
    location ~ ^/files/(?<qz_list>(hd-)?manifest\\.json)$ {{
      if ($qz_wanted_release = "") {{ return 400; }}
      gzip_static on;
      alias {area}/releases/$qz_wanted_release/$qz_list;
    }}
    location ~ ^/files/(?<qz_path>.+)$ {{
      if ($qz_wanted_release = "") {{ return 400; }}
      alias {area}/releases/$qz_wanted_release/$qz_path;
      {limit}
    }}
  }}"""


def nginx_config(port, backend_port, certs, area, run, rate=None, edge_ports=(),
                 check_seconds=60):
    """The origin: README's server block, with the test's paths and no user switch."""
    certs, area, run = (pathlib.Path(p).resolve() for p in (certs, area, run))
    backend = f"https://127.0.0.1:{backend_port}"
    files = area / "files"
    limit = f"limit_rate {rate};" if rate else ""
    edges = edges_server(edge_ports, certs, area, run, limit) if edge_ports else ""
    return main_block(run, f"""{basics(run)}
{check_cache(run)}
  server {{
    {tls(port, certs)}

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
    {cached_check(backend, check_seconds)}
    location /api/ {{
      proxy_pass {backend};
      proxy_set_header Host localhost;
    }}
  }}{edges}""")


def edge_config(port, origin_port, backend_port, certs, run, release_seconds=10, slice_size="1m",
                check_seconds=60):
    """An edge in front of the origin's server for edges."""
    certs, run = (pathlib.Path(p).resolve() for p in (certs, run))
    backend = f"https://127.0.0.1:{backend_port}"
    check_socket = f"unix:{run}/check.sock"
    to_origin = f"""proxy_pass https://origin;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_set_header Authorization "";
      proxy_ssl_name localhost;
      proxy_ssl_verify on;
      proxy_ssl_trusted_certificate {certs}/ca.pem;
      proxy_ssl_session_reuse on;"""
    from_release = f"""auth_request /edge-check;
      auth_request_set $qz_release $upstream_http_x_release;
      proxy_set_header X-Release $qz_release;
      proxy_cache files;
      proxy_cache_valid 200 206 30d;
      proxy_cache_lock on;
      {to_origin}"""
    lists = "\n".join(f"""    location = /files/{name} {{
      {from_release}
      proxy_cache_key $qz_release$uri;
      proxy_set_header Accept-Encoding gzip;
      gunzip on;
    }}""" for name in ("manifest.json", "hd-manifest.json"))
    return main_block(run, f"""{basics(run)}
{check_cache(run)}
  proxy_cache_path {run}/files levels=1:2 keys_zone=files:10m max_size=4g inactive=7d
                   use_temp_path=off;
  proxy_cache_path {run}/release levels=1 keys_zone=release:1m use_temp_path=off;
  upstream origin {{
    server 127.0.0.1:{origin_port};
    keepalive 16;
  }}
  server {{
    {tls(port, certs)}

{lists}
    # The files, in slices: a Range request is served from the slices it covers.
    location /files/ {{
      slice {slice_size};
      proxy_set_header Range $slice_range;
      {from_release}
      proxy_cache_key $qz_release$uri$slice_range;
    }}
    # The account check and the served release, in one answer from the server below.
    location = /edge-check {{
      internal;
      proxy_pass http://{check_socket};
      proxy_pass_request_body off;
      proxy_set_header Content-Length "";
    }}
    location /api/ {{
      proxy_pass {backend};
      proxy_set_header Host localhost;
    }}
  }}
  server {{
    listen {check_socket};
    access_log off;
    # 204 with X-Release: the account may have the files, and the release to serve them from,
    # as the origin said it at most release_seconds ago.
    location = /edge-check {{
      auth_request /files-auth;
      proxy_cache release;
      proxy_cache_key release;
      proxy_cache_valid 204 {release_seconds}s;
      proxy_cache_lock on;
      proxy_ignore_headers Cache-Control Expires Set-Cookie Vary X-Accel-Expires;
      {to_origin.replace("https://origin;", "https://origin/release;")}
    }}
    {cached_check(backend, check_seconds)}
  }}""")


def free_port():
    """A loopback port that nothing listens on now."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class NginxProcess:
    """One nginx in the foreground on a loopback port, its request log readable."""

    def __init__(self, port, run, config):
        self.port = port
        self.run = pathlib.Path(run)
        self.config = self.run / "nginx.conf"
        self.config.write_text(config)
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
            with context.wrap_socket(raw, server_hostname="localhost") as tls_socket:
                tls_socket.sendall(f"GET {mark} HTTP/1.1\r\nHost: localhost\r\n"
                                   "Connection: close\r\n\r\n".encode())
                while tls_socket.recv(4096):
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
        return [(m, u, int(s)) for m, u, s, *_ in lines if u.startswith("/files/")]

    def clear_requests(self):
        self.settle()
        # nginx appends (O_APPEND): after the cut its lines go to the new end.
        (self.run / "access.log").write_text("")


class AreaServer(NginxProcess):
    def __init__(self, port, backend_port, certs, area, run, rate=None, edge_ports=(),
                 check_seconds=60):
        pathlib.Path(run).mkdir(parents=True, exist_ok=True)
        super().__init__(port, run, nginx_config(port, backend_port, certs, area, run, rate,
                                                 edge_ports, check_seconds))

    def edge_requests(self):
        """(method, uri, status, release, range, port) of every request from edges so far, the
        port being the one of the origin's that the edge uses."""
        log = self.run / "edges.log"
        lines = log.read_text().splitlines() if log.exists() else []
        return [tuple(line.split(" ")) for line in lines]


class EdgeServer(NginxProcess):
    def __init__(self, port, origin_port, backend_port, certs, run, **settings):
        pathlib.Path(run).mkdir(parents=True, exist_ok=True)
        super().__init__(port, run, edge_config(port, origin_port, backend_port, certs, run,
                                                **settings))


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
