"""The file area served by caching edges in front of one origin, configured by
scripts/qz-nginx-config: the launcher installs and updates through an edge, the game server is
asked about an account once a minute rather than once per file, a file unchanged by a release is
not fetched again, an edge serves through an origin outage, and a release switch at the origin
never turns into a wrong installed file."""
import base64
import concurrent.futures
import http.client
import os
import pathlib
import ssl
import subprocess
import tempfile
import threading
import time
from urllib.parse import quote

import pytest

from area_server import EdgeServer, NginxProcess, free_port
from game_server import certs_folder
from test_publish import ACCOUNT, PASSWORD, area, first_start, installed, next_start, wait_for  # noqa: F401
from test_signed_lists import KEYED, PUBLISH, SIGN, keyed_first_start, publish_check
from test_update import content

PORT = int(os.environ.get("QZ_PORT", "47443"))
RELEASE_SECONDS = 2  # how long an edge may serve a release after the origin switched from it
# nginx keeps time in whole seconds: a kept answer may outlive its validity by up to a second.
SLICE = 1 << 20


def balancer_config(run, edge_ports, rate):
    """nginx on the launcher's port that sends each request to the next edge, as DNS spreads
    players over edges (harsher: one launcher's requests go to both)."""
    certs, run = certs_folder().resolve(), pathlib.Path(run).resolve()
    servers = "".join(f"server 127.0.0.1:{port}; " for port in edge_ports)
    return f"""pid {run}/nginx.pid;
error_log {run}/logs/error.log warn;
events {{ worker_connections 1024; }}
http {{
  access_log off;
  upstream edges {{ {servers}}}
  server {{
    listen 127.0.0.1:{PORT} ssl;
    ssl_certificate {certs}/localhost.pem;
    ssl_certificate_key {certs}/localhost.key;
    location / {{
      proxy_pass https://edges;
      proxy_ssl_name localhost;
      proxy_ssl_verify on;
      proxy_ssl_trusted_certificate {certs}/ca.pem;
      proxy_buffering off;
      limit_rate {rate};
    }}
  }}
}}
"""


class Tiers:
    """The origin on a free port and edges in front of it; the launcher's port reaches the one edge,
    or a balancer over several."""

    def __init__(self, area, edges=1, rate="20m", origin_rate=None, edge_options=()):
        self.area = area
        self.origin_port, self.edge_port = free_port(), free_port()
        self.serve_origin(origin_rate)
        ports = [PORT] if edges == 1 else [free_port() for _ in range(edges)]
        self.edges = [self.edge(port, f"edge{i}", edge_options) for i, port in enumerate(ports)]
        self.balancer = None
        if edges > 1:
            run = area.root / "balancer"
            (run / "logs").mkdir(parents=True)
            self.balancer = NginxProcess(PORT, run, balancer_config(run, ports, rate)).start()

    def serve_origin(self, rate=None):
        """Starts the origin (again), its files sent at rate when one is given."""
        self.area.serve(rate=rate, port=self.origin_port, edge_ports=[self.edge_port])

    def edge(self, port, name, options=()):
        return EdgeServer(port, self.edge_port, self.area.backend.port, certs_folder(),
                          tempfile.mkdtemp(prefix=name + "-", dir=self.area.root),
                          release_seconds=RELEASE_SECONDS,
                          options=options).start()

    def fills(self):
        """(uri, release, range) of every file the edges asked the origin for (a release's list
        twice per edge: compressed for players, plain for the digests)."""
        return [(uri, release, ranged) for method, uri, status, release, ranged, port
                in self.area.nginx.edge_requests() if uri.startswith("/files/")]

    def stop(self):
        for server in [self.balancer, *self.edges, self.area.nginx]:
            if server:
                server.stop()


@pytest.fixture
def tiers(area):
    made = []

    def make(**settings):
        made.append(Tiers(area, **settings))
        return made[-1]
    yield make
    for tier in made:
        tier.stop()


def request(port, path, password=PASSWORD, ranged=None, account=ACCOUNT, headers=()):
    """(status, headers, body) of one GET, as a launcher would make it."""
    context = ssl.create_default_context(cafile=str(certs_folder() / "ca.pem"))
    connection = http.client.HTTPSConnection("localhost", port, context=context, timeout=30)
    token = base64.b64encode(f"{account}:{password}".encode()).decode()
    sent = {"Authorization": "Basic " + token, **dict(headers)}
    if ranged:
        sent["Range"] = ranged
    try:
        connection.request("GET", path, headers=sent)
        reply = connection.getresponse()
        return reply.status, {k.lower(): v for k, v in reply.getheaders()}, reply.read()
    finally:
        connection.close()


