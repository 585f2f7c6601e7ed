// Renames and deletes that meet a file another program holds for a moment. On Windows a virus
// scanner or an indexer opens a fresh file as soon as it appears, and a rename or delete is then
// refused (sharing violation, access denied) until it lets go, usually within a second.
#pragma once
#include <functional>

#include "base/result.h"
#include "update/timing.h"

namespace qz {

// Runs the operation; while it fails because another program holds the file, pauses and runs it
// again, with growing pauses of about 2 seconds in all. Gives the last outcome.
Result<void> retry_while_held(Timing& timing, const std::function<Result<void>()>& operation);

}  // namespace qz
