"""The Windows build as a file that players download: it loads no DLL at start-up that Windows
might take from the download's folder, a DLL loaded later that cannot be loaded makes its calls
fail, and its manifest runs it with the player's rights and long paths."""
import os
import re
import subprocess
import xml.etree.ElementTree as ElementTree

import pytest

from launcher_harness import BUILD, WINE, WINEPREFIX
from pe_file import RT_MANIFEST, PeFile

pytestmark = pytest.mark.skipif(not WINE, reason="the Windows build's own file")

# Windows takes these only from the system folder, whatever folder the program is in: the values
# of HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs on Windows 10 and 11, and
# ntdll, which every process has loaded before the program's imports. Any other DLL is looked for
# in the program's own folder first, so the launcher loads it only later, after main has limited
# the search to the system folder (delay-loaded).
KNOWN_DLLS = {
    "advapi32.dll", "clbcatq.dll", "combase.dll", "comdlg32.dll", "coml2.dll", "difxapi.dll",
    "gdi32.dll", "gdiplus.dll", "imagehlp.dll", "imm32.dll", "kernel32.dll", "msctf.dll",
    "msvcrt.dll", "normaliz.dll", "nsi.dll", "ole32.dll", "oleaut32.dll", "psapi.dll",
    "rpcrt4.dll", "sechost.dll", "setupapi.dll", "shcore.dll", "shell32.dll", "shlwapi.dll",
    "user32.dll", "wldap32.dll", "ws2_32.dll", "ntdll.dll",
}
MANIFEST = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
WINDOWS_SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"


@pytest.fixture(scope="module")
def launcher():
    return PeFile(BUILD / "Vantorra.exe")


def test_every_dll_loaded_at_start_up_is_a_known_dll(launcher):
    imported = launcher.imported_dlls()
    assert "KERNEL32.dll" in imported  # the table was read
    assert [name for name in imported if name.lower() not in KNOWN_DLLS] == []


@pytest.mark.parametrize("overrides, expected", [
    ("", r"protected\nunprotected: secret1\n"),
    ("crypt32=d", r"protect failed: [^\n]+ \(os error \d+\)\nunprotect failed: [^\n]+ \(os error \d+\)\n"),
])
def test_a_delay_loaded_dll_that_cannot_be_loaded_makes_its_calls_fail(overrides, expected):
    # Wine's loader leaves out a DLL that WINEDLLOVERRIDES disables, as if it were missing.
    env = dict(os.environ, WINEPREFIX=WINEPREFIX, WINEDEBUG="-all", WINEDLLOVERRIDES=overrides)
    done = subprocess.run(["wine", str(BUILD / "test-programs" / "protect_probe.exe"), "secret1"],
                          capture_output=True, env=env, timeout=120)
    assert done.returncode == 0, done.stderr
    assert re.fullmatch(expected, done.stdout.decode()), done.stdout


def test_the_manifest_runs_as_invoker_on_windows_10_and_11_with_long_paths(launcher):
    manifest = launcher.resource(RT_MANIFEST, 1)
    assert manifest is not None, "no manifest resource"
    root = ElementTree.fromstring(manifest)
    assert root.tag == MANIFEST + "assembly"
    levels = [e.get("level") for e in root.iter(ASM_V3 + "requestedExecutionLevel")]
    assert levels == ["asInvoker"]
    systems = [e.get("Id") for e in root.iter(COMPATIBILITY + "supportedOS")]
    assert systems == [WINDOWS_10_AND_11]
    long_paths = [e.text for e in root.iter(WINDOWS_SETTINGS_2016 + "longPathAware")]
    assert long_paths == ["true"]
