#!/usr/bin/env python3
"""Benchmarks of the update step against standard tools, each as a ratio measured in one run.

A real server: nginx (Debian's nginx-light), started here on a loopback port with TLS and the file
area as static files, stopped at the end. The launcher's update step runs through the
update_driver program of a release build made for that server.

    bench/update_bench.py [--only NAME ...] [--runs N] [--keep] [--first-files N]
                          [--driver PATH]

Targets (launcher / tool), each reported with the load average of the machine:
    big       1 GiB downloaded, verified and installed / curl -o + openssl sha256 (reported),
              and the same followed by `sync -d` of the file, which the launcher's flush before
              the install matches                                            at most 1.0;
              the launcher's peak resident memory under 16 MiB
    plan      planning 100,000 up-to-date files / find -printf '%s %T@\\n'     at most 1.5
    read      reading a 100,000-entry file list / python3 json.load         at most 1.0
    small     2,000 files of 4 KiB / curl with a full TLS handshake each (reported), and the
              same followed by `sync -d` of each file                        at most 1.1
    first     the same with --first-files files (20,000 by default)            at most 1.1;
              bytes written to state.json in a traced first install / bytes
              downloaded                                                     at most 0.25
    update    an update in which every file changed, of 2,000 and of --first-files files, and
              one in which 1% of 100,000 changed: seconds per changed file (the run less an
              up-to-date run of the same install) and bytes written to state.json per changed
              file (from strace); seconds per file / those at 2,000         at most 1.1
    before    1,000 new files whose paths sort before 100,000 installed ones: bytes written
              to state.json in the run (from strace) / its final size          at most 3
    start     the whole up-to-date start of 100,000 files, the launcher from its start to
              "Up to date" with a stored login / curl of the file list (asking for gzip and
              trusting the launcher's roots, as the launcher does) + find -printf
                                                                             at most 1.2;
              the launcher's peak resident memory under 48 MiB
    keyed     the same with a launcher built with the test list keys (build/release-keyed),
              the list signed by the test key / curl + find                 at most 1.2
    bloat     a gzip'd file list that inflates to 1 GB of blank space around a valid list:
              the launcher finds its file; peak resident memory under 64 MiB
    state     records of 100,000 files installed in path order: the time per record of the
              last 2,000 / of the first 2,000                               at most 1.1;
              the end-of-run checkpoint of state.json (the whole text written, flushed and
              renamed) after those 100,000 records and after an update of 1% of them (reported)
    wine      the Windows build's 1 GiB download under Wine / curl's tool built for Windows
              on the same libcurl and OpenSSL, under Wine (curl -o, no digest)  at most 1.2;
              the native build's time is shown beside them (not in the default set: it
              cross-builds, and needs scripts/build-win-deps and Wine)
    listing   under Wine, the Windows build's metadata of 100,000 files for planning: one
              query per file / one listing per folder (not in the default set, as wine);
              no target, the ratio is reported
"""
import argparse
import base64
import functools
import hashlib
import json
import os
import pathlib
import re
import shutil
import statistics
import subprocess
import sys
import time
import zlib

import windows_curl
from trash import Trash

ROOT = pathlib.Path(__file__).resolve().parents[1]
WORK = ROOT / "build" / "bench-work"
TRASH = Trash(WORK / "trash")
CERTS = ROOT / "build" / "e2e-certs"
RELEASE = ROOT / "build" / "release"
WINDOWS = ROOT / "build" / "bench-windows"
WINE_ENV = dict(os.environ, WINEPREFIX=str(ROOT / "build" / "bench-wineprefix"), WINEDEBUG="-all")
PORT = int(os.environ.get("QZ_TEST_PORT", "47443"))
URL = f"https://localhost:{PORT}"
MiB = 1 << 20


def run(command, **options):
    return subprocess.run(command, check=True, **options)


def timed(command, **options):
    """Wall seconds and peak resident bytes of one process. The peak comes from /usr/bin/time:
    a child forked from this process would count this process's memory as its own."""
    peak_file = WORK / "peak.txt"
    peak_file.parent.mkdir(parents=True, exist_ok=True)
    started = time.monotonic()
    process = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", str(peak_file), *command],
                               **options)
    process.wait()
    took = time.monotonic() - started
    if process.returncode != 0:
        raise SystemExit(f"{command[0]} failed with exit code {process.returncode}")
    return took, int(peak_file.read_text().split()[-1]) * 1024


