// Writing a release's file lists: each list, signed when a key is given, and its gzip copy, both
// readable by every user and on the disk.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "format/key_statement.h"
#include "format/list_key.h"
#include "format/list_signature.h"
#include "format/manifest.h"

namespace qz::publish {

// The key, serial and expiry that a release's lists are signed with, and the key statement they
// carry (signed under its epoch) for launchers built with root keys.
struct Signing {
  const ListKey* key;
  std::uint64_t serial;
  std::optional<std::uint64_t> expires;  // seconds since 1970; none: the lists never expire
  const KeyStatement* statement = nullptr;
};

// Signing under the serial with the key, valid for the seconds from now when given.
Signing signing_from_now(const ListKey& key, std::uint64_t serial,
                         std::optional<std::uint64_t> valid_for,
                         const KeyStatement* statement = nullptr);

// "with key ID as serial S", " in epoch E" with a statement and ", valid until DATE" when the
// lists expire.
std::string signing_text(const Signing& signing);

// Writes the list NAME and NAME.gz into the release folder, each under a temporary name first, so
// that a list signed again replaces the old one whole. Error: what failed, naming the file.
Result<void> write_list(const std::string& release, std::string_view name, ListKind kind,
                        const Manifest& list, const std::optional<Signing>& signing);

}  // namespace qz::publish
