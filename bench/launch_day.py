#!/usr/bin/env python3
"""Launch day: the file area under the load of many players, served by nginx as README's operators'
section sets it up, measured with wrk (Debian's `wrk`) on loopback, every figure from one run.

    bench/launch_day.py [--players 200] [--seconds 10] [--publish build/native/qz-publish.exe]

Each simulated player is an account of the bundled game server; the load is wrk with --players
connections per tier entry point, each request the next of a real file list's requests (the whole
file for files up to 64 KiB, 256 KiB Range requests through the larger ones) under the next
player's Authorization. Rows:

    origin, check each time   the origin alone with the configuration before the check was kept
                              (the reference)
    origin                    the origin alone, the check kept 60 s
    1, 2, 4 edges             that many edges in front of the origin, each with its own wrk and
                              --players players, every edge's cache empty at the start

Columns: requests and MiB per second (all entry points together), the 99th percentile of wrk's
latency (time to the whole answer, at most 256 KiB: an upper bound of the time to the first byte),
the requests that reached the origin per file of the list and the most times one edge fetched one
slice of one release (goal: 1), and the checks that reached the game server per player in the row
(goal: at most one per edge, or per origin without edges, for each started minute). The machine is shared: the load average is printed before
each row.
"""
import argparse
import base64
import collections
import json
import os
import pathlib
import random
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from area_server import AreaServer, EdgeServer, free_port  # noqa: E402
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


def make_game(folder):
    rng = random.Random(1)
    for group, (count, size) in enumerate(GAME):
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


def row(name, summaries, origin_requests, files, most_fetches, checks, players):
    requests = sum(s["requests"] for s in summaries)
    took = max(s["seconds"] for s in summaries)
    p99 = max(s["p99_us"] for s in summaries) / 1000
    failed = sum(s["failed"] for s in summaries)
    per_player = checks / (players * len(summaries))
    fetches = "-" if most_fetches is None else str(most_fetches)
    print(f"{name:<26} {requests / took:>8.0f} {sum(s['bytes'] for s in summaries) / took / MiB:>8.1f}"
          f" {p99:>8.1f} {origin_requests / files:>9.2f} {fetches:>7} {per_player:>9.2f}"
          f" {failed:>7}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--players", type=int, default=200)
    parser.add_argument("--seconds", type=int, default=10)
    parser.add_argument("--publish", default=str(ROOT / "build" / "native" / "qz-publish.exe"))
    args = parser.parse_args()
    if not shutil.which("wrk"):
        sys.exit("wrk is missing: scripts/setup bench")
    work = pathlib.Path(tempfile.mkdtemp(prefix="launch-day-"))
    servers = []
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
        make_game(work / "game")
        subprocess.run([args.publish, "--area", str(work / "area"), "--version", "1.0",
                        str(work / "game")], check=True, stdout=subprocess.DEVNULL)
        lines, files = request_list(work / "area")
        (work / "requests.txt").write_text("\n".join(lines) + "\n")
        (work / "load.lua").write_text(WRK_SCRIPT)
        print(f"{files} files, {len(lines)} distinct requests, {args.players} players per entry "
              f"point, {args.seconds} s per row, 2 cores shared")
        print(f"{'':<26} {'req/s':>8} {'MiB/s':>8} {'p99 ms':>8} {'origin/f':>9} {'fills':>7}"
              f" {'chk/player':>10} {'failed':>7}")

        def checks():
            return len(game.requests_to("/api/files-auth"))

        for name, check_seconds in (("origin, check each time", 0), ("origin", 60)):
            port = free_port()
            origin = AreaServer(port, game.port, certs, work / "area", work / f"run-{port}",
                                check_seconds=check_seconds).start()
            servers.append(origin)
            print(f"  load {os.getloadavg()[0]:.1f}", flush=True)
            before = checks()
            summaries = run_wrk([port], args.players, args.seconds, work)
            origin.settle()
            row(name, summaries, len(origin.file_requests()), files, None, checks() - before,
                args.players)
            origin.stop()
            servers.remove(origin)

        for count in (1, 2, 4):
            origin_ports = [free_port() for _ in range(count)]
            origin = AreaServer(free_port(), game.port, certs, work / "area",
                                work / f"run-origin-{count}", edge_ports=origin_ports).start()
            servers.append(origin)
            edges = []
            for n, origin_port in enumerate(origin_ports):
                edges.append(EdgeServer(free_port(), origin_port, game.port, certs,
                                        work / f"run-edge-{count}-{n}").start())
                servers.append(edges[-1])
            print(f"  load {os.getloadavg()[0]:.1f}", flush=True)
            before = checks()
            summaries = run_wrk([edge.port for edge in edges], args.players, args.seconds, work)
            origin.settle()
            fills = [entry for entry in origin.edge_requests() if entry[1].startswith("/files/")]
            # (edge, file, release, slice): how often the origin was asked for it.
            counted = collections.Counter((e[5], e[1], e[3], e[4]) for e in fills)
            row(f"{count} edge(s)", summaries, len(fills), files, max(counted.values()),
                checks() - before, args.players)
            for server in [*edges, origin]:
                server.stop()
                servers.remove(server)
    finally:
        for server in servers:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
