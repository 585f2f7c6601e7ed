"""Crash reports end to end: found before and after the game, the launcher's own report, consent
asked once, the newest three sent to the test server, archived, kept when the server cannot be
reached, and bad files absorbed."""
import base64
import gzip
import json
import os
import time

import pytest

from fake_game import (CONSENT_QUESTION, GAME_VERSION, STARTED, Game, consent_given, drive)
from launcher_harness import WINE

OWN_REPORT = ("Vantorra crash report\n"
              "kind:      exit\n"
              "time:      {time} unix\n"
              "game:      2.7.1\n"
              "exit:      {exit}\n"
              "\n"
              "The game exited abnormally and wrote no crash report of its own.\n")


@pytest.fixture
def account(server):
    server.add_account("player1", "secret1")


def test_a_failed_exit_without_report_is_reported_by_the_launcher(player, server, account):
    game = Game(player).install(stdout=["loading"], exit_code=1)
    outcome = drive(player, "launch", stdin="\n")
    install = player.host_path(player.install_dir)
    assert outcome.returncode == 0, outcome.stderr
    assert outcome.stdout.replace("loading\n", "", 1) == (
        STARTED + "\nThe game crashed (exit code 1).\n" + CONSENT_QUESTION + consent_given(install)
        + "Crash report sent (#1). Thanks!\n" + "Press Enter to close.")
    assert (player.install_dir / "crash-reports.txt").read_bytes() == b"yes"
    [report] = server.crash_reports
    number = report["crashed_at"]
    assert report == {
        "client_sha256": "", "crashed_at": number, "exit_code": 1, "game_version": GAME_VERSION,
        "kind": "exit", "launcher_version": "0.1.0",
        "report": OWN_REPORT.format(time=number, exit="1"),
    }
    [request] = server.requests_to("/api/crash")
    assert request.header("Authorization") == "Basic " + base64.b64encode(b"player1:secret1").decode()
    assert game.crash_numbers() == []
    assert game.crash_numbers("crashes/old") == [number]
    archived = game.crashes / "old" / f"crash-{number}.txt"
    assert archived.read_text() == OWN_REPORT.format(time=number, exit="1")


def test_a_panic_with_a_minidump_sends_the_dump_gzipped(player, server, account, tmp_path):
    dump = b"MDMP" + os.urandom(100_000) + b"\0" * 300_000
    (tmp_path / "dump.bin").write_bytes(dump)
    # The player's folders in the text, in other letter cases and slashes.
    paths = (f"log: {player.env['LOCALAPPDATA'].upper()}/Vantorra/client/log.txt\n"
             f"home: {player.env['USERPROFILE'].lower()}\\Desktop\n")
    game = Game(player).install(exit_code=101, crash_files=[{
        "offset": 0, "txt": "Vantorra crash\nkind:   panic\nat src/world.rs:12\n" + paths,
        "dmp_from": player.host_path(tmp_path / "dump.bin")}])
    (player.install_dir / "crash-reports.txt").write_text("yes")
    (player.install_dir / "state.json").write_text(
        '{"files":{"client/corvale-mw2.exe":{"sha256":"' + "ab" * 32 + '"},"other":{}}}')
    outcome = drive(player, "launch")
    assert outcome.returncode == 0, outcome.stderr
    assert outcome.stdout == (STARTED + "\nThe game crashed (exit code 101 (panic)).\n"
                              "Crash report sent (#1). Thanks!\nPress Enter to close.")
    [report] = server.crash_reports
    assert report["kind"] == "panic"
    assert report["exit_code"] == 101
    assert report["client_sha256"] == "ab" * 32
    assert report["report"] == ("Vantorra crash\nkind:   panic\nat src/world.rs:12\n"
                                "log: %LOCALAPPDATA%/Vantorra/client/log.txt\n"
                                "home: %USERPROFILE%\\Desktop\n")
    gz = base64.b64decode(report["dump_gz"])
    assert gz[:10] == b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff"
    assert gzip.decompress(gz) == dump
    number = report["crashed_at"]
    assert sorted(p.name for p in (game.crashes / "old").iterdir()) == [
        f"crash-{number}.dmp", f"crash-{number}.txt"]


def test_leftovers_are_handled_before_launch_newest_three_sent(player, server, account):
    game = Game(player).install(exit_code=0)
    (player.install_dir / "crash-reports.txt").write_text(" YES\r\n")
    for number in (1000, 2000, 3000, 4000, 5000):
        game.put_crash(number, text=f"kind: native\nreport {number}\n")
    for number in range(1, 10):
        game.put_crash(number, text="old", folder="crashes/old")
    outcome = drive(player, "play")
    assert outcome.returncode == 0, outcome.stderr
    assert outcome.stdout == ("\nThe game crashed last time.\n"
                              "Crash report sent (#1). Thanks!\n"
                              "Crash report sent (#2). Thanks!\n"
                              "Crash report sent (#3). Thanks!\n" + STARTED)
    assert [r["crashed_at"] for r in server.crash_reports] == [3000, 4000, 5000]
    assert all(r["exit_code"] is None and r["kind"] == "native" for r in server.crash_reports)
    assert game.crash_numbers() == []
    assert game.crash_numbers("crashes/old") == [5, 6, 7, 8, 9, 1000, 2000, 3000, 4000, 5000]