@functools.cache
def bench_roots():
    """The public roots of res/ with the test CA added, so that a build trusts the local
    server. The CA is made once and then kept: every build of the run, and a build made earlier
    (--driver), trusts the same server."""
    if not (CERTS / "ca.pem").exists():
        run([sys.executable, str(ROOT / "tests/e2e/certs.py"), str(CERTS)],
            stdout=subprocess.DEVNULL)
    roots = ROOT / "build" / "bench-roots.pem"
    public = (ROOT / "res" / "root-certs.pem").read_text()
    bundle = public.rstrip("\n") + "\n" + (CERTS / "ca.pem").read_text()
    if not roots.exists() or roots.read_text() != bundle:  # unchanged: nothing to rebuild
        roots.write_text(bundle)
    return roots


def build():
    """A release build as players get it, with the roots of bench_roots compiled in."""
    roots = bench_roots()
    run(["cmake", "--preset", "release", f"-DQZ_SERVER_BASE_URL={URL}",
         f"-DQZ_ROOT_CERTS={roots}"], stdout=subprocess.DEVNULL)
    run(["nice", "cmake", "--build", "--preset", "release", "-j2", "--target", "update_driver",
         "update_timer"], stdout=subprocess.DEVNULL)
    return RELEASE / "test-programs" / "update_driver.exe", RELEASE / "bench" / "update_timer.exe"


def keyed_launcher_program():
    """The release launcher built with the test list keys: it takes only lists they signed."""
    keyed = ROOT / "build" / "release-keyed"
    run(["cmake", "-S", str(ROOT), "-B", str(keyed), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
         f"-DQZ_SERVER_BASE_URL={URL}", f"-DQZ_ROOT_CERTS={bench_roots()}",
         f"-DQZ_LIST_KEYS={CERTS / 'list-keys.pem'}"], stdout=subprocess.DEVNULL)
    run(["nice", "cmake", "--build", str(keyed), "-j2", "--target", "launcher"],
        stdout=subprocess.DEVNULL)
    return keyed / "Vantorra.exe"


def signed(listed, serial=1):
    """The game list signed by the test list key in the signed form the launcher checks."""
    def counted(text):
        data = text.encode()
        return b"%d:%s" % (len(data), data)
    parts = [b"qz signed file list 1\nkind game\nversion %s\nserial %d\nfiles %d\n"
             % (counted(listed["version"]), serial, len(listed["files"]))]
    parts += [b"%s %d %s\n" % (counted(e["path"]), e["size"], counted(e["sha256"]))
              for e in listed["files"]]
    key = CERTS / "list-key.pem"
    digest = WORK / "signed-list.sha256"
    digest.write_bytes(hashlib.sha256(b"".join(parts)).digest())
    value = subprocess.run(["openssl", "pkeyutl", "-sign", "-inkey", str(key), "-rawin", "-in",
                            str(digest)], capture_output=True, check=True).stdout
    der = subprocess.run(["openssl", "pkey", "-in", str(key), "-pubout", "-outform", "DER"],
                         capture_output=True, check=True).stdout
    return {**listed, "signature": {"key_id": hashlib.sha256(der).hexdigest(), "serial": serial,
                                    "value": base64.b64encode(value).decode()}}


def launcher_program():
    run(["nice", "cmake", "--build", "--preset", "release", "-j2", "--target", "launcher"],
        stdout=subprocess.DEVNULL)
    return RELEASE / "Vantorra.exe"


def build_windows(target="update_driver"):
    """A program of the Windows build (release, as the windows preset builds it), for Wine: the
    update step's driver, or the timer."""
    run([str(ROOT / "scripts/setup"), "windows"])
    run([str(ROOT / "scripts/build-win-deps")])
    run(["cmake", "-S", str(ROOT), "-B", str(WINDOWS), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
         f"-DCMAKE_TOOLCHAIN_FILE={ROOT / 'cmake/mingw-w64.cmake'}", f"-DQZ_SERVER_BASE_URL={URL}",
         f"-DQZ_ROOT_CERTS={bench_roots()}"], stdout=subprocess.DEVNULL)
    run(["nice", "cmake", "--build", str(WINDOWS), "-j2", "--target", target],
        stdout=subprocess.DEVNULL)
    return WINDOWS / ("bench" if target == "update_timer" else "test-programs") / f"{target}.exe"


