// For the crash module's unit tests: the shared test folder and bytes that do not compress.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "platform/fs.h"
#include "platform/test_folder.h"

namespace qz {

// The same pseudo-random bytes for the same size.
inline std::string random_bytes(std::size_t size) {
  std::mt19937 random(42);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

}  // namespace qz
