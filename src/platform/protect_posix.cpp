// Stand-in for the Windows data protection service: AES-256-GCM under a random 256-bit key that
// is made once per OS user and kept in a file only that user can read, outside the install folder
// ($XDG_CONFIG_HOME/qz-launcher/protect.key, else ~/.config/qz-launcher/protect.key).
// A blob is nonce (12 bytes) + ciphertext + tag (16 bytes); under another key (another user, a
// lost key file) it does not unprotect.
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/protect.h"
#include "platform/syserror.h"

namespace qz::platform {
namespace {

constexpr std::size_t KEY_SIZE = 32;
constexpr std::size_t NONCE_SIZE = 12;
constexpr std::size_t TAG_SIZE = 16;

Error system_failure(std::string_view context) {
  return Error{std::string(context) + ": " + last_system_error_text()};
}

// The folder of the key: an absolute XDG_CONFIG_HOME, else HOME (or the user's home from the
// password database) + "/.config", then "/qz-launcher".
Result<std::string> key_folder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/qz-launcher";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    const passwd* entry = ::getpwuid(::geteuid());
    if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/') {
      return Error{"no home folder for the protection key"};
    }
    home = entry->pw_dir;
  }
  return std::string(home) + "/.config/qz-launcher";
}

// Makes a folder (and its parents) that only the owner may enter; an existing one must be a
// folder of this user, and is closed to others if it was open.
Result<void> make_private_folder(const std::string& path) {
  const auto sep = path.find_last_of('/');
  if (sep != std::string::npos && sep > 0) {
    const std::string parent = path.substr(0, sep);
    struct stat st;
    if (::stat(parent.c_str(), &st) != 0) {
      if (errno != ENOENT) return system_failure("can't open " + parent);
      auto made = make_private_folder(parent);
      if (!made.has_value()) return made;
    }
  }
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return system_failure("can't make " + path);
  }
  return ok();
}

Result<void> make_key_folder(const std::string& path) {
  auto made = make_private_folder(path);
  if (!made.has_value()) return made;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return system_failure("can't open " + path);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return Error{path + " is not a folder of this user"};
  }
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
    return system_failure("can't close " + path + " to other users");
  }
  return ok();
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads the key file; it must be a regular file of this user, closed to others, of key size.
// Nothing when there is no key yet.
Result<std::optional<std::string>> read_key(const std::string& path) {
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return system_failure("can't open " + path);
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return system_failure("can't read " + path);
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0 ||
      st.st_size != static_cast<off_t>(KEY_SIZE)) {
    return Error{path + " is not a protection key of this user"};
  }
  std::string key(KEY_SIZE, '\0');
  std::size_t done = 0;
  while (done < KEY_SIZE) {
    const ssize_t n = ::read(fd.get(), key.data() + done, KEY_SIZE - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Error{"can't read " + path};
    done += static_cast<std::size_t>(n);
  }
  return std::optional<std::string>(std::move(key));
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{last_system_error_text()};
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok();
}

// Makes a new random key under a temporary name and links it to its final name, so that a key
// is never seen half-written and two launchers starting at once agree on one key.
Result<void> create_key(const std::string& folder, const std::string& path) {
  std::string key(KEY_SIZE, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), KEY_SIZE) != 1) {
    return Error{"no random bytes for a protection key"};
  }
  const std::string temporary = folder + "/protect.key." + std::to_string(::getpid());
  ::unlink(temporary.c_str());
  {
    const Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0) return system_failure("can't make " + temporary);
    auto written = write_all(fd.get(), key);
    if (written.has_value() && ::fsync(fd.get()) != 0) written = Error{last_system_error_text()};
    if (!written.has_value()) {
      ::unlink(temporary.c_str());
      return Error{"can't write " + temporary + ": " + written.error().text};
    }
  }
  const bool linked = ::link(temporary.c_str(), path.c_str()) == 0;
  const int link_errno = errno;
  ::unlink(temporary.c_str());
  if (!linked && link_errno != EEXIST) {
    return Error{"can't make " + path + ": " + system_error_text(link_errno)};
  }
  return ok();
}

// Key bytes, wiped from memory when done with.
struct Key {
  std::string bytes;
  ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// The user's key; made first when create is set and there is none yet.
Result<std::string> user_key(bool create) {
  auto folder = key_folder();
  if (!folder.has_value()) return folder.error();
  const std::string path = *folder + "/protect.key";
  auto key = read_key(path);
  if (!key.has_value()) return key.error();
  if (!key->has_value()) {
    if (!create) return Error{"no protection key in " + *folder};
    auto made_folder = make_key_folder(*folder);
    if (!made_folder.has_value()) return made_folder.error();
    auto made = create_key(*folder, path);
    if (!made.has_value()) return made.error();
    key = read_key(path);
    if (!key.has_value()) return key.error();
    if (!key->has_value()) return Error{"no protection key in " + *folder};
  }
  return std::move(**key);
}

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

unsigned char* bytes_of(std::string& text) {
  return reinterpret_cast<unsigned char*>(text.data());
}
const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

Result<std::string> protect_bytes(std::string_view plain) {
  if (plain.size() > static_cast<std::size_t>(INT_MAX) - TAG_SIZE) {
    return Error{"too much data to protect"};
  }
  auto loaded = user_key(true);
  if (!loaded.has_value()) return loaded.error();
  const Key key{std::move(*loaded)};
  std::string blob(NONCE_SIZE + plain.size() + TAG_SIZE, '\0');
  unsigned char* nonce = bytes_of(blob);
  unsigned char* cipher = nonce + NONCE_SIZE;
  unsigned char* tag = cipher + plain.size();
  if (RAND_bytes(nonce, NONCE_SIZE) != 1) return Error{"no random bytes for a nonce"};
  CipherContext context(EVP_CIPHER_CTX_new());
  int length = 0;
  int final_length = 0;
  if (!context ||
      EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytes_of(key.bytes), nonce) !=
          1 ||
      EVP_EncryptUpdate(context.get(), cipher, &length, bytes_of(plain),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), cipher + length, &final_length) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, TAG_SIZE, tag) != 1) {
    return Error{"can't encrypt"};
  }
  return blob;
}

Result<std::string> unprotect_bytes(std::string_view blob) {
  if (blob.size() < NONCE_SIZE + TAG_SIZE || blob.size() > static_cast<std::size_t>(INT_MAX)) {
    return Error{"not a protected blob"};
  }
  auto loaded = user_key(false);
  if (!loaded.has_value()) return loaded.error();
  const Key key{std::move(*loaded)};
  const std::size_t plain_size = blob.size() - NONCE_SIZE - TAG_SIZE;
  const unsigned char* nonce = bytes_of(blob);
  const unsigned char* cipher = nonce + NONCE_SIZE;
  std::string tag(blob.substr(NONCE_SIZE + plain_size));
  std::string plain(plain_size, '\0');
  CipherContext context(EVP_CIPHER_CTX_new());
  int length = 0;
  int final_length = 0;
  if (!context ||
      EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytes_of(key.bytes), nonce) !=
          1 ||
      EVP_DecryptUpdate(context.get(), bytes_of(plain), &length, cipher,
                        static_cast<int>(plain_size)) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, TAG_SIZE, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(context.get(), bytes_of(plain) + length, &final_length) != 1) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return Error{"the data was not protected for this user or was changed"};
  }
  return plain;
}

}  // namespace qz::platform
