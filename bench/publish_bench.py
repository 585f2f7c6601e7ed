#!/usr/bin/env python3
"""Benchmarks of qz-publish against standard tools, each as a ratio measured in one run.

qz-publish is a release build (build/bench-publish, the public roots of res/ compiled in). The
game folders are made under build/bench-work and kept for later runs.

    bench/publish_bench.py [--only first|again] [--runs N]

Targets (qz-publish / tool):
    first   the first publish of 20,000 files, 2 GiB in all (100 files of 14 MiB, the rest of
            1 to 64 KiB) / find GAME -type f -print0 | xargs -0 -P2 -n 500 openssl dgst -sha256
            at most 1.0; qz-publish's peak resident memory under 100 MiB. Beside it, the
            copy that a release of its own needs: cp -r GAME COPY && sync -f COPY
    again   a publish after 10 of 100,000 files changed (one metadata pass, the changed files
            hashed, the lists written, the release linked) / find GAME -type f -printf
            '%s %T@\\n'                                                       at most 2.0. Beside
            it, the walk plus the links a release of its own needs: cp -al of the served release
            and rm -rf of that copy (the oldest release's removal)
"""
import argparse
import os
import pathlib
import random
import shutil
import statistics
import subprocess
import sys
import time

from trash import Trash

ROOT = pathlib.Path(__file__).resolve().parents[1]
WORK = ROOT / "build" / "bench-work" / "publish"
TRASH = Trash(WORK / "trash")
BUILD = ROOT / "build" / "bench-publish"
MiB = 1 << 20


def run(command, **options):
    return subprocess.run(command, check=True, **options)


def timed(command, shell=False):
    """Wall seconds and peak resident bytes of one command (through /usr/bin/time)."""
    peak_file = WORK / "peak.txt"
    if shell:
        command = ["sh", "-c", command]
    started = time.monotonic()
    run(["/usr/bin/time", "-f", "%M", "-o", str(peak_file), *command], stdout=subprocess.DEVNULL)
    took = time.monotonic() - started
    return took, int(peak_file.read_text().split()[-1]) * 1024


def build():
    run(["cmake", "-S", str(ROOT), "-B", str(BUILD), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"],
        stdout=subprocess.DEVNULL)
    run(["nice", "cmake", "--build", str(BUILD), "-j2", "--target", "qz-publish"],
        stdout=subprocess.DEVNULL)
    return BUILD / "qz-publish.exe"


def make_game(folder, sizes):
    """Files of the given sizes under 100 folders, from one block of random bytes (each file
    starts with its own number, so no two are alike)."""
    done = folder.with_name(folder.name + ".done")
    if done.exists():
        return
    shutil.rmtree(folder, ignore_errors=True)
    block = random.Random(1).randbytes(16 * MiB)
    for i, size in enumerate(sizes):
        path = folder / f"d{i % 100:02}" / f"f{i:06}.bin"
        path.parent.mkdir(parents=True, exist_ok=True)
        head = f"{i}\n".encode()
        start = (i * 7919) % (len(block) - size) if size < len(block) else 0
        path.write_bytes(head + block[start:start + max(0, size - len(head))])
    done.touch()


def load():
    return os.getloadavg()[0]


def report(name, ours, theirs, target, tool="tool"):
    ratio = ours / theirs
    verdict = "ok" if ratio <= target else "MISSED"
    print(f"{name:6} qz-publish {ours:8.3f} s   {tool} {theirs:8.3f} s   ratio {ratio:5.2f}"
          f"   (target <= {target})  {verdict}", flush=True)
    return ratio <= target


def bench_first(publish, runs):
    game = WORK / "first-game"
    rng = random.Random(2)
    sizes = [14 * MiB] * 100 + [rng.randint(1024, 64 * 1024) for _ in range(19_900)]
    make_game(game, sizes)
    area, copy = WORK / "first-area", WORK / "first-copy"
    hashing = f"find {game} -type f -print0 | xargs -0 -P2 -n 500 openssl dgst -sha256"
    # What a release that holds its own bytes must do beside hashing: copy them and flush them.
    durable_copy = f"cp -r {game} {copy} && sync -f {copy}"
    ours, theirs, copied, peaks = [], [], [], []
    timed(hashing, shell=True)  # the files into the page cache for all
    for _ in range(runs):
        theirs.append(timed(hashing, shell=True)[0])
        TRASH.set_aside(copy)
        copied.append(timed(durable_copy, shell=True)[0])
        TRASH.set_aside(area)
        took, peak = timed([str(publish), "--area", str(area), "--version", "1", str(game)])
        ours.append(took)
        peaks.append(peak)
    TRASH.empty()
    shutil.rmtree(area, ignore_errors=True)
    shutil.rmtree(copy, ignore_errors=True)
    print(f"first  {len(sizes)} files, {sum(sizes) / MiB / 1024:.2f} GiB, load {load()}", flush=True)
    met = report("first", statistics.median(ours), statistics.median(theirs), 1.0)
    report("first", statistics.median(ours), statistics.median(copied), 1.0, "cp -r + sync")
    peak = max(peaks)
    print(f"       qz-publish peak resident memory {peak / MiB:.1f} MiB   (target < 100)  "
          f"{'ok' if peak < 100 * MiB else 'MISSED'}", flush=True)
    return met and peak < 100 * MiB


def bench_again(publish, runs):
    game = WORK / "again-game"
    make_game(game, [random.Random(i).randint(100, 2000) for i in range(100_000)])
    area, linked = WORK / "again-area", WORK / "again-linked"
    shutil.rmtree(area, ignore_errors=True)
    run([str(publish), "--area", str(area), "--version", "0", str(game)], stdout=subprocess.DEVNULL)
    walk = f"find {game} -type f -printf '%s %T@\\n'"
    # What a release of its own costs beside the walk when every unchanged file is a hard link to
    # the served release's, and the oldest release goes: a linked copy made and one removed.
    links = f"cp -al {area}/files/ {linked} && rm -rf {linked}"
    ours, theirs, linking = [], [], []
    for round in range(runs):
        for i in range(10):
            path = game / f"d{i * 7 % 100:02}" / f"f{i * 7:06}.bin"
            path.write_bytes(f"round {round} {i}\n".encode() * 50)
        theirs.append(timed(walk, shell=True)[0])
        linking.append(timed(links, shell=True)[0])
        ours.append(timed([str(publish), "--area", str(area), "--version", str(round + 1),
                           str(game)])[0])
    print(f"again  100000 files, 10 changed each time, load {load()}", flush=True)
    met = report("again", statistics.median(ours), statistics.median(theirs), 2.0)
    report("again", statistics.median(ours), statistics.median(theirs) + statistics.median(linking),
           1.0, "find + cp -al + rm -rf")
    return met


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--only", action="append", choices=["first", "again"])
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    run([str(ROOT / "scripts" / "setup"), "native", "bench"])
    WORK.mkdir(parents=True, exist_ok=True)
    publish = build()
    results = []
    for name in args.only or ["first", "again"]:
        results.append({"first": bench_first, "again": bench_again}[name](publish, args.runs))
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