def fetch(port, path, **options):
    """(status, body) of one GET (request)."""
    status, _, body = request(port, path, **options)
    return status, body


def checks(area):
    return len(area.backend.requests_to("/api/files-auth"))


def test_the_launcher_installs_updates_and_resumes_through_an_edge_from_slices(area, tiers, player):
    big_v1, big_v2 = content(20, 2 * SLICE + 500_000), content(21, 2 * SLICE + 500_000)
    files = {"client/corvale-mw2.exe": content(22, 30_000), "data/big.bin": big_v1,
             "data/empty.bin": b"", "data/same.bin": content(23, SLICE + 10)}
    area.put(files)
    area.publish("1.0")
    tier = tiers()
    assert "\nUpdated to version 1.0.\n" in first_start(player)
    installed(player, files)
    fills = [fill for fill in tier.fills() if not fill[0].endswith("manifest.json")]
    assert len(fills) == len(set(fills)), fills  # each slice of each file once
    assert [f for f in fills if f[0] == "/files/data/big.bin"] == [
        ("/files/data/big.bin", "1", f"bytes={n * SLICE}-{(n + 1) * SLICE - 1}") for n in range(3)]

    # Release 2 changes big.bin; a start that was stopped in its middle left 1.5 MiB behind.
    area.put({"data/big.bin": big_v2})
    area.publish("1.1")
    time.sleep(RELEASE_SECONDS + 1.5)
    (player.install_dir / "data" / "big.bin.part").write_bytes(big_v2[:SLICE + 500_000])
    area.downloads()
    assert "\nUpdated to version 1.1.\n" in next_start(player)
    installed(player, {"data/big.bin": big_v2})
    # The resumed request was served from the slices it covers; the first was never fetched.
    assert [f for f in tier.fills() if f[:2] == ("/files/data/big.bin", "2")] == [
        ("/files/data/big.bin", "2", f"bytes={n * SLICE}-{(n + 1) * SLICE - 1}") for n in (1, 2)]
    assert next_start(player).endswith("Up to date (version 1.1).\n\n")


def test_a_file_that_a_release_did_not_change_is_not_fetched_again(area, tiers):
    """The edge keeps slices by the file's SHA-256 in the served release's list: a player of the
    new release gets the unchanged files from what the edge kept for the old one, and the changed
    files' bytes are the new release's."""
    old = {f"data/{n}.bin": content(50 + n, SLICE + 1000 * n) for n in range(6)}
    old["data/Ünïcode ☃ 5.bin"] = content(56, 3000)
    new = {**old, "data/1.bin": content(60, 5000), "data/4.bin": content(61, 2 * SLICE + 7)}
    area.put(old)
    area.publish("1")
    tier = tiers()
    for path, data in old.items():
        assert fetch(PORT, "/files/" + quote(path)) == (200, data)
    area.put(new)
    area.publish("2")
    time.sleep(RELEASE_SECONDS + 1.5)
    before = len(tier.fills())
    assert fetch(PORT, "/files/manifest.json")[0] == 200
    for path, data in new.items():
        assert fetch(PORT, "/files/" + quote(path)) == (200, data), path
        assert fetch(PORT, "/files/" + quote(path), ranged="bytes=1000-") == (206, data[1000:])
    fetched = tier.fills()[before:]
    assert sorted(fetched) == sorted([
        ("/files/manifest.json", "2", "-"), ("/files/manifest.json", "2", "-"),  # gzip and plain
        ("/files/data/1.bin", "2", f"bytes=0-{SLICE - 1}"),
        *[("/files/data/4.bin", "2", f"bytes={n * SLICE}-{(n + 1) * SLICE - 1}") for n in range(3)]
    ]), fetched


def secrets_on_disk(folder):
    """The files under folder that hold the test password or the Authorization value."""
    token = base64.b64encode(f"{ACCOUNT}:{PASSWORD}".encode())
    found = subprocess.run(["grep", "-rlaF", "-e", PASSWORD, "-e", token.decode(), str(folder)],
                           capture_output=True, text=True)
    return found.stdout.split()


@pytest.mark.parametrize("through", ["origin", "edge"])
def test_a_2000_file_install_asks_the_game_server_a_few_times_and_keeps_no_password(
        area, tiers, player, through):
    files = {f"data/{n // 100:02}/{n:04}.bin": content(n, 64 + n % 50) for n in range(2000)}
    area.put(files)
    area.publish("1.0")
    if through == "origin":
        area.serve()
    else:
        tiers()
    before = checks(area)
    assert "\nUpdated to version 1.0.\n" in first_start(player)
    installed(player, files)
    assert checks(area) - before <= 3
    cached = list(area.root.rglob("checks"))
    assert cached and any(path.is_file() for folder in cached for path in folder.rglob("*"))
    assert secrets_on_disk(area.root) == []


