"""Two launchers in one install folder, as when the desktop shortcut is started twice: the second
ends at once with its error line, having asked the server nothing and changed nothing, and the
first completes its update."""
import random
import time

from test_accounts import Launcher

ALREADY_RUNNING = "Vantorra is already running in another window"
STALL_SECONDS = 8  # the first launcher waits this long in the middle of a file


def listing(folder):
    return {p.relative_to(folder).as_posix(): p.stat().st_size
            for p in sorted(folder.rglob("*")) if p.is_file()}


def test_a_second_launcher_ends_at_once_while_the_first_downloads(player, server):
    launcher = Launcher(player, server)
    server.add_account("Kestrel", "hunter22", attested=True)
    launcher.log_in("Kestrel", "hunter22")
    files = {"a.bin": random.Random(1).randbytes(300_000),
             "data/b.bin": random.Random(2).randbytes(200_000)}
    server.set_files("2", files)
    server.inject("stall", path="/files/data/b.bin", after_bytes=50_000, seconds=STALL_SECONDS)

    first = player.start(exe=launcher.exe)
    part = player.install_dir / "data" / "b.bin.part"
    deadline = time.monotonic() + 60
    while not (part.exists() and part.stat().st_size == 50_000):
        assert first.poll() is None and time.monotonic() < deadline, "the first never got there"
        time.sleep(0.01)
    requests, before = len(server.requests), listing(player.install_dir)
    started = time.monotonic()
    second = launcher.run()
    assert time.monotonic() - started < STALL_SECONDS, "the first went on meanwhile"
    assert second.returncode == 1
    assert second.stdout == "Vantorra\n\nPress Enter to close."
    assert second.stderr == f"\nSomething went wrong: {ALREADY_RUNNING}\n"
    assert len(server.requests) == requests
    assert listing(player.install_dir) == before

    out, err = first.communicate(timeout=120)
    assert first.returncode == 0, err
    assert out.decode().endswith("\nUpdated to version 2.\n\n")
    for path, data in files.items():
        assert (player.install_dir / path).read_bytes() == data
    assert not part.exists()
