"""The update step against the test server over real HTTPS: the file list, planning, resumable
verified downloads and the staged install, driven through the update_driver test program (the
update step alone, as a run does it once the player is logged in)."""
import hashlib
import json
import os
import random
import re
import shutil
import subprocess
import time

import pytest

from launcher_harness import BUILD, WINE, WINEPREFIX

DRIVER = BUILD / "test-programs" / "update_driver.exe"
DOWNLOAD_REFUSED = "the server refused the download (it may be mid-update); try again in a few minutes"
PROGRESS_LINES = re.compile(r"(\r  [ \d]{2,}\d\.\d%  \d+(\.\d+)? [KMG]B of \d+(\.\d+)? [KMG]B"
                            r"  \d+(\.\d+)? [KMG]B/s     )+")


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def content(seed, size):
    return random.Random(seed).randbytes(size)


class Install:
    """The install folder of a player whose account exists on the server."""

    def __init__(self, player, server):
        self.player = player
        self.server = server
        self.dir = player.install_dir
        self.dir.mkdir(parents=True)
        server.add_account("player1", "secret1")

    def command(self, exe=DRIVER):
        return [str(exe), self.player.host_path(self.dir), "--credentials", "player1:secret1"]

    def update(self):
        command = self.command()
        return self.player.run(exe=command[0], args=command[1:])

    def start(self):
        """Starts an update without waiting for it, as one process that a kill ends."""
        command = self.command()
        env = self.player.env
        if WINE:
            command = ["wine", *command]
            env = dict(os.environ, WINEPREFIX=WINEPREFIX, WINEDEBUG="-all")
        return subprocess.Popen(command, env=env, cwd=self.player.root, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def read(self, path):
        return (self.dir / path).read_bytes()

    def file_requests(self):
        return [r for r in self.server.requests if r.path != "/files/manifest.json"]


@pytest.fixture
def install(player, server):
    return Install(player, server)


def assert_updated(outcome, count, size, version):
    head = f"Checking for updates...\nDownloading {count} file(s), {size} ...\n"
    tail = f"\nUpdated to version {version}.\n\n"
    assert outcome.returncode == 0, outcome.stderr
    assert outcome.stdout.startswith(head) and outcome.stdout.endswith(tail), outcome.stdout
    assert PROGRESS_LINES.fullmatch(outcome.stdout[len(head):-len(tail)]), outcome.stdout
    last_line = outcome.stdout[:-len(tail)].rpartition("\r")[2]
    assert f"%  {size} of {size}  " in last_line, outcome.stdout


def assert_fails(outcome, error):
    assert outcome.returncode == 1
    assert outcome.stderr == f"\nSomething went wrong: {error}\n"


def test_a_first_install_fetches_every_file_and_records_it(install, server):
    files = {"b.txt": b"bee", "A/x": content(1, 300_000), "a.txt": b"a"}
    server.set_files("1.0 beta", files)
    assert_updated(install.update(), 3, "300 KB", "1.0 beta")
    for path, data in files.items():
        assert install.read(path) == data
    assert install.read("version.txt") == b"1.0 beta"
    assert [(r.method, r.path, r.header("Range")) for r in server.requests] == [
        ("GET", "/files/manifest.json", None), ("GET", "/files/b.txt", None),
        ("GET", "/files/A/x", None), ("GET", "/files/a.txt", None)]
    records = []
    for path in ["A/x", "a.txt", "b.txt"]:  # byte order of the path
        stat = os.stat(install.dir / path)
        records.append(f'"{path}":{{"size":{stat.st_size},"modified":{int(stat.st_mtime)},'
                       f'"sha256":"{sha256(files[path])}"}}')
    assert install.read("state.json") == ('{"files":{' + ",".join(records) + "}}").encode()
    assert sorted(p.name for p in install.dir.iterdir()) == ["A", "a.txt", "b.txt", "state.json",
                                                             "version.txt"]


def test_recorded_files_are_trusted_without_reading_them(install, server):
    server.set_files("1", {"a.bin": b"original", "d/b.bin": b"other"})
    assert install.update().returncode == 0
    # Same size and time: the launcher cannot tell, because it does not read the content.
    stat = os.stat(install.dir / "a.bin")
    (install.dir / "a.bin").write_bytes(b"ORIGINAL")
    os.utime(install.dir / "a.bin", ns=(stat.st_atime_ns, stat.st_mtime_ns))
    server.clear_requests()
    outcome = install.update()
    assert outcome.stdout == "Checking for updates...\nUp to date (version 1).\n\n"
    assert outcome.returncode == 0 and outcome.stderr == ""
    assert install.file_requests() == []
    assert install.read("a.bin") == b"ORIGINAL"


def test_a_changed_time_or_digest_fetches_the_file_again(install, server):
    server.set_files("1", {"a.bin": b"aaaa", "b.bin": b"bbbb", "c.bin": b"cccc"})
    assert install.update().returncode == 0
    stat = os.stat(install.dir / "a.bin")
    os.utime(install.dir / "a.bin", (stat.st_atime - 3600, stat.st_mtime - 3600))
    server.set_files("2", {"a.bin": b"aaaa", "b.bin": b"BBBB", "c.bin": b"cccc"})
    server.clear_requests()
    assert_updated(install.update(), 2, "0 KB", "2")
    assert [r.path for r in install.file_requests()] == ["/files/a.bin", "/files/b.bin"]
    assert install.read("b.bin") == b"BBBB"


def test_a_path_beyond_the_classic_windows_length_installs_and_stays_known(install, server):
    # With the install folder in front, far over Windows' 260 characters.
    deep = "/".join(["d" * 100, "e" * 100, "f" * 100, "data.bin"])
    server.set_files("1", {deep: b"deep data", "a.txt": b"a"})
    assert_updated(install.update(), 2, "0 KB", "1")
    assert install.read(deep) == b"deep data"
    server.clear_requests()
    assert install.update().stdout == "Checking for updates...\nUp to date (version 1).\n\n"
    assert install.file_requests() == []


def test_a_part_file_is_resumed_with_a_range_request(install, server):
    data = content(2, 100_000)
    server.set_files("1", {"big.bin": data})
    (install.dir / "big.bin.part").write_bytes(data[:4096])
    assert_updated(install.update(), 1, "100 KB", "1")
    assert [r.header("Range") for r in install.file_requests()] == ["bytes=4096-"]
    assert install.read("big.bin") == data
    assert not (install.dir / "big.bin.part").exists()


def test_a_reply_that_ignores_the_range_starts_the_file_over(install, server):
    data = content(3, 50_000)
    server.set_files("1", {"big.bin": data})
    (install.dir / "big.bin.part").write_bytes(data[:4096])
    server.inject("ignore_range", path="/files/big.bin")
    assert_updated(install.update(), 1, "50 KB", "1")
    assert [r.header("Range") for r in install.file_requests()] == ["bytes=4096-", None]
    assert install.read("big.bin") == data


def test_a_cut_body_is_resumed_at_once(install, server):
    data = content(4, 200_000)
    server.set_files("1", {"big.bin": data})
    server.inject("cut_body", path="/files/big.bin", after_bytes=70_000)
    assert_updated(install.update(), 1, "200 KB", "1")
    assert [r.header("Range") for r in install.file_requests()] == [None, "bytes=70000-"]
    assert install.read("big.bin") == data


def test_a_refused_download_stops_at_once(install, server):
    server.set_files("1", {"a.bin": b"a", "b.bin": b"b"})
    server.inject("refuse", path="/files/a.bin", status=403, times=None)
    outcome = install.update()
    assert_fails(outcome, DOWNLOAD_REFUSED)
    assert outcome.stdout.startswith("Checking for updates...\nDownloading 2 file(s), 0 KB ...\n")
    assert "Updated" not in outcome.stdout
    assert [r.path for r in install.file_requests()] == ["/files/a.bin"]


def test_a_transient_failure_is_retried_after_a_wait(install, server):
    server.set_files("1", {"a.bin": b"abc"})
    server.inject("refuse", path="/files/a.bin", status=503)
    started = time.monotonic()
    assert_updated(install.update(), 1, "0 KB", "1")
    assert time.monotonic() - started >= 2
    assert len(install.file_requests()) == 2


@pytest.mark.parametrize("damage", ["digest", "extra_bytes"])
def test_a_damaged_file_is_deleted_and_stops_the_run(install, server, damage):
    manifest = server.set_files("1", {"good.bin": b"good", "d/bad.bin": b"right"})
    if damage == "digest":
        manifest["files"][1]["sha256"] = sha256(b"right").upper()
        server.set_manifest(manifest)
    else:
        server.inject("extra_bytes", path="/files/d/bad.bin", count=100_000)
    assert_fails(install.update(), "d/bad.bin came down damaged; run again to retry")
    assert install.read("good.bin") == b"good"
    assert sorted(p.name for p in (install.dir / "d").iterdir()) == []
    assert list(json.loads(install.read("state.json"))["files"]) == ["good.bin"]


def test_an_empty_file_is_installed_without_a_request(install, server):
    server.set_files("1", {"empty.txt": b"", "sub/also-empty": b""})
    assert_updated(install.update(), 2, "0 KB", "1")
    assert install.read("empty.txt") == b"" and install.read("sub/also-empty") == b""
    assert install.file_requests() == []


# The path and JSON rules are plain text rules, the same in both builds (their unit tests run
# under Wine too); under Wine a few of each show that the refusal reaches the player alike.
def native_only(*values):
    return pytest.param(*values, marks=pytest.mark.skipif(WINE, reason="text rule, run natively"))


# "A.BIN" is a second name of the list's "a.bin" on Windows; "x/Con.txt" would be the console.
REFUSED_PATHS = ["C:/x", "..\\..\\Windows\\evil.dll", "data\\", "A.BIN", "x/Con.txt"] + [
    native_only(path) for path in ["", "a:b", "/a", "\\a", "a//b", "a/", "./a", "a/./b", "a/../b",
                                   "..", "a\\..\\b"]]


@pytest.mark.parametrize("path", REFUSED_PATHS)
def test_a_path_outside_the_install_refuses_the_whole_list(install, server, path):
    server.set_manifest({"version": "3", "files": [
        {"path": "a.bin", "size": 1, "sha256": sha256(b"a")},
        {"path": path, "size": 1, "sha256": sha256(b"a")}]})
    outcome = install.update()
    quoted = json.dumps(path)  # the same escapes for these paths
    assert_fails(outcome, f"bad manifest: the path {quoted} isn't inside the install")
    assert outcome.stdout == "Checking for updates...\n"
    assert install.file_requests() == []
    assert install.read("version.txt") == b"3"


def nested(levels):
    return "[" * levels + "]" * levels


@pytest.mark.parametrize("document, fault", [
    native_only('{"version":"1","files":[{"path":"a","path":"b","size":1,"sha256":"x"}]}',
                "duplicate field `path` at line 1 column 42"),
    ('{"version":"1","files":[{"path":"a","size":1}]}', "missing field `sha256` at line 1 column 45"),
    native_only('{"version":"1","files":[["a",18446744073709551616,"x"]]}', "invalid type: number"),
    native_only('{"version":"1","files":[["a",-1,"x"]]}', "invalid type: number `-1`"),
    native_only('{"version":"1","files":[["a",1.0,"x"]]}', "invalid type: number `1.0`"),
    ('{"version":"1","files":[],"x":' + nested(128) + "}", "recursion limit exceeded"),
    ('{"version":"1","files":[["a",1,', "unexpected end of input; expected a value"),
])
def test_an_unreadable_list_is_refused_with_its_fault(install, server, document, fault):
    server.set_manifest(document)
    outcome = install.update()
    assert outcome.returncode == 1
    assert outcome.stderr.startswith("\nSomething went wrong: bad manifest: Failed to read JSON: ")
    assert fault in outcome.stderr
    assert " at line 1 column " in outcome.stderr
    assert install.file_requests() == []
    assert not (install.dir / "version.txt").exists()


@pytest.mark.parametrize("trailing", [4096, 64 << 20])
def test_at_most_a_few_kib_may_follow_a_compressed_list(install, server, trailing):
    server.set_files("2", {"a.txt": b"a"})
    server.inject("gzip", path="/files/manifest.json", trailing=trailing)
    outcome = install.update()
    if trailing == 4096:
        assert_updated(outcome, 1, "0 KB", "2")
    else:
        assert_fails(outcome, f"bad manifest: {server.url}/files/manifest.json: Bad Encoding: "
                              "more than 4 KiB follow the compressed data")
        assert install.file_requests() == []
        assert not (install.dir / "version.txt").exists()


def test_a_new_launcher_in_the_list_replaces_the_running_one(install, server):
    running = install.dir / "Vantorra.exe"
    shutil.copy(DRIVER, running)
    new_program = (BUILD / "Vantorra.exe").read_bytes()
    server.set_files("2", {"Vantorra.exe": new_program, "vantorra.EXE.txt": b"ordinary"})
    outcome = install.player.run(exe=running, args=install.command()[1:])
    assert outcome.returncode == 0, outcome.stderr
    assert outcome.stdout.endswith("\nUpdated to version 2.\n\n")
    assert install.read("Vantorra.exe") == new_program
    assert install.read("Vantorra.exe.old") == DRIVER.read_bytes()
    assert not (install.dir / "Vantorra.exe.new").exists()
    assert not (install.dir / "Vantorra.exe.new.part").exists()
    stat = os.stat(running)
    record = json.loads(install.read("state.json"))["files"]["Vantorra.exe"]
    assert record == {"size": len(new_program), "modified": int(stat.st_mtime),
                      "sha256": sha256(new_program)}
    # The next start, with the new program, deletes the old one (and then asks for a login).
    outcome = install.player.run(exe=running)
    assert outcome.stdout.startswith("Vantorra\n\n")
    assert not (install.dir / "Vantorra.exe.old").exists()


def test_read_only_files_are_replaced_and_removed(install, server):
    """Windows refuses to delete or replace a file with the read-only mark (under Wine, a file
    without write permission); Wine refuses only the delete."""
    server.set_files("1", {"data/a.bin": b"old"})
    assert install.update().returncode == 0
    (install.dir / "data" / "a.bin").chmod(0o444)
    server.set_files("2", {"data/a.bin": b"new"})
    assert_updated(install.update(), 1, "0 KB", "2")
    assert install.read("data/a.bin") == b"new"
    # A launcher moved aside read-only (as a copy of a read-only download is) goes at the next start.
    running = install.dir / "Vantorra.exe"
    shutil.copy(BUILD / "Vantorra.exe", running)
    old = install.dir / "Vantorra.exe.old"
    old.write_bytes(b"older")
    old.chmod(0o444)
    outcome = install.player.run(exe=running)
    assert outcome.stdout.startswith("Vantorra\n\n")
    assert not old.exists()


def wait_for_size(path, size, process, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if path.exists() and path.stat().st_size >= size:
            return
        assert process.poll() is None, "the update ended before the chosen moment"
        time.sleep(0.002)
    raise AssertionError(f"{path} did not reach {size} bytes")


def test_a_kill_late_in_a_first_install_of_small_files_costs_only_the_last_moments(install, server):
    """Killed when 2,400 of 3,000 files of 200 bytes are in place: the files without a record are
    those since a recent checkpoint (which comes once the new records are a quarter of all, at
    most one per 2 seconds, after a batch), not nearly all of them; the next run fetches only
    those."""
    files = {f"d{n % 20}/f{n}.bin": content(n, 200) for n in range(3000)}
    server.set_files("1", files)
    installed = lambda: [p for p in files if (install.dir / p).exists()]  # noqa: E731
    process = install.start()
    seen = [(time.monotonic(), 0)]  # (when, files in place)
    try:
        while seen[-1][1] < 2400:
            assert process.poll() is None, "the install ended before the kill"
            assert seen[-1][0] - seen[0][0] < 300
            time.sleep(0.1)
            seen.append((time.monotonic(), len(installed())))
    finally:
        process.kill()
        process.wait()
    in_place = {p for p in installed() if install.read(p) == files[p]}
    recorded = set(json.loads(install.read("state.json"))["files"])
    assert recorded <= in_place
    # What the last 2.5 seconds installed: the pause between two checkpoints, and the last look.
    recent = len(in_place) - max(count for when, count in seen if when <= seen[-1][0] - 2.5)
    assert len(in_place - recorded) <= max(len(recorded) / 3, recent) + 2 * 32, (
        len(in_place), len(recorded), recent)
    server.clear_requests()
    assert install.update().returncode == 0
    assert len(install.file_requests()) == len(files) - len(recorded)


def test_killed_updates_lose_nothing_and_resume(install, server):
    rng = random.Random(20261216)
    paths = ["f0.bin", "d/f1.bin", "d/e/f2.bin", "f3.bin"]
    old = {path: content(rng.random(), rng.randrange(1, 200_000)) for path in paths}
    new = {path: content(rng.random(), rng.randrange(100_000, 400_000)) for path in paths}
    server.set_files("1", old)
    assert install.update().returncode == 0
    server.set_files("2", new)
    verified = {path: {sha256(old[path]), sha256(new[path])} for path in paths}

    # Kill points: a file and how many of its bytes are on hand, in download order.
    points = sorted((i, rng.randrange(1, len(new[paths[i]]))) for i in rng.sample(range(4), 3))
    points.append((points[-1][0], rng.randrange(points[-1][1] + 1, len(new[paths[points[-1][0]]]))))
    for index, on_hand in points:
        path = paths[index]
        part = install.dir / (path + ".part")
        already = part.stat().st_size if part.exists() else 0
        server.inject("stall", path="/files/" + path, after_bytes=on_hand - already)
        process = install.start()
        try:
            wait_for_size(part, on_hand, process)
        finally:
            process.kill()
            process.wait()
        for each in paths:
            if (install.dir / each).exists():
                assert sha256(install.read(each)) in verified[each], each
            if (install.dir / (each + ".part")).exists():
                assert new[each].startswith(install.read(each + ".part")), each
        assert part.stat().st_size == on_hand

    server.clear_requests()
    server.injections.clear()
    assert install.update().returncode == 0
    for path in paths:
        assert install.read(path) == new[path]
    last = paths[points[-1][0]]
    assert [r.header("Range") for r in install.file_requests() if r.path == "/files/" + last] == [
        f"bytes={points[-1][1]}-"]