def test_a_switch_at_the_origin_while_launchers_download_through_two_edges(area, tiers, tmp_path):
    from launcher_harness import Player
    paths = ["a.bin", "b.bin", "c.bin"]
    releases = [{path: content(30 + 10 * n + i, 1000 if n == 0 else 3 * SLICE + 1000 * i)
                 for i, path in enumerate(paths)} for n in range(3)]
    area.put(releases[0])
    area.publish("0")
    tier = tiers(edges=2, rate="1m")
    players = [Player(tmp_path / f"player{n}") for n in range(3)]
    for player in players:
        first_start(player)
    area.put(releases[1])
    area.publish("1")
    time.sleep(RELEASE_SECONDS + 1.5)

    running = [player.start(exe=player.install_dir / "Vantorra.exe") for player in players]
    wait_for(lambda: any(part.stat().st_size > SLICE for player in players
                         for part in player.install_dir.glob("*.part")))
    area.put(releases[2])
    area.publish("2")  # while the three download release 1 through both edges
    for player, process in zip(players, running):
        out, err = process.communicate(timeout=180)
        assert process.returncode in (0, 1), (out, err)
        if process.returncode == 1:
            assert b"came down damaged; run again to retry" in out + err, (out, err)
        for path in paths:  # whatever it ended with, every installed file is whole
            assert (player.install_dir / path).read_bytes() in [r[path] for r in releases], path

    time.sleep(RELEASE_SECONDS + 1.5)
    for edge in tier.edges:
        for path, data in releases[2].items():
            assert fetch(edge.port, "/files/" + path) == (200, data), (edge.port, path)
        status, listed = fetch(edge.port, "/files/manifest.json")
        assert status == 200 and b'"version":"2"' in listed
    for player in players:
        assert "\nUpdated to version 2.\n" in next_start(player)
        installed(player, releases[2])
    # No slice was fetched twice by one edge: each edge's fills are its own.
    fills = [fill for fill in tier.fills() if not fill[0].endswith("manifest.json")]
    assert len(fills) <= 2 * len(set(fills)), fills


def test_faults_at_the_edge_serve_no_wrong_bytes_and_spare_the_game_server(area, tiers, player):
    data = content(40, SLICE + 10)
    area.put({"a.bin": data, "b.bin": content(41, 1000)})
    area.publish("1")
    tier = tiers()
    edge = tier.edges[0]

    # A client repeating a wrong password costs the game server one check, not one per request.
    before = checks(area)
    started = time.monotonic()
    statuses = {fetch(PORT, "/files/b.bin", password="wrong1")[0] for _ in range(300)}
    assert statuses == {401}
    assert checks(area) - before <= 1 + int(time.monotonic() - started) // 5

    # A Range beyond the file: 416, and nothing of it kept.
    assert fetch(PORT, "/files/a.bin", ranged=f"bytes={2 * SLICE}-")[0] == 416
    assert fetch(PORT, "/files/a.bin", ranged=f"bytes={SLICE}-") == (206, data[SLICE:])

    # The origin down after a switch: the edge goes on serving the release it knew, from what
    # it holds; with the origin back (asked again a bound after it failed), the next start
    # installs the new release.
    first_start(player)
    changed = content(43, 2000)
    area.put({"b.bin": changed})
    area.publish("2")
    area.nginx.stop()
    time.sleep(RELEASE_SECONDS + 1.5)
    assert next_start(player).endswith("Up to date (version 1).\n\n")
    area.nginx.start()
    time.sleep(2 * RELEASE_SECONDS + 1.5)
    assert "\nUpdated to version 2.\n" in next_start(player)
    installed(player, {"a.bin": data, "b.bin": changed})

    # The game server down: an account that was not checked in the last minute gets no file.
    area.backend.add_account("other1", "secret2", attested=True)
    area.backend.stop()
    status, body = fetch(PORT, "/files/a.bin", account="other1", password="secret2")
    assert status == 500 and data[:100] not in body
    assert secrets_on_disk(edge.run) == []


def players(paths, seconds, count=6):
    """count players fetching the paths in turn for seconds; the statuses they got, by path."""
    deadline = time.monotonic() + seconds

    def play(start):
        got = []
        for n in range(start, 1 << 30):
            if time.monotonic() > deadline:
                return got
            path = paths[n % len(paths)]
            got.append((path, fetch(PORT, path)[0]))
    with concurrent.futures.ThreadPoolExecutor(count) as pool:
        return [entry for got in pool.map(play, range(count)) for entry in got]


