// Work spread over every core of the machine: the publisher hashes and copies on all of them.
#pragma once
#include <cstddef>
#include <functional>

#include "base/result.h"

namespace qz::publish {

// Runs work(i) for every i below count on `threads` threads (0: as many as the machine has
// cores), each index once. After the first failure no further index is started; that failure is
// given (when several fail at once, the one of the lowest index).
Result<void> for_each_parallel(std::size_t count,
                               const std::function<Result<void>(std::size_t)>& work,
                               std::size_t threads = 0);

}  // namespace qz::publish
