#include "publish/signing_key.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <cstring>

#include "platform/console.h"
#include "platform/fs.h"
#include "platform/owner.h"
#include "platform/sha256.h"
#include "platform/token_key.h"

namespace qz::publish {
namespace {

// A passphrase or PIN, wiped from memory when it goes.
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string text) : text_(std::move(text)) {}
  Secret(Secret&& other) noexcept : text_(std::move(other.text_)) { other.wipe(); }
  Secret& operator=(Secret&& other) noexcept {
    wipe();
    text_ = std::move(other.text_);
    other.wipe();
    return *this;
  }
  ~Secret() { wipe(); }
  const std::string& text() const { return text_; }

 private:
  void wipe() { OPENSSL_cleanse(text_.data(), text_.size()); }
  std::string text_;
};

// The first line of the file, or of standard input for "-", without its line end. A secret is
// never taken from the command line, which every user of the machine can see.
Result<Secret> read_pass_file(const std::string& file) {
  if (file != "-") {
    auto shared = platform::others_may_read(file);
    if (!shared.has_value()) {
      return wrap("can't read the passphrase or PIN from " + file + ": ", shared.error());
    }
    if (*shared) {
      return Error{"the passphrase or PIN file " + file +
                   " can be read by other users; make it readable by its owner alone (chmod 600)"};
    }
  }
  auto text = file == "-" ? platform::read_stdin_line() : platform::read_file(file);
  if (!text.has_value()) {
    return wrap(
        "can't read the passphrase or PIN from " + (file == "-" ? "standard input" : file) + ": ",
        text.error());
  }
  Secret whole(std::move(*text));
  const std::string& line = whole.text();
  std::size_t end = line.find('\n');
  if (end == std::string::npos) end = line.size();
  if (end > 0 && line[end - 1] == '\r') --end;  // a file written on Windows
  if (end == 0) return Error{"no passphrase or PIN in " + (file == "-" ? "standard input" : file)};
  return Secret(line.substr(0, end));
}

int give_passphrase(char* buffer, int size, int, void* secret) {
  const std::string& text = static_cast<const Secret*>(secret)->text();
  if (text.size() > static_cast<std::size_t>(size)) return -1;
  std::memcpy(buffer, text.data(), text.size());
  return static_cast<int>(text.size());
}

bool is_encrypted(std::string_view pem) {
  return pem.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string_view::npos ||
         pem.find("Proc-Type: 4,ENCRYPTED") != std::string_view::npos;
}

Result<EVP_PKEY*> open_key_file(const SigningKeyOptions& options) {
  const std::string& file = options.key;
  auto shared = platform::others_may_read(file);
  if (!shared.has_value()) return wrap("can't read the signing key " + file + ": ", shared.error());
  if (*shared) {
    return Error{"the signing key " + file +
                 " can be read by other users; make it readable by its owner alone (chmod 600)"};
  }
  auto pem = platform::read_file(file);
  if (!pem.has_value()) return wrap("can't read the signing key " + file + ": ", pem.error());
  const Secret text(std::move(*pem));
  Secret passphrase;
  if (is_encrypted(text.text())) {
    if (!options.pass_file) {
      return Error{"the signing key " + file +
                   " is encrypted: give its passphrase with --pass-file FILE (or - for standard "
                   "input)"};
    }
    auto read = read_pass_file(*options.pass_file);
    if (!read.has_value()) return read.error();
    passphrase = Secret(std::move(*read));
  }
  BIO* bio = BIO_new_mem_buf(text.text().data(), static_cast<int>(text.text().size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, give_passphrase, &passphrase);
  BIO_free(bio);
  ERR_clear_error();
  if (key == nullptr) {
    return Error{is_encrypted(text.text()) ? "the passphrase does not open the signing key " + file
                                           : file + " is not a private key in PEM form"};
  }
  return key;
}

Result<EVP_PKEY*> open_token_key(const SigningKeyOptions& options) {
  if (!options.key.starts_with("pkcs11:")) {
    return Error{"a key in a token is named by its pkcs11: URI, not " + options.key};
  }
  if (!options.pass_file) {
    return Error{
        "the token's PIN is needed: give it with --pass-file FILE (or - for standard "
        "input)"};
  }
  if (!platform::metadata(*options.pkcs11_module).has_value()) {
    return Error{"no PKCS#11 module at " + *options.pkcs11_module};
  }
  auto pin = read_pass_file(*options.pass_file);
  if (!pin.has_value()) return pin.error();
  auto key = platform::open_token_key(*options.pkcs11_module, options.key, pin->text());
  if (!key.has_value()) return wrap("can't open the signing key in the token: ", key.error());
  return key;
}

}  // namespace

Result<ListKey> open_signing_key(const SigningKeyOptions& options) {
  auto opened = options.pkcs11_module ? open_token_key(options) : open_key_file(options);
  if (!opened.has_value()) return opened.error();
  auto key = list_key(*opened);
  if (!key.has_value()) return wrap("can't sign with " + options.key + ": ", key.error());
  // A digest that no list has: the probe's signature signs nothing a launcher would take.
  platform::Sha256 hash;
  hash.update("qz signing key check");
  const std::string probe = hash.digest();
  auto signature = sign_list_digest(*key, probe);
  if (!signature.has_value()) {
    return wrap("can't sign with " + options.key + ": ", signature.error());
  }
  if (!verify_list_digest(*key, probe, *signature).has_value()) {
    return Error{"the signing key " + options.key + " gives signatures that do not verify"};
  }
  return key;
}

}  // namespace qz::publish