def test_unreachable_keeps_the_report_and_the_next_start_sends_it(player, server, account):
    game = Game(player)
    game.put_crash(1700000000, text="kind: panic\n", dump=b"MDMP")
    (player.install_dir / "crash-reports.txt").write_text("yes")
    server.inject("close", path="/api/crash")
    outcome = drive(player, "check")
    assert outcome.returncode == 0, outcome.stderr
    prefix = "\nThe game crashed last time.\nCouldn't send the crash report (can't reach the server: "
    assert outcome.stdout.startswith(prefix), outcome.stdout
    assert outcome.stdout.endswith("); will try next time.\n")
    assert sorted(p.name for p in game.crashes.iterdir()) == ["crash-1700000000.dmp",
                                                              "crash-1700000000.txt"]

    outcome = drive(player, "check")
    assert outcome.stdout == "\nThe game crashed last time.\nCrash report sent (#1). Thanks!\n"
    assert server.crash_reports[0]["crashed_at"] == 1700000000
    assert "dump_gz" in server.crash_reports[0]
    assert game.crash_numbers() == [] and game.crash_numbers("crashes/old") == [1700000000]


def test_a_rejected_report_shows_the_servers_message_and_is_archived(player, server, account):
    game = Game(player)
    game.put_crash(42, text="x")
    (player.install_dir / "crash-reports.txt").write_text("yes")
    server.override("POST", "/api/crash", status=400, body={"message": "This build is too old."})
    outcome = drive(player, "check")
    assert outcome.stdout == ("\nThe game crashed last time.\n"
                              "The crash report wasn't taken: This build is too old.\n")
    assert game.crash_numbers() == [] and game.crash_numbers("crashes/old") == [42]


def test_refused_consent_is_kept_and_nothing_is_sent(player, server, account):
    # A Windows game ends with the exception code; the POSIX stand-in by the signal of that meaning.
    game = Game(player).install(**({"exit_code": 0xC0000005} if WINE else {"signal": "SEGV"}))
    outcome = drive(player, "launch", stdin="n\n")
    install = player.host_path(player.install_dir)
    assert outcome.stdout == (
        STARTED + "\nThe game crashed (exit code 0xC0000005 (access violation)).\n" + CONSENT_QUESTION
        + f"No crash reports will be sent. (Asked once: delete crash-reports.txt in {install} to be "
        "asked again.)\n" + "Press Enter to close.")
    assert (player.install_dir / "crash-reports.txt").read_bytes() == b"no"
    assert server.requests_to("/api/crash") == []
    assert len(game.crash_numbers("crashes/old")) == 1

    outcome = drive(player, "launch")
    assert "[Y/n]" not in outcome.stdout
    assert server.requests_to("/api/crash") == []


def test_end_of_input_at_the_question_refuses_this_time_only(player, server, account):
    game = Game(player)
    game.put_crash(7, text="x")
    outcome = drive(player, "check", stdin="")
    assert outcome.stdout == "\nThe game crashed last time.\n" + CONSENT_QUESTION
    assert not (player.install_dir / "crash-reports.txt").exists()
    assert server.requests_to("/api/crash") == []
    assert game.crash_numbers("crashes/old") == [7]


def test_bad_crash_files_are_absorbed(player, server, account):
    game = Game(player).install(exit_code=0)
    (player.install_dir / "crash-reports.txt").write_text("yes")
    (player.install_dir / "state.json").write_text('{"files":{"client/corvale-mw2.exe":{"sha256":7}}}')
    huge = b"kind: panic\n" + b"\xff" + b"C" * 3_000_000 + "é".encode() * 10
    game.put_crash(100, text=huge)
    game.put_crash(200, dump=b"MDMP only")  # a dump without its report
    lookalikes = ["crash-12.TXT", "crash-12.txt.bak", "crash-.txt", "crash-1a.txt", "crash-5.log"]
    for name in lookalikes:
        (game.crashes / name).write_text("not a crash file")
    (game.crashes / "crash-300.txt").mkdir()
    outcome = drive(player, "play")
    assert outcome.returncode == 0, outcome.stderr
    assert outcome.stdout == ("\nThe game crashed last time.\nCrash report sent (#1). Thanks!\n"
                              "Crash report sent (#2). Thanks!\n" + STARTED)
    first, second = server.crash_reports
    assert first["kind"] == "panic" and first["client_sha256"] == ""
    assert first["report"].startswith("kind: panic\n\ufffdCCC")
    assert first["report"].endswith("é" * 10)
    assert " bytes cut] ...\n" in first["report"]
    assert len(first["report"].encode()) < 262_144
    assert second["report"] == OWN_REPORT.format(time=200, exit="no exit code")
    assert gzip.decompress(base64.b64decode(second["dump_gz"])) == b"MDMP only"
    assert sorted(p.name for p in game.crashes.iterdir()) == sorted(lookalikes + ["crash-300.txt", "old"])


def test_a_crash_folder_that_cannot_be_made_leaves_nothing_to_say(player, server, account):
    Game(player).install(exit_code=3)
    (player.install_dir / "crashes").write_text("a file where the crash folder should be")
    outcome = drive(player, "launch", stdin="unread\n")
    assert outcome.returncode == 0
    assert outcome.stdout == STARTED
    assert server.requests_to("/api/crash") == []
