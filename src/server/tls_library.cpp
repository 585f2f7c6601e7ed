#include "server/tls_library.h"

#include <openssl/ssl.h>

namespace qz {

bool set_up_tls_library() {
  // The library runs its configuration step once per process; this settles it as "no
  // configuration", so that libcurl's later request to load it (curl_global_init) does nothing.
  return OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1;
}

}  // namespace qz
