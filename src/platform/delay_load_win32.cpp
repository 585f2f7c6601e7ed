// What happens when a DLL that the launcher loads on first use (cmake/delay_load.cmake) cannot be
// loaded, or lacks a function: a DLL missing or broken on the player's machine. The delay-load
// helper then calls the failure hook below before it gives up; without a hook it raises an
// exception, which ends the launcher. The hook makes each call into such a DLL fail the way the
// function itself reports a failure, so that the caller's own handling applies: a password that
// cannot be protected is not stored, one that cannot be unprotected counts as none.
//
// The helper (mingw-w64's __delayLoadHelper2) works thus: when loading fails it calls the hook
// with dliFailLoadLib and takes the module handle returned as the DLL's (0: the exception); it
// then looks each function up in that module, and when the look-up fails it calls the hook with
// dliFailGetProc and puts the address returned in the import table (0: the exception).
#include <windows.h>
// delayimp.h needs the types of windows.h first.
#include <delayimp.h>

#include <atomic>
#include <cstdint>

namespace {

// Why the DLL could not be loaded (or the function found), for the stand-ins that report it.
std::atomic<DWORD> last_failure{ERROR_MOD_NOT_FOUND};

// The functions of crypt32 report a failure as FALSE or a null pointer, with the reason in
// GetLastError. On x86-64 the caller removes the arguments, so one stand-in serves every one.
std::uintptr_t failed_crypt32_call() {
  SetLastError(last_failure.load());
  return 0;
}

// The functions of bcrypt report a failure as an NTSTATUS other than success.
LONG failed_bcrypt_call() {
  return static_cast<LONG>(STATUS_DLL_NOT_FOUND);
}

// The stand-in for the functions of a DLL, or nullptr for a DLL whose failure convention is not
// known here (the helper's exception then stays).
FARPROC stand_in_for(const char* dll) {
  // Through void (*)(): the import table holds addresses, whatever the function's type.
  using Address = void (*)();
  if (lstrcmpiA(dll, "crypt32.dll") == 0) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<Address>(&failed_crypt32_call));
  }
  if (lstrcmpiA(dll, "bcrypt.dll") == 0) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<Address>(&failed_bcrypt_call));
  }
  return nullptr;
}

FARPROC WINAPI on_delay_load_failure(unsigned notification, PDelayLoadInfo info) {
  const FARPROC stand_in = stand_in_for(info->szDll);
  if (stand_in == nullptr) return nullptr;
  const HMODULE launcher = GetModuleHandleW(nullptr);
  if (notification == dliFailLoadLib) {
    last_failure = info->dwLastError;
    // The launcher's own module stands for the DLL: it exports none of the DLL's functions, so
    // every look-up in it fails and comes back here as dliFailGetProc.
    return reinterpret_cast<FARPROC>(launcher);
  }
  if (notification == dliFailGetProc) {
    // A DLL that loaded but lacks the function (an older Windows) reports that.
    if (info->hmodCur != launcher) last_failure = info->dwLastError;
    return stand_in;
  }
  return nullptr;
}

}  // namespace

// Read by the helper; the linker is told to take this definition (CMakeLists.txt), not the
// runtime's empty one.
extern "C" {
PfnDliHook __pfnDliFailureHook2 = on_delay_load_failure;
}
