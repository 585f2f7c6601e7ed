#!/usr/bin/env python3
"""Benchmark: compressing a 300 MiB minidump for a crash report.

1. An incompressible dump: the launcher's peak resident memory stays under 32 MiB, and it stops
   reading soon after its gzip output passes 8 MiB (it must not read the whole dump).
2. A compressible dump: the launcher compresses it at least as fast as `gzip -9 -c FILE >
   /dev/null` on the same file (ratio of wall times, best of three, at most 1.1).

Runs the crash_payload test program of a build (QZ_BUILD, default build/release: make it with
`cmake --preset release && cmake --build --preset release`). Prints the figures and one verdict
line per target; exits 1 when a target is missed.
"""
import os
import pathlib
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
BUILD = pathlib.Path(os.environ.get("QZ_BUILD", ROOT / "build" / "release"))
TOOL = BUILD / "test-programs" / "crash_payload.exe"
MIB = 1024 * 1024
DUMP_SIZE = 300 * MIB
PEAK_RSS_LIMIT = 32 * MIB
GZIP_LIMIT = 8 * MIB
READ_SLACK = 2 * MIB  # "soon after": the piece that passed the limit and what zlib held back
SPEED_RATIO_LIMIT = 1.1
ROUNDS = 3


def write_incompressible(path):
    with open(path, "wb") as f:
        for _ in range(DUMP_SIZE // MIB):
            f.write(os.urandom(MIB))


def write_compressible(path):
    """Memory-like pages: mostly zeros, pointers from a small set, some text, a little noise."""
    pointers = [(0x7FF6_1000_0000 + 0x1000 * i).to_bytes(8, "little") for i in range(64)]
    pages = []
    for p in range(64):
        page = bytearray(4096)
        for at in range(0, 4096, 64):
            page[at:at + 8] = pointers[(p * 7 + at // 64) % 64]
        page[1024:1024 + 40] = b"C:\\game\\client\\corvale-mw2.exe\0\0\0\0\0\0\0\0\0"
        page[2048:2056] = os.urandom(8)
        pages.append(bytes(page))
    block = b"".join(pages)
    with open(path, "wb") as f:
        for _ in range(DUMP_SIZE // len(block)):
            f.write(block)


def run(command, stdout=subprocess.PIPE):
    """Runs a command; gives (wall seconds, peak RSS bytes, stdout text)."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=stdout)
    output = process.stdout.read() if stdout == subprocess.PIPE else b""
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{command[0]} failed")
    return wall, usage.ru_maxrss * 1024, output.decode()


def payload(dump):
    wall, rss, output = run([str(TOOL), "1", "-", str(dump)])
    fields = dict(line.split(" ", 1) for line in output.splitlines())
    return wall, rss, fields


def main():
    if not TOOL.exists():
        sys.exit(f"no {TOOL}: build the release preset first (or set QZ_BUILD)")
    failed = False
    with tempfile.TemporaryDirectory(dir=BUILD) as folder:
        dump = pathlib.Path(folder) / "crash-1.dmp"

        write_incompressible(dump)
        wall, rss, fields = payload(dump)
        read = int(fields.get("read_bytes", "0"))
        print(f"incompressible 300 MiB: {wall:.2f} s, peak RSS {rss / MIB:.1f} MiB, "
              f"read {read / MIB:.1f} MiB, dump_gz {fields.get('dump_gz', 'present')}")
        memory_ok = rss < PEAK_RSS_LIMIT
        stop_ok = fields.get("dump_gz") == "none" and read < GZIP_LIMIT + READ_SLACK
        print(f"{'PASS' if memory_ok else 'FAIL'} peak RSS {rss / MIB:.1f} MiB < 32 MiB")
        print(f"{'PASS' if stop_ok else 'FAIL'} stopped after reading {read / MIB:.1f} MiB "
              f"(limit 8 MiB of output + {READ_SLACK // MIB} MiB)")
        failed |= not (memory_ok and stop_ok)

        write_compressible(dump)
        ours, theirs = [], []
        for _ in range(ROUNDS):
            wall, _, fields = payload(dump)
            ours.append(wall)
            with open(os.devnull, "wb") as null:
                theirs.append(run(["gzip", "-9", "-c", str(dump)], stdout=null)[0])
        gz_mib = int(fields.get("dump_gz_bytes", "0")) * 3 / 4 / MIB
        ratio = min(ours) / min(theirs)
        print(f"compressible 300 MiB: launcher {min(ours):.2f} s, gzip -9 {min(theirs):.2f} s, "
              f"gzip size {gz_mib:.2f} MiB (best of {ROUNDS})")
        speed_ok = ratio <= SPEED_RATIO_LIMIT and "dump_gz_bytes" in fields
        print(f"{'PASS' if speed_ok else 'FAIL'} speed ratio {ratio:.3f} <= {SPEED_RATIO_LIMIT}")
        failed |= not speed_ok
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
