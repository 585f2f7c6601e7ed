/*
 * Signs a release's list when a Signing is given, renders it as JSON and puts the plain and gzip
 * forms in the release folder. Signing comes first, so a key that fails leaves the files as they
 * were. Both forms are made from the same JSON string and go through replace_shared, which writes
 * beside the final name and then renames.
 */
#include "publish/list_writer.h"

#include "base/utc_time.h"
#include "format/file_area.h"
#include "format/manifest_json.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "publish/gzip_text.h"
#include "publish/shared_files.h"

namespace qz::publish {
namespace {

// Writes the file under a temporary name and renames it over the final one.
Result<void> replace_shared(const std::string& path, const PieceWriter& fill) {
  const std::string temporary = path + ".new";
  auto written = write_shared(temporary, fill);
  if (!written.has_value()) return written;
  if (auto renamed = platform::rename_replace(temporary, path); !renamed.has_value()) {
    // The rename error is the one worth reporting, so a failed removal is ignored.
    ignore_failure(platform::remove_file(temporary));
    return wrap("can't write " + path + ": ", renamed.error());
  }
  return ok();
}

}  // namespace

Signing signing_from_now(const ListKey& key, std::uint64_t serial,
                         std::optional<std::uint64_t> valid_for, const KeyStatement* statement) {
  // Signing keeps pointers to the key and the statement, so both must outlive it.
  Signing signing{&key, serial, std::nullopt, statement};
  // The clock is read once here, so lists signed with the same Signing share one expiry.
  if (valid_for) signing.expires = platform::unix_seconds_now() + *valid_for;
  return signing;
}

std::string signing_text(const Signing& signing) {
  return "with key " + signing.key->id + " as serial " + std::to_string(signing.serial) +
         (signing.statement ? " in epoch " + std::to_string(signing.statement->epoch)
                            : std::string()) +
         (signing.expires ? ", valid until " + utc_minute(*signing.expires) : std::string());
}

Result<void> write_list(const std::string& release, std::string_view name, ListKind kind,
                        const Manifest& list, const std::optional<Signing>& signing) {
  std::optional<ListSignature> signature;
  const KeyStatement* statement = signing ? signing->statement : nullptr;
  if (signing) {
    // The epoch goes into the signed digest; without a statement it stays empty.
    const auto epoch = statement ? std::optional(statement->epoch) : std::nullopt;
    auto value = sign_list_digest(
        *signing->key, signed_list_digest(kind, list, signing->serial, signing->expires, epoch));
    if (!value.has_value()) return wrap("can't sign " + std::string(name) + ": ", value.error());
    // Serial and expiry must be the same values that went into the digest above, since the
    // signature is made over them.
    signature =
        ListSignature{signing->key->id, signing->serial, std::move(*value), signing->expires};
  }
  const std::string json = manifest_json(list, signature, statement);
  const std::string path = platform::join(release, name);
  // The plain list goes first; if it fails, the gzip copy isn't attempted.
  auto written = replace_shared(path, [&json](const PieceSink& put) { return put(json); });
  if (!written.has_value()) return written;
  return replace_shared(path + std::string(GZIP_SUFFIX),
                        [&json](const PieceSink& put) { return gzip_text(json, put); });
}

}  // namespace qz::publish
