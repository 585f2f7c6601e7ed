// The Windows data protection service (DPAPI), bound to the current Windows user: no
// description, no additional entropy, no prompt, and CRYPTPROTECT_UI_FORBIDDEN alone so that
// Windows never shows a dialog.
#include <windows.h>
// dpapi.h needs the types of windows.h first.
#include <dpapi.h>

#include <cstdint>

#include "platform/protect.h"
#include "platform/syserror.h"

namespace qz::platform {
namespace {

// The length field of a DATA_BLOB is 32 bits wide: 4 GiB or more cannot be passed.
constexpr std::uint64_t MAX_BLOB_SIZE = 0xFFFFFFFFull;

Result<std::string> call_data_protection(std::string_view input, bool protect) {
  if (static_cast<std::uint64_t>(input.size()) > MAX_BLOB_SIZE) {
    return Error{"too much data to protect (4 GiB or more)"};
  }
  DATA_BLOB in{static_cast<DWORD>(input.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(input.data()))};
  DATA_BLOB out{0, nullptr};
  BOOL done;
  if (protect) {
    done =
        CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
  } else {
    done = CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                              &out);
  }
  if (!done) return Error{last_system_error_text()};
  if (out.pbData == nullptr) return Error{"the data protection service gave no data"};
  std::string result(reinterpret_cast<const char*>(out.pbData), out.cbData);
  if (!protect) SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return result;
}

}  // namespace

Result<std::string> protect_bytes(std::string_view plain) {
  return call_data_protection(plain, true);
}

Result<std::string> unprotect_bytes(std::string_view blob) {
  return call_data_protection(blob, false);
}

}  // namespace qz::platform
