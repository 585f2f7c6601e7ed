// The key statement file that --make-statement writes and --statement reads: the member's JSON
// (key_statement.h) and a line end, public like the lists that carry it.
#pragma once
#include <cstdint>
#include <string>

#include "base/result.h"
#include "format/key_statement.h"
#include "format/list_key.h"

namespace qz::publish {

// Writes the file under a temporary name and renames it over FILE. Error: what failed.
Result<void> write_statement_file(const std::string& file, const KeyStatement& statement);

// The statement of FILE, checked for signing lists with the key: it reads, it verifies under the
// root key it carries, it has not expired at `now_unix`, and it names the key. Error: what is
// wrong, naming the file.
Result<KeyStatement> read_statement_file(const std::string& file, const ListKey& list_key,
                                         std::uint64_t now_unix);

}  // namespace qz::publish
