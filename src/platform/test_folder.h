// For unit tests: a fresh folder per test, named after it, removed with its content afterwards.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "platform/fs.h"

namespace qz {

class TestFolder {
 public:
  TestFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // A random tail keeps work trees that run the same tests at once apart.
    std::string name = std::string("qz-") + info->test_suite_name() + "-" + info->name() + "-" +
                       std::to_string(std::random_device()());
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    root_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  ~TestFolder() {
    std::error_code ignored;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(root_, ignored);
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  // The folder itself, or a path inside it joined the platform's way.
  std::string path(std::string_view relative = "") const {
    return relative.empty() ? root_.string() : platform::join(root_.string(), relative);
  }
  void put(std::string_view relative, std::string_view bytes) const {
    std::filesystem::create_directories(std::filesystem::path(path(relative)).parent_path());
    std::ofstream(path(relative), std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string get(std::string_view relative) const {
    std::ifstream in(path(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(std::string_view relative) const {
    return std::filesystem::exists(std::filesystem::path(path(relative)));
  }

 private:
  std::filesystem::path root_;
};

}  // namespace qz