class Nginx:
    """nginx serving WORK/www over TLS on the port, in the foreground of its own process;
    limit_rate (for example "8m") slows every reply down to that many bytes a second."""

    def __init__(self, limit_rate=None, extra=""):
        self.limit = f"limit_rate {limit_rate};" if limit_rate else ""
        self.extra = extra

    def __enter__(self):
        prefix = WORK / "nginx"
        prefix.mkdir(parents=True, exist_ok=True)
        (WORK / "www" / "files").mkdir(parents=True, exist_ok=True)
        config = prefix / "nginx.conf"
        config.write_text(f"""
daemon off;
worker_processes 1;
pid {prefix}/nginx.pid;
error_log {prefix}/error.log;
events {{ }}
http {{
    access_log off;
    sendfile on;
    client_body_temp_path {prefix}/body;
    server {{
        listen 127.0.0.1:{PORT} ssl;
        server_name localhost;
        ssl_certificate {CERTS}/localhost.pem;
        ssl_certificate_key {CERTS}/localhost.key;
        root {WORK}/www;
        default_type application/octet-stream;
        {self.limit}
        {self.extra}
    }}
}}
""")
        self.process = subprocess.Popen(["nginx", "-p", str(prefix), "-c", str(config),
                                         "-e", str(prefix / "error.log")])
        for _ in range(100):
            if subprocess.run(["curl", "-s", "-o", "/dev/null", "--cacert", str(CERTS / "ca.pem"),
                               URL + "/"]).returncode == 0:
                return self
            time.sleep(0.05)
        raise SystemExit("nginx did not start; see " + str(prefix / "error.log"))

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait()


def files_dir():
    return WORK / "www" / "files"


def publish(version, paths):
    """Writes manifest.json for files already under www/files."""
    entries = []
    for path in paths:
        digest = hashlib.sha256()
        with open(files_dir() / path, "rb") as f:
            while chunk := f.read(MiB):
                digest.update(chunk)
        entries.append({"path": path, "size": (files_dir() / path).stat().st_size,
                        "sha256": digest.hexdigest()})
    document = {"version": version, "files": entries}
    (files_dir() / "manifest.json").write_text(json.dumps(document))
    return document


def fresh(folder):
    """An empty folder; what it held is set aside."""
    TRASH.set_aside(folder)
    folder.mkdir(parents=True)
    return folder


def medians(runs, *measures):
    """Median seconds of each measure's runs, taken in turn so that all see the same machine
    (other work on it comes and goes). A measure that gives several figures (a tuple) gets a
    median for each."""
    taken = []
    for _ in range(runs):
        row = []
        for measure in measures:
            figure = measure()
            row.extend(figure if isinstance(figure, tuple) else (figure,))
        taken.append(row)
    return tuple(statistics.median(column) for column in zip(*taken))


def load():
    return f"load {os.getloadavg()[0]:.1f}"


def report(name, ours, theirs, target, tool="tool"):
    ratio = ours / theirs
    verdict = "ok" if target is None or ratio <= target else "MISSED"
    aim = "(reported)" if target is None else f"(target <= {target})"
    print(f"{name:6} launcher {ours:8.3f} s   {tool} {theirs:8.3f} s   ratio {ratio:5.2f}"
          f"   {aim}  {verdict}   {load()}", flush=True)
    return verdict == "ok"


def sync_each(paths):
    """Seconds that `sync -d` takes to put each file on the disk, one after another."""
    started = time.monotonic()
    run(["xargs", "-0", "sync", "-d"], input="\0".join(str(p) for p in paths).encode())
    return time.monotonic() - started


def big_file():
    """1 GiB of random bytes as the only file of the list."""
    big = files_dir() / "big.bin"
    if not big.exists() or big.stat().st_size != 1 << 30:
        with open(big, "wb") as f:
            for _ in range(1024):
                f.write(os.urandom(MiB))
    publish("big", ["big.bin"])


def bench_big(driver, runs):
    big_file()
    install = WORK / "install-big"
    download = WORK / "curl-big.bin"
    peak = 0

    def launcher():
        nonlocal peak
        fresh(install)
        took, rss = timed([str(driver), str(install)], stdout=subprocess.DEVNULL)
        peak = max(peak, rss)
        return took

    def tools():
        download.unlink(missing_ok=True)
        took, _ = timed(["curl", "-s", "--cacert", str(CERTS / "ca.pem"), "-o", str(download),
                         URL + "/files/big.bin"])
        summed, _ = timed(["openssl", "sha256", str(download)], stdout=subprocess.DEVNULL)
        return took + summed, took + summed + sync_each([download])

    ours, theirs, durable = medians(runs, launcher, tools)
    report("big", ours, theirs, None)
    ok = report("", ours, durable, 1.0, "tool+sync")
    print(f"       launcher peak resident memory {peak / MiB:.1f} MiB   (target < 16)  "
          f"{'ok' if peak < 16 * MiB else 'MISSED'}", flush=True)
    shutil.rmtree(install, ignore_errors=True)
    download.unlink(missing_ok=True)
    return ok and peak < 16 * MiB


