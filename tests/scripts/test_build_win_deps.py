"""Where scripts/build-win-deps builds: a folder of its own that no other user can make first or
write into, never a fixed name in a folder that everyone may write. Run against a stand-in mirror
that serves no files, so that each run ends at unpacking, right after the download."""
import os
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "release"))
from fake_mirror import FakeMirror  # noqa: E402


def test_each_run_builds_in_a_fresh_folder_of_the_packagers_own(tmp_path):
    mirror = FakeMirror(tmp_path / "mirror", {"openssl": {"3.0.9-1": True}, "curl": {"7.88.1-1": True}})
    cache, temporary = tmp_path / "cache", tmp_path / "tmp"
    temporary.mkdir()
    env = {**os.environ, **mirror.environment, "QZ_WIN_DEPS_CACHE": str(cache),
           "TMPDIR": str(temporary)}
    for _ in range(2):
        run = subprocess.run([str(ROOT / "scripts" / "build-win-deps")], capture_output=True,
                             text=True, env=env, check=False)
        assert run.returncode == 1
        assert "build-win-deps: can't unpack the source of openssl 3.0.9-1" in run.stderr, run.stderr
    (first, *_), (second, *_) = folders = mirror.download_folders()[::2]  # openssl's, not curl's
    assert first != second
    assert [(path.parent, mode, uid) for path, mode, uid in folders] == [(cache, "700", os.geteuid())] * 2
    assert oct(cache.stat().st_mode & 0o777) == "0o700"
    # The build folders are gone when the runs end; the lock is the cache's; nothing is left in
    # the temporary folder that everyone shares.
    assert sorted(p.name for p in cache.iterdir()) == ["win-deps.lock"]
    assert list(temporary.iterdir()) == []
