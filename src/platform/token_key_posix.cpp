// The engine interface is deprecated in OpenSSL 3 in favour of providers, but Debian 12 ships the
// PKCS#11 engine and no PKCS#11 provider.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/engine.h>
#include <openssl/err.h>

#include <string_view>

#include "platform/token_key.h"

namespace qz::platform {
namespace {

// Words for the reasons that the engine and the module give; the rest as OpenSSL says it.
Error engine_fault(const std::string& uri) {
  std::string what = "the PKCS#11 engine gave no reason";
  bool found = false;
  for (unsigned long code; (code = ERR_get_error()) != 0;) {
    const char* reason = ERR_reason_error_string(code);
    const std::string_view text = reason != nullptr ? reason : "";
    if (found) continue;
    if (text == "PIN incorrect") {
      what = "the token refused the PIN (wrong PIN)";
    } else if (text == "PIN locked") {
      what = "the token's PIN is locked";
    } else if (text == "object not found") {
      what = "no key " + uri + " in the token (or the token can't be found)";
    } else {
      char buffer[256];
      ERR_error_string_n(code, buffer, sizeof buffer);
      what = buffer;
      continue;  // a later entry may say more
    }
    found = true;
  }
  return Error{what};
}

}  // namespace

Result<EVP_PKEY*> open_token_key(const std::string& module, const std::string& uri,
                                 const std::string& pin) {
  ENGINE* engine = ENGINE_by_id("pkcs11");
  if (engine == nullptr) {
    ERR_clear_error();
    return Error{"OpenSSL's PKCS#11 engine is missing (Debian: libengine-pkcs11-openssl)"};
  }
  const bool ready = ENGINE_ctrl_cmd_string(engine, "MODULE_PATH", module.c_str(), 0) == 1 &&
                     ENGINE_ctrl_cmd_string(engine, "PIN", pin.c_str(), 0) == 1 &&
                     ENGINE_init(engine) == 1;
  EVP_PKEY* key = ready ? ENGINE_load_private_key(engine, uri.c_str(), nullptr, nullptr) : nullptr;
  Result<EVP_PKEY*> result = key;
  if (key == nullptr) {
    result = engine_fault(uri);
    if (ready) ENGINE_finish(engine);
  }
  // With a key the engine stays initialised to the end of the program: the key signs through the
  // module that the engine holds.
  ENGINE_free(engine);
  return result;
}

}  // namespace qz::platform