def start_wine():
    """One Wine server kept running, started before anything else uses the prefix (a server that
    wineboot left running would refuse to be made persistent). The server needs the prefix's
    folder; wineboot fills it the first time."""
    pathlib.Path(WINE_ENV["WINEPREFIX"]).mkdir(parents=True, exist_ok=True)
    subprocess.run(["wineserver", "-k"], env=WINE_ENV, stderr=subprocess.DEVNULL)
    run(["wineserver", "-p"], env=WINE_ENV)
    run(["wineboot", "-u"], env=WINE_ENV, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def bench_wine(driver, windows_driver, curl, runs):
    """The same 1 GiB download as bench_big by the Windows build under Wine, against curl's own
    tool built for Windows on the same libcurl and OpenSSL (bench/windows_curl.py) under Wine,
    which tells the launcher's own cost from Wine's; the native build's time is reported beside
    them. One Wine server is kept running meanwhile, so that a start costs what it does in the
    end-to-end tests (about a second, included in each time)."""
    big_file()
    install = WORK / "install-wine"
    download = WORK / "curl-wine.bin"
    start_wine()

    def under_wine():
        fresh(install)
        took, _ = timed(["wine", str(windows_driver), windows_path(install)],
                        env=WINE_ENV, stdout=subprocess.DEVNULL)
        return took

    def curl_under_wine():
        download.unlink(missing_ok=True)
        took, _ = timed(["wine", str(curl), "-s", "--cacert", windows_path(CERTS / "ca.pem"),
                         "-o", windows_path(download), URL + "/files/big.bin"], env=WINE_ENV)
        return took

    def native():
        fresh(install)
        took, _ = timed([str(driver), str(install)], stdout=subprocess.DEVNULL)
        return took

    try:
        taken = [(under_wine(), curl_under_wine(), native()) for _ in range(runs)]
    finally:
        subprocess.run(["wineserver", "-k"], env=WINE_ENV)
        shutil.rmtree(install, ignore_errors=True)
        download.unlink(missing_ok=True)
    ours, theirs, without_wine = (statistics.median(t[i] for t in taken) for i in range(3))
    ok = report("wine", ours, theirs, 1.2)
    print(f"       launcher native build {without_wine:.3f} s (the same download without Wine)",
          flush=True)
    return ok


def many_files(count, folder):
    """count files of 10 bytes in folders of 1,000; their paths."""
    paths = [f"d{i // 1000:03}/f{i:06}.bin" for i in range(count)]
    for path in paths:
        place = folder / path
        if not place.exists():
            place.parent.mkdir(parents=True, exist_ok=True)
            place.write_bytes(path[-10:].encode())
    return paths


def plan_fixture():
    """100,000 up-to-date files in 100 folders, their file list and their state.json."""
    install = WORK / "install-plan"
    install.mkdir(parents=True, exist_ok=True)
    paths = many_files(100_000, install)
    entries, records = [], {}
    for path in paths:
        data = (install / path).read_bytes()
        stat = (install / path).stat()
        digest = hashlib.sha256(data).hexdigest()
        entries.append({"path": path, "size": len(data), "sha256": digest})
        records[path] = {"size": stat.st_size, "modified": int(stat.st_mtime), "sha256": digest}
    listing = WORK / "list-100000.json"
    listing.write_text(json.dumps({"version": "plan", "files": entries}))
    (install / "state.json").write_text(json.dumps({"files": dict(sorted(records.items()))},
                                                   separators=(",", ":")))
    return install, listing


def bench_listing(windows_timer, runs):
    """Under Wine, the metadata of 100,000 files for planning: from one listing per folder, as the
    Windows build plans, against one query per file. Real Windows pays far more per query than
    Wine on Linux does, so the ratio here understates the gain."""
    install, listing = plan_fixture()
    start_wine()
    results = []
    try:
        for _ in range(runs):
            out = subprocess.run(["wine", str(windows_timer), "lookup", windows_path(install),
                                  windows_path(listing)], check=True, capture_output=True,
                                 text=True, env=WINE_ENV).stdout.split()
            results.append((float(out[0]), float(out[1])))
    finally:
        subprocess.run(["wineserver", "-k"], env=WINE_ENV)
    listed = statistics.median(r[0] for r in results)
    queried = statistics.median(r[1] for r in results)
    print(f"listing   per folder {listed:8.3f} s   per file {queried:8.3f} s   "
          f"per file / per folder {queried / listed:5.2f}   (reported, no target)", flush=True)
    return True


def bench_plan_and_read(timer, runs, only):
    install, listing = plan_fixture()
    ok = True
    if "plan" in only:
        def planning():
            out = subprocess.run([str(timer), "plan", str(install), str(listing)], check=True,
                                 capture_output=True, text=True).stdout.split()
            assert out[1] == "0", "the install is not up to date: " + out[1]
            return float(out[0])

        def find():
            took, _ = timed(["find", str(install), "-type", "f", "-printf", "%s %T@\n"],
                            stdout=subprocess.DEVNULL)
            return took
        ok &= report("plan", *medians(runs, planning, find), 1.5)
    if "read" in only:
        def reading():
            took, _ = timed([str(timer), "read", str(listing)], stdout=subprocess.DEVNULL)
            return took

        def python():
            took, _ = timed(["python3", "-c", "import json,sys; json.load(open(sys.argv[1]))",
                             str(listing)])
            return took
        ok &= report("read", *medians(runs, reading, python), 1.0)
    return ok


def bench_small(driver, runs, count=2000, name="small"):
    paths = [f"small/d{i // 1000:03}/f{i:06}.bin" for i in range(count)]
    for path in paths:
        if not (files_dir() / path).exists():
            (files_dir() / path).parent.mkdir(parents=True, exist_ok=True)
            (files_dir() / path).write_bytes(os.urandom(4096))
    publish("small", paths)
    install = WORK / "install-small"
    target = WORK / "curl-small"
    config = WORK / "curl-small.conf"
    config.write_text("".join(f'url = "{URL}/files/{path}"\noutput = "{target / path}"\n'
                              for path in paths))

    def launcher():
        fresh(install)
        took, _ = timed([str(driver), str(install)], stdout=subprocess.DEVNULL)
        return took

    def tool():
        fresh(target)
        took, _ = timed(["curl", "-s", "--cacert", str(CERTS / "ca.pem"), "--no-sessionid",
                         "--create-dirs", "-H", "Connection: close", "-K", str(config)])
        return took, took + sync_each(target / path for path in paths)
    ours, theirs, durable = medians(runs, launcher, tool)
    report(name, ours, theirs, None)
    ok = report("", ours, durable, 1.1, "tool+sync")
    print(f"       launcher {ours / count * 1000:.2f} ms per file, curl "
          f"{theirs / count * 1000:.2f}, curl and a flush {durable / count * 1000:.2f}",
          flush=True)
    if name == "first":
        ok &= state_share(driver, install, count * 4096)
    TRASH.set_aside(install)
    TRASH.set_aside(target)
    return ok


def bench_state(timer):
    """The time per stored record at the end of 100,000 files against that at the start, and the
    cost of the end-of-run checkpoint of state.json: after those 100,000 records (the whole 13 MB
    text) and after an update of 1% of them."""
    folder = fresh(WORK / "install-state")
    out = subprocess.run([str(timer), "record", str(folder), "100000"], check=True,
                         capture_output=True, text=True).stdout.split()
    first, last, after_install, after_update = (float(figure) for figure in out)
    print(f"state  first 2,000 records {first:.3f} s, last 2,000 of 100,000 {last:.3f} s",
          flush=True)
    print(f"state  end-of-run checkpoint of {(folder / 'state.json').stat().st_size:,} bytes: "
          f"{after_install * 1000:.1f} ms after installing 100,000 files, "
          f"{after_update * 1000:.1f} ms after an update of 1% of them (reported)   {load()}",
          flush=True)
    TRASH.set_aside(folder)
    return report("state", last, first, 1.1)


def installed(count, folder):
    """count files of 4 KiB published under www/files/folder and installed in an install folder
    with their records, as a completed install leaves them; the install folder and the paths."""
    paths = [f"{folder}/d{i // 1000:03}/f{i:06}.bin" for i in range(count)]
    install = fresh(WORK / f"install-{folder}")
    records = {}
    for path in paths:
        served = files_dir() / path
        if not served.exists():
            served.parent.mkdir(parents=True, exist_ok=True)
            served.write_bytes(os.urandom(4096))
        place = install / path
        place.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(served, place)
        stat = place.stat()
        records[path] = {"size": stat.st_size, "modified": int(stat.st_mtime),
                         "sha256": hashlib.sha256(served.read_bytes()).hexdigest()}
    (install / "state.json").write_text(json.dumps({"files": dict(sorted(records.items()))},
                                                   separators=(",", ":")))
    publish(folder, paths)
    return install, paths


def change(paths):
    """New content of the same size for the files on the server, and a new list."""
    for path in paths:
        (files_dir() / path).write_bytes(os.urandom(4096))


WRITE_CALL = re.compile(r"(?:write|pwrite64|writev|pwritev2?)\(\d+<(?P<file>[^>]*)>.*= (?P<bytes>\d+)$")


def state_bytes_written(driver, install):
    """Bytes that one run of the driver writes to state.json, from a trace of its writes: those
    of the whole text written under the temporary name that is renamed over it count. strace
    names the file of each descriptor (-y). With -f every line begins with the thread's id, and a
    call that another thread's line interrupts is split in two: "... <unfinished ...>" and later
    "<... write resumed>...", joined here by that id."""
    trace = WORK / "writes.trace"
    run(["strace", "-f", "-qq", "-y", "-e", "signal=none",
         "-e", "trace=write,pwrite64,writev,pwritev,pwritev2", "-o", str(trace), str(driver),
         str(install)], stdout=subprocess.DEVNULL)
    unfinished, written = {}, 0
    for line in trace.read_text(errors="replace").splitlines():
        thread, _, call = line.partition(" ")
        call = call.strip()
        if call.endswith("<unfinished ...>"):
            unfinished[thread] = call.removesuffix("<unfinished ...>")
            continue
        if call.startswith("<... "):
            call = unfinished.pop(thread, "") + call.partition("resumed>")[2]
        match = WRITE_CALL.match(call)
        if match and match["file"].endswith(("/state.json", "/state.json.new")):
            written += int(match["bytes"])
    trace.unlink()
    return written


def state_share(driver, install, downloaded):
    """Bytes written to state.json in a first install (traced, so slower than an untraced run:
    more of its checkpoints fall due) against the bytes it downloads."""
    fresh(install)
    written = state_bytes_written(driver, install)
    share = written / downloaded
    verdict = "ok" if share <= 0.25 else "MISSED"
    print(f"       state.json: {written:,} bytes written for {downloaded:,} downloaded, "
          f"{share:.3f} of them (target <= 0.25)  {verdict}   (final size "
          f"{(install / 'state.json').stat().st_size:,})   {load()}", flush=True)
    return verdict == "ok"


def bench_sorted_before(driver):
    """1,000 new files whose paths sort before 100,000 installed ones: the records after the new
    ones move in the text, which is written whole at each checkpoint."""
    install, paths = installed(100_000, "before")
    new = [f"before/a{i // 1000:03}/f{i:06}.bin" for i in range(1000)]
    for path in new:
        (files_dir() / path).parent.mkdir(parents=True, exist_ok=True)
        (files_dir() / path).write_bytes(os.urandom(4096))
    publish("before", new + paths)
    written = state_bytes_written(driver, install)
    final = (install / "state.json").stat().st_size
    assert all((install / path).exists() for path in new), "the new files were not installed"
    ratio = written / final
    verdict = "ok" if ratio <= 3 else "MISSED"
    print(f"before 1,000 new files sorting before 100,000: {written:,} bytes written to "
          f"state.json, final size {final:,}, ratio {ratio:.2f}   (target <= 3)  {verdict}   "
          f"{load()}", flush=True)
    TRASH.set_aside(install)
    TRASH.set_aside(files_dir() / "before")
    return verdict == "ok"


class UpdateCase:
    """An install of count files in which every changed_every-th file changes before each run."""

    def __init__(self, driver, count, changed_every, name):
        self.driver, self.count, self.name = driver, count, name
        self.install, self.paths = installed(count, name)
        self.changed = self.paths[::changed_every]

    def new_version(self):
        change(self.changed)
        publish(self.name, self.paths)

    def measure(self):
        """Seconds of an update run and of an up-to-date run of the same install after it."""
        self.new_version()
        updated, _ = timed([str(self.driver), str(self.install)], stdout=subprocess.DEVNULL)
        still, _ = timed([str(self.driver), str(self.install)], stdout=subprocess.DEVNULL)
        return updated, still

    def close(self):
        TRASH.set_aside(self.install)
        TRASH.set_aside(files_dir() / self.name)


def bench_updates(driver, runs, first_files):
    """Updates whose cost per changed file stays flat: every file of 2,000 and of first_files
    changed, and 1% of 100,000. The cases take turns in each run, so that all see the same
    machine; the seconds per changed file are the run less an up-to-date run of the same
    install, and the bytes written to state.json per changed file come from a traced run."""
    cases = [UpdateCase(driver, count, every, name) for count, every, name in
             ((2000, 1, "upd2k"), (first_files, 1, "updall"), (100_000, 100, "upd1pc"))]
    figures = medians(runs, *(case.measure for case in cases))
    per_file = []
    for case, updated, still in zip(cases, figures[::2], figures[1::2]):
        case.new_version()
        written = state_bytes_written(driver, case.install)
        per_file.append((updated - still) / len(case.changed))
        print(f"{case.name:6} {len(case.changed):,} of {case.count:,} files changed: "
              f"{updated:.3f} s (up to date {still:.3f} s), {per_file[-1] * 1000:.2f} ms and "
              f"{written / len(case.changed):,.0f} bytes of state.json per changed file "
              f"({written:,} in all)   {load()}", flush=True)
    ok = all([report(case.name, figure, per_file[0], 1.1, "per file at 2,000")
              for case, figure in zip(cases[1:], per_file[1:])])
    for case in cases:
        case.close()
    return ok


def stored_login(timer, home):
    """An install folder in home with a login stored as the launcher stores it, under a key of
    the benchmark's own."""
    install = home / "Vantorra"
    install.mkdir(parents=True, exist_ok=True)
    environment = dict(os.environ, LOCALAPPDATA=str(home), XDG_CONFIG_HOME=str(home / "config"),
                       QZ_LAUNCHER_NO_PLAY="1")
    run([str(timer), "login", str(install), "bench", "secret"], env=environment)
    return install, environment


def bench_start(timer, runs, keyed=False):
    """The launcher from its start to "Up to date" over 100,000 files, with a stored login; keyed:
    a launcher built with list keys, and the list signed."""
    home = WORK / "start-home"
    install, environment = stored_login(timer, home)
    paths = many_files(100_000, install)
    entries, records = [], {}
    for path in paths:
        place = install / path
        data, stat = place.read_bytes(), place.stat()
        digest = hashlib.sha256(data).hexdigest()
        entries.append({"path": path, "size": len(data), "sha256": digest})
        records[path] = {"size": stat.st_size, "modified": int(stat.st_mtime), "sha256": digest}
    listed = {"version": "start", "files": entries}
    (files_dir() / "manifest.json").write_text(json.dumps(signed(listed) if keyed else listed))
    (files_dir() / "hd-manifest.json").unlink(missing_ok=True)
    (install / "state.json").write_text(json.dumps({"files": dict(sorted(records.items()))},
                                                   separators=(",", ":")))
    launcher = install / "Vantorra.exe"
    shutil.copy2(keyed_launcher_program() if keyed else launcher_program(), launcher)
    (install / "list-serial.txt").unlink(missing_ok=True)
    peak = 0

    def ours():
        nonlocal peak
        out = WORK / "start.out"
        with open(out, "wb") as sink:
            took, rss = timed([str(launcher)], env=environment, stdout=sink,
                              stdin=subprocess.DEVNULL)
        assert b"Up to date (version start)." in out.read_bytes(), out.read_text()
        peak = max(peak, rss)
        return took

    fetched, walked = [], []

    def tools():
        # curl asks for the list as the launcher does (gzip accepted) and trusts the same roots,
        # the public set with the test CA, through the same TLS library.
        took, _ = timed(["curl", "-s", "--compressed", "--cacert", str(bench_roots()),
                         "-o", "/dev/null", URL + "/files/manifest.json"])
        found, _ = timed(["find", str(install), "-type", "f", "-printf", "%s %T@\n"],
                         stdout=subprocess.DEVNULL)
        fetched.append(took)
        walked.append(found)
        return took + found

    ok = report("keyed" if keyed else "start", *medians(runs, ours, tools), 1.2)
    print(f"       tool: curl {statistics.median(fetched):.3f} s + find "
          f"{statistics.median(walked):.3f} s (medians)", flush=True)
    print(f"       launcher peak resident memory {peak / MiB:.1f} MiB   (target < 48)  "
          f"{'ok' if peak < 48 * MiB else 'MISSED'}", flush=True)
    return ok and peak < 48 * MiB


def bench_bloat(driver):
    """A file list sent gzip'd that inflates to 1 GB: blank space around a list of one file."""
    data = b"bloat\n"
    (files_dir() / "bloat.bin").write_bytes(data)
    listing = json.dumps({"version": "bloat", "files": [
        {"path": "bloat.bin", "size": len(data), "sha256": hashlib.sha256(data).hexdigest()}]})
    packed = files_dir() / "bloat.json.gz"
    blank = b" " * MiB
    with open(packed, "wb") as f:
        deflate = zlib.compressobj(9, zlib.DEFLATED, 31)  # gzip framing
        for part in ([blank] * 500, [listing.encode()], [blank] * 500):
            for piece in part:
                f.write(deflate.compress(piece))
        f.write(deflate.flush())
    shutil.copy(packed, files_dir() / "manifest.json")
    install = fresh(WORK / "install-bloat")
    out = WORK / "bloat.out"
    with open(out, "wb") as sink:
        took, peak = timed([str(driver), str(install)], stdout=sink)
    found = (install / "bloat.bin").exists() and b"Updated to version bloat." in out.read_bytes()
    ok = found and peak < 64 * MiB
    print(f"bloat  {took:.2f} s, list of {packed.stat().st_size / MiB:.1f} MiB gzip'd, "
          f"{'file found' if found else 'FILE NOT FOUND'}, peak resident memory "
          f"{peak / MiB:.1f} MiB   (target < 64)  {'ok' if ok else 'MISSED'}", flush=True)
    (files_dir() / "manifest.json").unlink()
    return ok


# nginx for "start": the statement is confirmed. For "bloat": the list is sent gzip'd.
START_SERVER = """
        location = /api/attest { default_type application/json; return 200 '{"attested":true}'; }
"""
BLOAT_SERVER = "location = /files/manifest.json { add_header Content-Encoding gzip; }"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--only", nargs="*",
                        default=["big", "plan", "read", "small", "first", "update", "before",
                                 "start", "keyed", "bloat", "state"])
    parser.add_argument("--first-files", type=int, default=20_000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--keep", action="store_true", help="keep the generated files")
    parser.add_argument("--driver", help="an update_driver of another build to measure (for a "
                        "figure before a change); it must trust the benchmark's roots and server")
    args = parser.parse_args()
    run([str(ROOT / "scripts/setup"), "native", "bench"])
    driver, timer = build()
    driver = pathlib.Path(args.driver) if args.driver else driver
    windows_driver = build_windows() if "wine" in args.only else None
    windows_curl_tool = windows_curl.windows_curl() if "wine" in args.only else None
    windows_timer = build_windows("update_timer") if "listing" in args.only else None
    WORK.mkdir(parents=True, exist_ok=True)
    ok = True
    try:
        with Nginx():
            if "big" in args.only:
                ok &= bench_big(driver, args.runs)
            if "small" in args.only:
                ok &= bench_small(driver, args.runs)
            if "first" in args.only:
                ok &= bench_small(driver, args.runs, args.first_files, "first")
            if "wine" in args.only:
                ok &= bench_wine(driver, windows_driver, windows_curl_tool, args.runs)
            if "update" in args.only:
                ok &= bench_updates(driver, args.runs, args.first_files)
            if "before" in args.only:
                ok &= bench_sorted_before(driver)
        for row in ("start", "keyed"):
            if row in args.only:
                with Nginx(extra=START_SERVER):
                    ok &= bench_start(timer, args.runs, keyed=row == "keyed")
        if "bloat" in args.only:
            with Nginx(extra=BLOAT_SERVER):
                ok &= bench_bloat(driver)
        if "state" in args.only:
            ok &= bench_state(timer)
        if "listing" in args.only:
            ok &= bench_listing(windows_timer, args.runs)
        if {"plan", "read"} & set(args.only):
            ok &= bench_plan_and_read(timer, args.runs, args.only)
    finally:
        TRASH.empty()
        if not args.keep:
            shutil.rmtree(WORK, ignore_errors=True)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