def test_publishes_in_quick_succession_leave_the_release_an_edge_serves(area, tiers):
    """Two publishes a moment apart with --keep 1: the release the edge still serves within its
    bound stays, with a warning, and every file of it is still there to fill from."""
    first = {f"data/{n}.bin": content(80 + n, 3000 + n) for n in range(4)}
    area.put(first)
    area.publish("1")
    tiers()
    assert fetch(PORT, "/files/manifest.json")[0] == 200  # the edge now serves release 1
    latest = dict(first)
    for version in ("2", "3"):
        latest["data/0.bin"] = content(85 + int(version), 100)
        area.put(latest)
        done = subprocess.run([str(PUBLISH), "--area", str(area.area), "--version", version,
                               "--keep", "1", str(area.game)], capture_output=True, text=True)
        assert done.returncode == 0, done.stderr
        assert "qz-publish: warning: release 1 is kept beyond --keep 1: it stopped being served " \
            "less than 60 seconds ago" in done.stderr, done.stderr
    # Within the bound the edge serves release 1, then release 3: never a 404.
    for path, data in first.items():
        status, body = fetch(PORT, "/files/" + path)
        assert status == 200 and body in (data, latest[path]), path
    assert sorted(p.name for p in (area.area / "releases").iterdir()) == ["1", "2", "3"]


@pytest.mark.skipif(not KEYED.exists(), reason="no keyed launcher in the build")
def test_serve_back_and_forward_through_an_edge_reaches_a_keyed_launcher(area, tiers, player):
    """An edge keeps a release's lists by its number for days: --serve on a signed area makes the
    release again under a new number, so the edge fetches the lists signed anew instead of serving
    the kept ones, whose older serial the launcher would refuse."""
    first, second = {"data/a.bin": content(90, 4000)}, {"data/a.bin": content(91, 5000)}
    area.put(first)
    area.publish("1.0", options=SIGN)
    area.put(second)
    area.publish("2.0", options=SIGN)
    tiers()
    assert "\nUpdated to version 2.0.\n" in keyed_first_start(player)
    for number, version, files in ((1, "1.0", first), (2, "2.0", second)):
        done = publish_check("--area", str(area.area), "--serve", str(number), *SIGN)
        assert done.returncode == 0, done.stderr
        time.sleep(RELEASE_SECONDS + 1.5)
        assert next_start(player).endswith(f"\nUpdated to version {version}.\n\n")
        installed(player, files)


def test_an_edge_asks_the_origin_once_per_bound_and_serves_through_its_outage(area, tiers):
    held = {f"held/{n}.bin": content(70 + n, 3000 + n) for n in range(5)}
    area.put({**held, "cold.bin": content(79, 5000)})
    area.publish("1")
    tier = tiers()
    edge = tier.edges[0]
    paths = ["/files/" + path for path in held]
    for path, data in held.items():
        assert fetch(PORT, "/files/" + path) == (200, data)

    # Players through three expiries of the release answer: one request refreshes it, the
    # others are served the kept answer meanwhile.
    asked = len(tier.area.nginx.edge_requests())
    got = players(paths, 3 * RELEASE_SECONDS)
    assert {status for _, status in got} == {200}
    releases = [e for e in tier.area.nginx.edge_requests()[asked:] if e[1] == "/release"]
    assert len(releases) <= 3 + 1, (len(got), releases)

    # The origin stopped: every held file is served, a file the edge does not hold gets a prompt
    # 502, and the origin is tried about once per bound, not once per request.
    area.nginx.stop()
    failed_before = edge.errors().count("connect() failed")
    got = players(paths, 3 * RELEASE_SECONDS)
    started = time.monotonic()
    assert fetch(PORT, "/files/cold.bin")[0] == 502
    assert time.monotonic() - started < 2
    assert {status for _, status in got} == {200}
    tried = edge.errors().count("connect() failed") - failed_before
    assert 1 <= tried <= 3 + 2, (len(got), tried)


def test_a_fill_that_the_origin_cuts_short_is_not_kept(area, tiers):
    data = content(42, SLICE // 2)
    area.put({"a.bin": data})
    area.publish("1")
    tier = tiers(origin_rate="64k")
    outcome = []

    def download():
        try:
            outcome.append(fetch(PORT, "/files/a.bin"))
        except (http.client.HTTPException, OSError) as failure:
            outcome.append(failure)
    downloading = threading.Thread(target=download)
    downloading.start()
    time.sleep(1.5)  # 512 KiB at 64 KiB/s: the slice is on its way
    area.nginx.process.kill()  # and the origin dies in the middle of it
    area.nginx.process.wait()
    downloading.join(60)
    assert outcome and outcome[0] != (200, data), outcome
    tier.serve_origin()
    assert fetch(PORT, "/files/a.bin") == (200, data)
