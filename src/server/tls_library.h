// The TLS library's one-time set-up. It reads no OpenSSL configuration file: neither the file that
// OPENSSL_CONF names nor the library's built-in path (which in the Windows build begins with "/",
// the root of the current drive, where any signed-in user may create folders). So nothing on the
// disk or in the environment can lower the security level, change the cipher list or load
// anything that decides how the server is verified.
#pragma once

namespace qz {

// Must run before anything else in the process uses the library: its first use, even a digest,
// would otherwise read the configuration. Later calls do nothing. False when the library can't be
// set up.
bool set_up_tls_library();

}  // namespace qz
