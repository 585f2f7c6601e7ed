#include "update/state_file.h"

#include "format/strict_reader.h"
#include "platform/fs.h"
#include "update/held_file_retry.h"

namespace qz {
namespace {

std::string state_path(const std::string& install_dir) {
  return platform::join(install_dir, "state.json");
}

// The records of an open "state.json" and its length; no records when it is unreadable. Read as
// it is parsed: only the records are held, not the whole text as well.
State read_state(platform::File& file, std::uint64_t& length) {
  auto state = parse_state([&](char* buffer, std::size_t size) {
    auto n = file.read(buffer, size);
    if (n.has_value()) length += *n;
    return n;
  });
  if (!state.has_value()) return {};
  return std::move(*state);
}

}  // namespace

State load_state(const std::string& install_dir) {
  auto file = platform::File::open_read(state_path(install_dir));
  if (!file.has_value()) return {};
  std::uint64_t length = 0;
  return read_state(*file, length);
}

StateFile::StateFile(platform::FileSystem& files, Timing& timing, const std::string& install_dir)
    : files_(files), timing_(timing), path_(state_path(install_dir)) {
  auto file = files_.open_read(path_);
  if (file.has_value()) records_ = read_state(*file, text_length_);
}

void StateFile::store(const std::string& path, const Known& known) {
  records_.insert_or_assign(path, known);
  changed_ = true;
}

void StateFile::checkpoint() {
  if (!changed_) return;
  const std::string text = state_json(records_);
  text_length_ = text.size();
  // Windows refuses to replace a read-only file, even the launcher's own.
  ignore_failure(files_.clear_read_only(path_));
  auto replaced = platform::replace_file(files_, path_, text, [this](const auto& rename) {
    return retry_while_held(timing_, rename);
  });
  if (replaced.has_value()) changed_ = false;
}

}  // namespace qz
