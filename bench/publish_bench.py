#!/usr/bin/env python3
"""Benchmarks of qz-publish against standard tools, each as a ratio measured in one run.

qz-publish is a release build (build/bench-publish, the public roots of res/ compiled in). The
game folders are made under build/bench-work and kept for later runs.

    bench/publish_bench.py [--only real|first|again] [--runs N]

Every figure is printed with the load average of the moment: the machine may be shared, and only
ratios within one run mean anything. The work folder's file system, its mount options and whether
it keeps a journal come first.

Targets (qz-publish / tool):
    real    the first publish of two real games' data, Debian's supertuxkart-data (about 5,300
            files, 700 MB) and wesnoth-1.16-data (about 16,000 files, 190 MB), fetched with
            apt-get download into build/bench-work and unpacked there / cp -r GAME COPY && sync -f
            COPY (the copy and its flush alone: hashing should hide inside the copy)   at most 1.0
    first   the same for 20,000 files, 2 GiB in all (100 files of 14 MiB, the rest of 1 to
            64 KiB)                                                                  at most 1.0;
            beside it: find GAME -type f -print0 | xargs -0 -P2 -n 500 openssl dgst -sha256.
            Beside both: cp -r followed by each copied file's and folder's own flush, through
            qz-publish's flush step (bench/flush_copy.cpp), against cp -r + sync -f: what
            flushing only one's own files costs over sync -f, which waits for the whole file
            system and which a publish must not use; and qz-publish against that copy
    again   a publish after 10 files changed, the oldest release removed, for 16,000 and 100,000
            files (one metadata pass, the changed files hashed, the lists written, the release
            linked) / find GAME -type f -printf '%s %T@\\n': how the ratio grows with the game;
            qz-publish's peak resident memory at 100,000 files under 100 MiB. Beside it, the walk
            plus the links a release of its own needs: cp -al of the served release and rm -rf of
            that copy (the oldest release's removal)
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


PUBLISH = BUILD / "qz-publish.exe"
FLUSH_COPY = BUILD / "bench" / "flush_copy.exe"


def build():
    run(["cmake", "-S", str(ROOT), "-B", str(BUILD), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"],
        stdout=subprocess.DEVNULL)
    run(["nice", "cmake", "--build", str(BUILD), "-j2", "--target", "qz-publish", "flush_copy"],
        stdout=subprocess.DEVNULL)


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
    return "load %.2f %.2f %.2f" % os.getloadavg()


def file_system(path):
    """The file system that holds path, its mount options and whether it keeps a journal: flushes
    cost very different amounts with and without one (without, each file's flush is its own data
    write, inode write and device cache flush)."""
    found = subprocess.run(["findmnt", "-n", "-o", "SOURCE,FSTYPE,OPTIONS", "--target", str(path)],
                           capture_output=True, text=True).stdout.split()
    if len(found) < 3:
        return "file system unknown"
    source, kind, options = found[:3]
    journal = "journal not checked"
    if kind in ("ext3", "ext4"):
        # A mounted ext3/ext4 journal shows as /proc/fs/jbd2/DEVICE-N.
        device = os.path.basename(source) + "-"
        jbd2 = pathlib.Path("/proc/fs/jbd2")
        kept = jbd2.is_dir() and any(p.name.startswith(device) for p in jbd2.iterdir())
        journal = "with a journal" if kept else "no journal"
    return f"file system {source} {kind} ({options}), {journal}"


def report(name, ours, theirs, target, tool="tool"):
    ratio = ours / theirs
    verdict = "ok" if target is None or ratio <= target else "MISSED"
    goal = f"(target <= {target})" if target is not None else ""
    print(f"{name:6} qz-publish {ours:8.3f} s   {tool} {theirs:8.3f} s   ratio {ratio:5.2f}"
          f"   {goal}  {verdict}   {load()}", flush=True)
    return verdict == "ok"


REAL_GAMES = ["supertuxkart-data", "wesnoth-1.16-data"]


def fetch_real_game(package):
    """The package's files under WORK/real/PACKAGE, fetched and unpacked once."""
    folder = WORK / "real" / package
    done = folder.with_name(package + ".done")
    if not done.exists():
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        run(["apt-get", "download", package], cwd=folder.parent, stdout=subprocess.DEVNULL)
        deb = next(folder.parent.glob(package + "_*.deb"))
        run(["dpkg-deb", "-x", str(deb), str(folder)])
        deb.unlink()
        # Links into other packages (shared fonts) are no game files: qz-publish refuses links.
        for path in list(folder.rglob("*")):
            if path.is_symlink():
                path.unlink()
        done.touch()
    return folder


