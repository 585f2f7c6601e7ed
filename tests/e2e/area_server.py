"""nginx serving a qz-publish file area, configured by scripts/qz-nginx-config as operators do it
and run under Debian's own /etc/nginx/nginx.conf (its gzip on; among the rest), pointed at the
run's folders.

The origin (AreaServer) serves /files/ from the area, each request's account checked by the game
server through a kept check, and passes /api/ to the game server; with edge_ports it also answers
edges there. An edge (EdgeServer) is a caching server in front of the origin's server for edges.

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
import re
import signal
import socket
import ssl
import subprocess
import time

NGINX = "/usr/sbin/nginx"
DEBIAN_CONF = pathlib.Path("/etc/nginx/nginx.conf")
GENERATOR = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "qz-nginx-config"
# The fields of the generated access logs that the tests read.
LOG_LINE = re.compile(r'^\S+ \[[^]]*\] "(\S+) (.*)" (\d+) (\d+) release=(\S*) cache=(\S*) '
                      r'upstream=(\S*) range="([^"]*)" time=\S+ port=(\d+)$')


def debian_main_config(run, workers):
    """Debian's nginx.conf with the site folder, pid file and logs of this run; without workers,
    also without the user switch (a test's files are the test user's)."""
    text = DEBIAN_CONF.read_text()
    moves = {"/etc/nginx/sites-enabled/": f"{run}/etc/sites-enabled/",
             "/etc/nginx/conf.d/": f"{run}/etc/conf.d/", "/run/nginx.pid": f"{run}/nginx.pid",
             "/var/log/nginx/": f"{run}/logs/", **({} if workers else {"user www-data;": ""})}
    for old, new in moves.items():
        assert old in text, f"Debian's nginx.conf has no {old}"
        text = text.replace(old, new)
    return text


def generate(role, port, backend_port, certs, run, options=(), workers=False):
    """Writes the role's configuration with the generator into run/etc (caches in run/cache,
    logs in run/logs) and gives Debian's nginx.conf for the run (debian_main_config)."""
    certs, run = pathlib.Path(certs).resolve(), pathlib.Path(run).resolve()
    subprocess.run([str(GENERATOR), f"--{role}", "--server-name", "localhost",
                    "--listen", f"127.0.0.1:{port}", "--cert", f"{certs}/localhost.pem",
                    "--key", f"{certs}/localhost.key", "--game-server", f"127.0.0.1:{backend_port}",
                    "--game-server-name", "localhost", "--game-server-ca", f"{certs}/ca.pem",
                    "--etc", f"{run}/etc", "--cache", f"{run}/cache", "--logs", f"{run}/logs",
                    *map(str, options)], check=True, capture_output=True)
    return debian_main_config(run, workers)


def free_port():
    """A loopback port that nothing listens on now."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def log_entries(log):
    """(method, uri, status, bytes, release, cache, upstream, range, port) of each line of a
    generated log."""
    lines = log.read_text().splitlines() if log.exists() else []
    return [LOG_LINE.match(line).groups() for line in lines]


class NginxProcess:
    """One nginx in the foreground on a loopback port, its request log readable: one process, or
    with workers, Debian's master and workers (as www-data, who must reach every file)."""

    def __init__(self, port, run, config, workers=False):
        self.port = port
        self.workers = workers
        self.run = pathlib.Path(run)
        self.config = self.run / "nginx.conf"
        self.config.write_text(config)
        (self.run / "logs").mkdir(exist_ok=True)
        self.process = None
        self.marks = itertools.count()

    def start(self):
        main = "daemon off;" if self.workers else "daemon off; master_process off;"
        self.process = subprocess.Popen([NGINX, "-c", str(self.config), "-g", main],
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
        log = self.run / "logs" / "error.log"
        return log.read_text() if log.exists() else ""

    def access_log(self):
        return self.run / "logs" / "vantorra-access.log"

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
        while not any(entry[1] == mark for entry in log_entries(self.access_log())):
            assert time.monotonic() < deadline, "nginx did not log a request"
            time.sleep(0.01)
        if self.workers:  # another worker may still be finishing a request: a moment for it
            time.sleep(1)

    def entries(self):
        """Every logged request so far (log_entries)."""
        self.settle()
        return log_entries(self.access_log())

    def file_requests(self):
        """(method, uri, status) of every request for /files/ answered so far, in order."""
        return [(m, u, int(s)) for m, u, s, *_ in self.entries() if u.startswith("/files/")]

    def clear_requests(self):
        self.settle()
        # nginx appends (O_APPEND): after the cut its lines go to the new end.
        self.access_log().write_text("")


class AreaServer(NginxProcess):
    """The single server (--single) or, with edge_ports, the origin (--origin)."""

    def __init__(self, port, backend_port, certs, area, run, rate=None, edge_ports=(),
                 check_seconds=60, options=(), workers=False):
        """options: more of the generator's, after (and so instead of) those given here."""
        pathlib.Path(run).mkdir(parents=True, exist_ok=True)
        given = ["--area", pathlib.Path(area).resolve(), "--check-seconds", check_seconds]
        if rate:
            given += ["--rate", rate]
        for edge_port in edge_ports:
            given += ["--edges-listen", f"127.0.0.1:{edge_port}"]
        if edge_ports:
            given += ["--edges-allow", "127.0.0.1"]
        super().__init__(port, run, generate("origin" if edge_ports else "single", port,
                                             backend_port, certs, run, [*given, *options],
                                             workers), workers)

    def edge_requests(self):
        """(method, uri, status, release, range, port) of every request from edges so far, the
        port being the one of the origin's that the edge uses."""
        return [(m, u, s, release, ranged, port) for m, u, s, _, release, _, _, ranged, port
                in self.edge_entries()]

    def edge_entries(self):
        """Every request from edges so far (log_entries)."""
        return log_entries(self.run / "logs" / "vantorra-edges.log")


class EdgeServer(NginxProcess):
    def __init__(self, port, origin_port, backend_port, certs, run, release_seconds=10,
                 check_seconds=60, options=(), workers=False):
        """options: more of the generator's, after (and so instead of) those given here."""
        pathlib.Path(run).mkdir(parents=True, exist_ok=True)
        certs = pathlib.Path(certs).resolve()
        options = ["--origin-server", f"127.0.0.1:{origin_port}", "--origin-name", "localhost",
                   "--origin-ca", certs / "ca.pem", "--bound", release_seconds,
                   "--check-seconds", check_seconds, *options]
        super().__init__(port, run, generate("edge", port, backend_port, certs, run, options,
                                             workers), workers)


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
