/*
 * Writes a key statement as one line of JSON and reads it back for use with a given list key.
 * Reading strips the line ends that writing added before it parses, then checks expiry and the
 * key's name.
 */
#include "publish/statement_file.h"

#include "base/utc_time.h"
#include "platform/fs.h"

namespace qz::publish {

Result<void> write_statement_file(const std::string& file, const KeyStatement& statement) {
  const std::string temporary = file + ".new";
  auto written = platform::write_file(temporary, key_statement_json(statement) + "\n");
  // The rename runs only after a complete write, so a failed write leaves the old file in place.
  if (written.has_value()) written = platform::rename_replace(temporary, file);
  if (!written.has_value()) {
    // A failed removal is ignored so that the caller gets the error that caused it.
    ignore_failure(platform::remove_file(temporary));
    return wrap("can't write " + file + ": ", written.error());
  }
  return ok();
}

Result<KeyStatement> read_statement_file(const std::string& file, const ListKey& list_key,
                                         std::uint64_t now_unix) {
  auto text = platform::read_file(file);
  if (!text.has_value()) return wrap("can't read the key statement " + file + ": ", text.error());
  while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
  auto statement = read_key_statement({*text});
  if (!statement.has_value()) {
    return wrap("the key statement " + file + " is refused: ", statement.error());
  }
  // The expiry second itself is already too late: a statement that expires at 1,000 is accepted at
  // 999 and refused at 1,000.
  if (statement->expires && now_unix >= *statement->expires) {
    return Error{"the key statement " + file + " expired on " + utc_minute(*statement->expires)};
  }
  if (!names_key(*statement, list_key)) {
    return Error{"the key statement " + file + " does not name the signing key " + list_key.id +
                 ": launchers built with root keys would refuse the lists"};
  }
  return statement;
}

}  // namespace qz::publish