def first_publish_against_copy(name, game, runs):
    """Medians of the seconds of a first publish of the game folder, of cp -r + sync -f of it, and
    of cp -r followed by the flush of each copied file and folder on its own (qz-publish's flush
    step, which unlike sync -f waits for no other program's writes)."""
    area, copy = WORK / f"{name}-area", WORK / f"{name}-copy"
    copies = {"sync": f"cp -r {game} {copy} && sync -f {copy}",
              "each": f"cp -r {game} {copy} && {FLUSH_COPY} {copy}"}
    ours, copied = [], {kind: [] for kind in copies}
    timed(["find", str(game), "-type", "f", "-exec", "cat", "{}", "+"])  # into the page cache
    for _ in range(runs):
        for kind, command in copies.items():
            TRASH.set_aside(copy)
            copied[kind].append(timed(command, shell=True)[0])
        TRASH.set_aside(area)
        ours.append(timed([str(PUBLISH), "--area", str(area), "--version", "1", str(game)])[0])
    TRASH.empty()
    shutil.rmtree(area, ignore_errors=True)
    shutil.rmtree(copy, ignore_errors=True)
    return statistics.median(ours), {kind: statistics.median(t) for kind, t in copied.items()}


def report_first(name, ours, copied):
    """The target against cp -r + sync -f, and beside it what flushing each file costs: the copy
    with each file's own flush against cp -r + sync -f (the least a publish that flushes only its
    own files pays), and qz-publish against that copy (the hashing and lists hidden in the copy)."""
    met = report(name, ours, copied["sync"], 1.0, "cp -r + sync")
    each = copied["each"] / copied["sync"]
    print(f"{name:6} cp -r + each file's flush {copied['each']:8.3f} s   cp -r + sync "
          f"{copied['sync']:8.3f} s   ratio {each:5.2f}   {load()}", flush=True)
    report(name, ours, copied["each"], None, "cp -r + each flush")
    return met


def bench_real(runs):
    met = True
    for package in REAL_GAMES:
        game = fetch_real_game(package)
        files = [p for p in game.rglob("*") if p.is_file() and not p.is_symlink()]
        size = sum(p.stat().st_size for p in files)
        print(f"real   {package}: {len(files)} files, {size / 1e6:.0f} MB", flush=True)
        met = report_first("real", *first_publish_against_copy("real", game, runs)) and met
    return met


def bench_first(runs):
    game = WORK / "first-game"
    rng = random.Random(2)
    sizes = [14 * MiB] * 100 + [rng.randint(1024, 64 * 1024) for _ in range(19_900)]
    make_game(game, sizes)
    hashing = f"find {game} -type f -print0 | xargs -0 -P2 -n 500 openssl dgst -sha256"
    hashed = statistics.median(timed(hashing, shell=True)[0] for _ in range(runs))
    print(f"first  {len(sizes)} files, {sum(sizes) / MiB / 1024:.2f} GiB", flush=True)
    ours, copied = first_publish_against_copy("first", game, runs)
    met = report_first("first", ours, copied)
    report("first", ours, hashed, None, "sha256 of all")
    return met


def bench_again(runs):
    met = True
    for count in (16_000, 100_000):
        game = WORK / f"again-game-{count}"
        make_game(game, [random.Random(i).randint(100, 2000) for i in range(count)])
        area, linked = WORK / "again-area", WORK / "again-linked"
        shutil.rmtree(area, ignore_errors=True)
        _, peak = timed([str(PUBLISH), "--area", str(area), "--version", "0", str(game)])
        walk = f"find {game} -type f -printf '%s %T@\\n'"
        # What a release of its own costs beside the walk when every unchanged file is a hard
        # link to the served release's, and the oldest release goes: a linked copy made and one
        # removed.
        links = f"cp -al {area}/files/ {linked} && rm -rf {linked}"
        ours, theirs, linking = [], [], []
        for round in range(runs):
            for i in range(10):
                path = game / f"d{i * 7 % 100:02}" / f"f{i * 7:06}.bin"
                path.write_bytes(f"round {round} {i}\n".encode() * 50)
            theirs.append(timed(walk, shell=True)[0])
            linking.append(timed(links, shell=True)[0])
            ours.append(timed([str(PUBLISH), "--area", str(area), "--keep", "1", "--version",
                               str(round + 1), str(game)])[0])
        shutil.rmtree(area, ignore_errors=True)
        print(f"again  {count} files, 10 changed each time", flush=True)
        report("again", statistics.median(ours), statistics.median(theirs), None, "find")
        report("again", statistics.median(ours),
               statistics.median(theirs) + statistics.median(linking), None, "find+cp -al+rm -rf")
        if count == 100_000:
            ok = peak < 100 * MiB
            print(f"       qz-publish peak resident memory, first publish of {count} files "
                  f"{peak / MiB:.1f} MiB   (target < 100)  {'ok' if ok else 'MISSED'}   {load()}",
                  flush=True)
            met = met and ok
    return met


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--only", action="append", choices=["real", "first", "again"])
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    run([str(ROOT / "scripts" / "setup"), "native", "bench"])
    WORK.mkdir(parents=True, exist_ok=True)
    print(f"work folder {WORK}: {file_system(WORK)}", flush=True)
    build()
    results = []
    benches = {"real": bench_real, "first": bench_first, "again": bench_again}
    for name in args.only or list(benches):
        results.append(benches[name](args.runs))
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
