#!/usr/bin/env python3
"""Soak test: the update step killed (SIGKILL) at random moments, many times, against nginx with
a rate limit so that the moments fall anywhere in a run: during downloads, resumed hashing,
installs and state writes. The server flips between two versions of the same files whenever a
run completes. After every kill:

- every file at its final name is one of its two verified versions, never a mix or a fragment;
- every ".part" file is the beginning of the version being fetched;
- every record in state.json that the file on disk still matches (size and time) names the
  digest of that file's content, so that no file is ever trusted wrongly;
- state.json, once there, always reads as a whole: a kill never costs the records of the files
  it did not touch.

    bench/kill_soak.py [--kills N] [--seed S] [--rate 8m]
"""
import argparse
import hashlib
import json
import random
import shutil
import signal
import subprocess
import sys
import time

import update_bench as bench

PATHS = ["a.bin", "data/b.bin", "data/deep/c.bin", "d.bin", "Vantorra.dat"]


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def make_versions(rng):
    sizes = lambda: [rng.randrange(1, 6 << 20) for _ in PATHS]
    return [dict(zip(PATHS, (rng.randbytes(size) for size in sizes()))) for _ in range(2)]


def serve(version):
    for path, data in version.items():
        place = bench.files_dir() / path
        place.parent.mkdir(parents=True, exist_ok=True)
        place.write_bytes(data)
    bench.publish("v-" + sha256(b"".join(version.values()))[:8], PATHS)


def check(install, versions, target):
    verified = {path: {sha256(v[path]) for v in versions} for path in PATHS}
    for path in PATHS:
        place = install / path
        if place.exists():
            assert sha256(place.read_bytes()) in verified[path], f"{path} is a fragment or a mix"
        part = install / (path + ".part")
        if part.exists():
            assert target[path].startswith(part.read_bytes()), f"{path}.part is not a beginning"
    state = install / "state.json"
    if not state.exists() or state.stat().st_size == 0:
        return  # killed before the first record: no records before, none after
    try:
        records = json.loads(state.read_bytes())["files"]
    except (ValueError, KeyError, TypeError):
        raise AssertionError("state.json unreadable: every file would be fetched again")
    for path, record in records.items():
        stat = (install / path).stat() if (install / path).exists() else None
        if stat and stat.st_size == record["size"] and int(stat.st_mtime) == record["modified"]:
            assert sha256((install / path).read_bytes()) == record["sha256"], f"{path} trusted wrongly"


def left_to_fetch(install, target):
    left = 0
    for path, data in target.items():
        place, part = install / path, install / (path + ".part")
        if place.exists() and place.stat().st_size == len(data) and place.read_bytes() == data:
            continue
        left += len(data) - (part.stat().st_size if part.exists() else 0)
    return left


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kills", type=int, default=200)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--rate", default="8m")
    args = parser.parse_args()
    subprocess.run([str(bench.ROOT / "scripts/setup"), "native", "bench"], check=True)
    driver, _ = bench.build()
    rng = random.Random(args.seed)
    versions = make_versions(rng)
    target = 0
    install = bench.fresh(bench.WORK / "install-soak")
    bench.fresh(bench.files_dir())
    serve(versions[target])
    bytes_per_second = int(args.rate[:-1]) << 20
    completed = 0
    with bench.Nginx(limit_rate=args.rate):
        # What a run costs besides its download (start, TLS, list, installs, flushes, state), on
        # this machine now: a whole first install less its download time.
        started = time.monotonic()
        subprocess.run([str(driver), str(install)], stdout=subprocess.DEVNULL, check=True)
        download = sum(len(data) for data in versions[target].values()) / bytes_per_second
        fixed = max(0.2, time.monotonic() - started - download)
        target = 1
        serve(versions[target])
        for kill in range(args.kills):
            process = subprocess.Popen([str(driver), str(install)], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            # A moment within what is left to do, so that most kills fall inside a run and some
            # after it: with nothing left to fetch, a kill can still fall in the installs.
            left = left_to_fetch(install, versions[target]) / bytes_per_second
            time.sleep(rng.uniform(0, 2 * fixed + left))
            process.kill()
            code = process.wait()
            assert code in (0, -signal.SIGKILL), f"the update failed on its own ({code})"
            check(install, versions, versions[target])
            if code == 0:  # the run ended by itself: everything is in place; fetch the other
                completed += 1
                assert all((install / p).read_bytes() == versions[target][p] for p in PATHS)
                target = 1 - target
                serve(versions[target])
            print(f"\rkill {kill + 1}/{args.kills}: {completed} runs completed", end="", flush=True)
        assert subprocess.run([str(driver), str(install)], stdout=subprocess.DEVNULL).returncode == 0
        assert all((install / p).read_bytes() == versions[target][p] for p in PATHS)
    print(f"\n{args.kills} kills: every file old or new and verified, no .part but a beginning, "
          f"no record trusted wrongly, state.json always readable; {completed} runs completed "
          f"(a run's cost besides its download: {fixed:.2f} s)")
    bench.TRASH.empty()
    shutil.rmtree(bench.WORK, ignore_errors=True)


if __name__ == "__main__":
    main()
