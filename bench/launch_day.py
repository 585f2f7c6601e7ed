#!/usr/bin/env python3
"""Launch day: the file area under the load of many players, served by nginx as
scripts/qz-nginx-config configures it (docs/operators.md), measured with wrk (Debian's `wrk`) and
with players that check every byte, on loopback, every figure from one run.

    bench/launch_day.py [--players 200] [--seconds 10] [--refresh-seconds 150]
                        [--outage-seconds 60] [--patch-game-mb 500] [--publish QZ_PUBLISH]

Each simulated player is an account of the bundled game server; the wrk load is --players
connections per tier entry point, each request the next of a real file list's requests (the whole
file for files up to 64 KiB, 256 KiB Range requests through the larger ones) under the next
player's Authorization. Rows, the load average printed before each:

    origin, check each time   the origin alone, every request checked (the reference)
    origin                    the origin alone, the check kept 60 s
    1, 2 edges                that many edges in front of the origin, caches empty at the start
    refresh                   one edge for --refresh-seconds: crosses the check's and the
                              release answer's expiries
    outage                    the same edge, warm, for --outage-seconds with the origin stopped
    patch day                 a game of --patch-game-mb (a Debian game data package when one is
                              installed), fetched whole through an edge, then a 10-file patch
                              fetched whole again: the origin's bytes for the patch
    switch                    players fetching a list and then its files, checking each file's
                              SHA-256 against their list, while the origin switches releases

Columns of the wrk rows: requests and MiB per second, the 99th percentile of wrk's latency (time to
the whole answer, at most 256 KiB), the requests that reached the origin per file of the list, the
most times one edge fetched one slice (goal: 1), checks that reached the game server per player
per started minute (goal: at most one per edge), failed requests. The run ends with one line,
"launch day: N of M goals met".
"""
import argparse
import base64
import collections
import concurrent.futures
import hashlib
import http.client
import json
import os
import pathlib
import random
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from area_server import AreaServer, EdgeServer, free_port, log_entries  # noqa: E402
from game_server import start_server  # noqa: E402

KiB, MiB = 1 << 10, 1 << 20
RANGE = 256 * KiB
# The game: many small files, some of a few MiB, a few large ones.
GAME = [(300, 32 * KiB), (90, 512 * KiB), (10, 4 * MiB)]

WRK_SCRIPT = r"""
local requests, accounts, counter = {}, {}, 0
function init(args)
  for line in io.lines(args[1]) do
    local path, range = line:match("^(%S+) (%S+)$")
    requests[#requests + 1] = {path, range}
  end
  for line in io.lines(args[2]) do accounts[#accounts + 1] = line end
  counter = math.random(#requests)
end
function request()
  counter = counter + 1
  local entry = requests[counter % #requests + 1]
  local headers = {Authorization = "Basic " .. accounts[counter % #accounts + 1]}
  if entry[2] ~= "-" then headers["Range"] = "bytes=" .. entry[2] end
  return wrk.format("GET", entry[1], headers)
end
function done(summary, latency, requests)
  local e = summary.errors
  io.write(string.format('{"requests": %d, "bytes": %d, "seconds": %f, "p99_us": %d, ' ..
    '"failed": %d}\n', summary.requests, summary.bytes, summary.duration / 1e6,
    latency:percentile(99), e.connect + e.read + e.write + e.status + e.timeout))
end
"""


# Debian's game data packages the patch-day row takes when one is installed (the largest).
DEBIAN_GAMES = [pathlib.Path(p) for p in ("/usr/share/games/wesnoth", "/usr/share/games/supertuxkart")]
BOUND = 10  # the edges' --bound


class Goals:
    """The goals of the run, each met or not, counted at the end."""

    def __init__(self):
        self.results = []

    def check(self, name, met):
        self.results.append(met)
        print(f"  goal {'met' if met else 'MISSED'}: {name}", flush=True)

    def summary(self):
        return f"launch day: {sum(self.results)} of {len(self.results)} goals met"


def load():
    print(f"  load {os.getloadavg()[0]:.1f}", flush=True)


