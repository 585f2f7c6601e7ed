// SHA-256 fed piece by piece through libcrypto, which picks the CPU's SHA instructions when
// present (the TLS library of both builds).
#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace qz::platform {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view bytes);
  // The digest of everything fed, as 64 lower-case hexadecimal digits. Ends the computation.
  std::string hex_digest();
  // The same as its 32 bytes.
  std::string digest();
  // Starts over with nothing fed.
  void reset();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qz::platform