def make_game(folder, groups, seed=1):
    rng = random.Random(seed)
    for group, (count, size) in enumerate(groups):
        for n in range(count):
            path = folder / f"data/g{group}/{n:03}.bin"
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(rng.randbytes(size))


def request_list(area):
    """The lines of wrk's request list: "PATH RANGE" ("-": the whole file)."""
    listed = json.loads((area / "files" / "manifest.json").read_text())["files"]
    lines = ["/files/manifest.json -"]
    for entry in listed:
        if entry["size"] <= 64 * KiB:
            lines.append(f"/files/{entry['path']} -")
        else:
            lines += [f"/files/{entry['path']} {start}-{min(start + RANGE, entry['size']) - 1}"
                      for start in range(0, entry["size"], RANGE)]
    random.Random(2).shuffle(lines)
    return lines, len(listed)


def run_wrk(ports, players, seconds, work):
    """Runs one wrk per port at once; their summaries."""
    runs = [subprocess.Popen(["wrk", "-t1", f"-c{players}", f"-d{seconds}s", "--timeout", "10s",
                              "-s", str(work / "load.lua"), f"https://localhost:{port}", "--",
                              str(work / "requests.txt"), str(work / "accounts.txt")],
                             stdout=subprocess.PIPE, text=True) for port in ports]
    summaries = []
    for run in runs:
        out, _ = run.communicate(timeout=seconds + 60)
        summaries.append(json.loads(out.strip().splitlines()[-1]))
    return summaries


def row(name, summaries, origin_requests, files, most_fetches, checks, players, minutes):
    """Prints a row of wrk figures; (failed requests, checks per player per started minute)."""
    requests = sum(s["requests"] for s in summaries)
    took = max(s["seconds"] for s in summaries)
    p99 = max(s["p99_us"] for s in summaries) / 1000
    failed = sum(s["failed"] for s in summaries)
    per_player = checks / (players * len(summaries) * minutes)
    fetches = "-" if most_fetches is None else str(most_fetches)
    print(f"{name:<26} {requests / took:>8.0f} {sum(s['bytes'] for s in summaries) / took / MiB:>8.1f}"
          f" {p99:>8.1f} {origin_requests / files:>9.2f} {fetches:>7} {per_player:>10.2f}"
          f" {failed:>7}", flush=True)
    return failed, per_player


class Client:
    """One player's kept-alive connection to a tier entry point."""

    def __init__(self, port, certs, token):
        context = ssl.create_default_context(cafile=str(certs / "ca.pem"))
        self.connection = http.client.HTTPSConnection("localhost", port, context=context,
                                                      timeout=60)
        self.auth = {"Authorization": "Basic " + token}

    def get(self, path, ranged=None):
        headers = {**self.auth, **({"Range": "bytes=" + ranged} if ranged else {})}
        try:
            self.connection.request("GET", path, headers=headers)
            reply = self.connection.getresponse()
            return reply.status, reply.read()
        except (http.client.HTTPException, OSError):
            self.connection.close()
            return None, b""


def fetch_all(port, certs, token, listed):
    """Every listed file, whole; how many came back other than 200."""
    client = Client(port, certs, token)
    return sum(client.get("/files/" + entry["path"])[0] != 200 for entry in listed)


def bytes_from_origin(origin, edge_port, release):
    """Body bytes the origin sent one edge (by the origin port it uses) for one release."""
    return sum(int(e[3]) for e in origin.edge_entries()
               if e[8] == str(edge_port) and e[4] == str(release) and e[1].startswith("/files/"))


class Tier:
    """An origin and one edge in front of it, the edge's port to the origin its own."""

    def __init__(self, game, certs, area, run, check_seconds=60):
        self.edge_origin_port = free_port()
        self.origin = AreaServer(free_port(), game.port, certs, area, run / "origin",
                                 edge_ports=[self.edge_origin_port], check_seconds=check_seconds,
                                 workers=True).start()
        self.edge = EdgeServer(free_port(), self.edge_origin_port, game.port, certs, run / "edge",
                               release_seconds=BOUND, check_seconds=check_seconds,
                               workers=True).start()

    def stop(self):
        self.edge.stop()
        self.origin.stop()


def publish(args, area, game, version):
    subprocess.run([args.publish, "--area", str(area), "--version", version, str(game)],
                   check=True, stdout=subprocess.DEVNULL)


def patch_day(args, goals, work, game_server, certs, token):
    """A large game through an edge, then a 10-file patch: the origin's bytes for the patch."""
    installed = [p for p in DEBIAN_GAMES if p.is_dir()]
    folder = work / "big-game"
    if installed:
        source = max(installed, key=lambda p: sum(f.stat().st_size for f in p.rglob("*")
                                                  if f.is_file()))
        subprocess.run(["cp", "-rLu", "--preserve=timestamps", f"{source}/.", str(folder)])
        name = source.name
    else:
        count = max(1, args.patch_game_mb // 2)
        make_game(folder, [(count, 2 * MiB)], seed=7)
        name = f"synthetic, {count} files of 2 MiB"
    area = work / "big-area"
    publish(args, area, folder, "1")
    listed = json.loads((area / "files" / "manifest.json").read_text())["files"]
    total = sum(e["size"] for e in listed)
    tier = Tier(game_server, certs, area, work / "run-patch")
    try:
        load()
        fetch_all(tier.edge.port, certs, token, listed)
        rng = random.Random(3)
        changed = rng.sample([e for e in listed if e["size"] > 0], 10)
        for entry in changed:
            target = folder / entry["path"]
            target.unlink()
            target.write_bytes(rng.randbytes(entry["size"]))
        publish(args, area, folder, "2")
        time.sleep(BOUND + 1.5)
        failed = fetch_all(tier.edge.port, certs, token, listed)
        tier.origin.settle()
        sent = bytes_from_origin(tier.origin, tier.edge_origin_port, 2)
        changed_bytes = sum(e["size"] for e in changed)
        lists = sum((area / "files" / n).stat().st_size for n in ("manifest.json", "manifest.json.gz"))
        ratio = sent / (changed_bytes + lists)
        print(f"{'patch day':<26} game {name}: {len(listed)} files, {total / MiB:.0f} MiB; 10 changed, "
              f"{changed_bytes / MiB:.1f} MiB + lists {lists / KiB:.0f} KiB; origin sent the edge "
              f"{sent / MiB:.1f} MiB ({ratio:.3f} times); {failed} failed", flush=True)
        goals.check("patch day: origin bytes per edge at most 1.05 times the changed bytes and "
                    "the lists", ratio <= 1.05 and failed == 0)
    finally:
        tier.stop()


def switch_under_load(args, goals, work, game_server, certs, tokens):
    """Players that fetch the list and then its files, each checked against the list, while the
    origin switches to a release that changes some files."""
    folder = work / "switch-game"
    make_game(folder, [(60, 200 * KiB), (6, 3 * MiB)], seed=11)
    area = work / "switch-area"
    publish(args, area, folder, "1")
    # path -> the digests that any release gives it
    versions = {entry["path"]: {entry["sha256"]} for entry in
                json.loads((area / "files" / "manifest.json").read_text())["files"]}
    tier = Tier(game_server, certs, area, work / "run-switch")
    seen = []  # (time, when its list was taken, path, "ok" | "mismatch" | "mixed")
    stop = threading.Event()

    def player(token):
        client = Client(tier.edge.port, certs, token)
        while not stop.is_set():
            status, body = client.get("/files/manifest.json")
            listed_at = time.monotonic()
            if status != 200:
                continue
            for entry in json.loads(body)["files"]:
                status, data = client.get("/files/" + entry["path"])
                if status != 200 or stop.is_set():
                    continue
                digest = hashlib.sha256(data).hexdigest()
                verdict = ("ok" if digest == entry["sha256"] else
                           "mismatch" if digest in versions[entry["path"]] else "mixed")
                seen.append((time.monotonic(), listed_at, entry["path"], verdict))
    try:
        load()
        with concurrent.futures.ThreadPoolExecutor(16) as pool:
            running = [pool.submit(player, token) for token in tokens[:16]]
            time.sleep(BOUND)
            rng = random.Random(5)
            for path in sorted(rng.sample(sorted(versions), 12)):
                target = folder / path
                data = rng.randbytes(target.stat().st_size)
                versions[path].add(hashlib.sha256(data).hexdigest())  # known before it is served
                target.unlink()
                target.write_bytes(data)
            publish(args, area, folder, "2")
            switched = time.monotonic()
            time.sleep(2 * BOUND + 5)
            stop.set()
            for done in running:
                done.result()
        mismatches = [(t - switched, listed - switched) for t, listed, _, v in seen
                      if v == "mismatch"]
        mixed = sum(v == "mixed" for *_, v in seen)
        latest = max((t for t, _ in mismatches), default=0.0)
        latest_list = max((listed for _, listed in mismatches), default=0.0)
        print(f"{'switch':<26} {len(seen)} files checked by 16 players; {len(mismatches)} "
              f"mismatches (the launcher retries them), the latest seen {latest:.1f} s after the "
              f"switch, from a list taken {latest_list:.1f} s after it; {mixed} files of mixed "
              f"or unknown bytes", flush=True)
        goals.check("switch: no file mixed releases", mixed == 0)
        goals.check(f"switch: no mismatch from a list taken later than the bound ({BOUND} s) "
                    "+ 1 s after it", latest_list <= BOUND + 1)
    finally:
        tier.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[1])
    parser.add_argument("--players", type=int, default=200)
    parser.add_argument("--seconds", type=int, default=10)
    parser.add_argument("--refresh-seconds", type=int, default=150)
    parser.add_argument("--outage-seconds", type=int, default=60)
    parser.add_argument("--patch-game-mb", type=int, default=500)
    built = [ROOT / "build" / b / "qz-publish.exe" for b in ("release", "native")]
    parser.add_argument("--publish", default=str(next((p for p in built if p.exists()), built[0])),
                        help="qz-publish (default: the release preset's build, else the native)")
    args = parser.parse_args()
    if not shutil.which("wrk"):
        sys.exit("wrk is missing: scripts/setup bench")
    work = pathlib.Path(tempfile.mkdtemp(prefix="launch-day-"))
    work.chmod(0o755)  # nginx's workers run as www-data, as Debian's nginx.conf says
    servers = []
    goals = Goals()
    try:
        certs = work / "certs"
        subprocess.run([sys.executable, str(ROOT / "tests/e2e/certs.py"), str(certs)], check=True,
                       stdout=subprocess.DEVNULL)
        game = start_server(certs)
        servers.append(game)
        tokens = []
        for n in range(args.players):
            game.add_account(f"player{n:04}", f"secret{n}", attested=True)
            tokens.append(base64.b64encode(f"player{n:04}:secret{n}".encode()).decode())
        (work / "accounts.txt").write_text("\n".join(tokens) + "\n")
        make_game(work / "game", GAME)
        publish(args, work / "area", work / "game", "1.0")
        lines, files = request_list(work / "area")
        (work / "requests.txt").write_text("\n".join(lines) + "\n")
        (work / "load.lua").write_text(WRK_SCRIPT)
        print(f"{files} files, {len(lines)} distinct requests, {args.players} players per entry "
              f"point, {args.seconds} s per short row, {os.cpu_count()} cores shared")
        print(f"{'':<26} {'req/s':>8} {'MiB/s':>8} {'p99 ms':>8} {'origin/f':>9} {'fills':>7}"
              f" {'chk/player':>10} {'failed':>7}")

        def checks():
            return len(game.requests_to("/api/files-auth"))
        minutes = -(-args.seconds // 60)

        for name, check_seconds in (("origin, check each time", 0), ("origin", 60)):
            port = free_port()
            origin = AreaServer(port, game.port, certs, work / "area", work / f"run-{port}",
                                check_seconds=check_seconds, workers=True).start()
            servers.append(origin)
            load()
            before = checks()
            summaries = run_wrk([port], args.players, args.seconds, work)
            origin.settle()
            _, per_player = row(name, summaries, len(origin.file_requests()), files, None,
                                checks() - before, args.players, minutes)
            if check_seconds:
                goals.check("origin: at most one check per player per started minute",
                            per_player <= 1.0)
            origin.stop()
            servers.remove(origin)

        for count in (1, 2):
            origin_ports = [free_port() for _ in range(count)]
            origin = AreaServer(free_port(), game.port, certs, work / "area",
                                work / f"run-origin-{count}", edge_ports=origin_ports,
                                workers=True).start()
            servers.append(origin)
            edges = []
            for n, origin_port in enumerate(origin_ports):
                edges.append(EdgeServer(free_port(), origin_port, game.port, certs,
                                        work / f"run-edge-{count}-{n}", release_seconds=BOUND,
                                        workers=True).start())
                servers.append(edges[-1])
            load()
            before = checks()
            summaries = run_wrk([edge.port for edge in edges], args.players, args.seconds, work)
            origin.settle()
            fills = [entry for entry in origin.edge_requests() if entry[1].startswith("/files/")]
            # (edge, file, release, slice): how often the origin was asked for it (the lists
            # go twice to each edge: compressed for players, plain for the digests).
            counted = collections.Counter((e[5], e[1], e[3], e[4]) for e in fills
                                          if not e[1].endswith("manifest.json"))
            most = max(counted.values())
            row(f"{count} edge(s)", summaries, len(fills), files, most, checks() - before,
                args.players, minutes)
            goals.check(f"{count} edge(s): each slice fetched once per edge", most == 1)
            for server in [*edges, origin]:
                server.stop()
                servers.remove(server)

        # Refresh, then the outage, on one warm edge.
        tier = Tier(game, certs, work / "area", work / "run-refresh")
        servers += [tier.edge, tier.origin]
        load()
        before = checks()
        asked = len(tier.origin.edge_entries())
        summaries = run_wrk([tier.edge.port], args.players, args.refresh_seconds, work)
        tier.origin.settle()
        started_minutes = -(-args.refresh_seconds // 60)
        _, per_account = row(f"refresh ({args.refresh_seconds} s)", summaries,
                             len(tier.origin.edge_entries()) - asked, files, None,
                             checks() - before, args.players, started_minutes)
        releases = sum(e[1] == "/release" for e in tier.origin.edge_entries()[asked:])
        per_bound = releases / (args.refresh_seconds / BOUND)
        print(f"{'':<26} checks per account per edge per started minute {per_account:.2f}; "
              f"/release {releases} times, {per_bound:.2f} per bound ({BOUND} s)", flush=True)
        goals.check("refresh: at most 1.0 check per account per edge per minute",
                    per_account <= 1.0)
        goals.check("refresh: at most 1.5 /release per edge per bound", per_bound <= 1.5)

        warm = Client(tier.edge.port, certs, tokens[0])
        for line in lines:  # every request's slices held, whatever wrk happened to ask
            path, ranged = line.split(" ")
            warm.get(path, None if ranged == "-" else ranged)
        tier.origin.stop()
        failed_before = tier.edge.errors().count("connect() failed")
        load()
        summaries = run_wrk([tier.edge.port], args.players, args.outage_seconds, work)
        tried = tier.edge.errors().count("connect() failed") - failed_before
        failed, _ = row(f"outage ({args.outage_seconds} s)", summaries, 0, files, None, 0,
                        args.players, 1)
        print(f"{'':<26} connections tried to the stopped origin: {tried}", flush=True)
        goals.check("outage: 0 errors for files the edge holds", failed == 0)
        goals.check("outage: at most 10 requests toward the origin per edge", tried <= 10)
        tier.stop()

        patch_day(args, goals, work, game, certs, tokens[0])
        switch_under_load(args, goals, work, game, certs, tokens)
        print(goals.summary())
    finally:
        for server in servers:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
