#include "update/state_file.h"

#include <algorithm>

#include "format/strict_reader.h"
#include "platform/fs.h"

namespace qz {
namespace {

std::string state_path(const std::string& install_dir) {
  return platform::join(install_dir, "state.json");
}

// How many leading bytes of the file, read from its start, are those of the text.
std::size_t same_start(platform::File& file, std::string_view text) {
  if (!file.seek(0).has_value()) return 0;
  char buffer[65536];
  std::size_t same = 0;
  while (same < text.size()) {
    auto n = file.read(buffer, std::min(sizeof buffer, text.size() - same));
    if (!n.has_value() || *n == 0) break;
    const auto differs = std::mismatch(buffer, buffer + *n, text.begin() + same).first;
    same += static_cast<std::size_t>(differs - buffer);
    if (differs != buffer + *n) break;
  }
  return same;
}

}  // namespace

State load_state(const std::string& install_dir) {
  auto file = platform::File::open_read(state_path(install_dir));
  if (!file.has_value()) return {};
  // Read as it is parsed: only the records are held, not the whole text as well.
  auto state =
      parse_state([&file](char* buffer, std::size_t size) { return file->read(buffer, size); });
  if (!state.has_value()) return {};
  return std::move(*state);
}

StateFile::StateFile(platform::FileSystem& files, const std::string& install_dir)
    : files_(files), path_(state_path(install_dir)) {
  auto file = files_.open_read(path_);
  if (!file.has_value()) return;  // nothing known: the first store writes the whole text
  std::uint64_t length = 0;
  bool read_whole = true;
  auto state = StateText::read([&](char* buffer, std::size_t size) {
    auto n = file->read(buffer, size);
    if (n.has_value())
      length += *n;
    else
      read_whole = false;
    return n;
  });
  if (state.has_value()) state_ = std::move(*state);
  if (read_whole) length_ = length;
  // What the file already holds need not be written again; white space or repeated paths in it
  // differ from the one form, and are rewritten by the first store.
  known_ = same_start(*file, state_.text());
}

void StateFile::store(const std::string& path, const Known& known) {
  state_.change_for(path, known, change_);
  if (write(change_)) state_.store(path, known, change_);
}

void StateFile::flush() {
  if (file_ && unflushed_ && file_->sync().has_value()) unflushed_ = false;
}

bool StateFile::write(const StateText::Change& change) {
  if (!file_) {
    auto opened = files_.open_overwrite(path_);
    if (!opened.has_value()) return false;
    file_ = std::move(*opened);
  }
  if (!length_) {
    auto size = file_->size();
    if (!size.has_value()) return false;
    length_ = *size;
  }
  const std::string& old = state_.text();
  const std::uint64_t length = *length_;
  const std::size_t new_size = old.size() - change.removed + change.inserted.size();
  const std::size_t from = std::min(change.at, known_);
  bytes_.assign(old, from, change.at - from);
  bytes_ += change.inserted;
  // A record of the same length changes nothing after it; otherwise the rest of the text moves,
  // and blanks cover what is left of a longer one.
  if (change.removed != change.inserted.size() || known_ < old.size()) {
    bytes_.append(old, change.at + change.removed);
    if (length > new_size) bytes_.append(static_cast<std::size_t>(length - new_size), ' ');
  }
  const std::uint64_t end = from + bytes_.size();
  unflushed_ = true;
  if (!file_->write_at(from, bytes_).has_value()) {
    undo(from, end);
    return false;
  }
  known_ = new_size;
  cut_blanks(std::max(length, end), new_size);
  return true;
}

// Writes the old text back over the range [from, end) of a write that failed part-way, and
// blanks where the range lies beyond it. The range's room is there already for what landed;
// should this fail too, nothing is known beyond `from`.
void StateFile::undo(std::uint64_t from, std::uint64_t end) {
  const std::string& old = state_.text();
  const std::size_t start = static_cast<std::size_t>(from);
  const std::size_t text_end = static_cast<std::size_t>(std::min<std::uint64_t>(end, old.size()));
  bytes_.assign(old, start, text_end - start);
  if (end > old.size()) bytes_.append(static_cast<std::size_t>(end - old.size()), ' ');
  if (!file_->write_at(from, bytes_).has_value()) {
    known_ = std::min(known_, start);
    length_.reset();
    return;
  }
  known_ = std::max(known_, text_end);
  cut_blanks(std::max(*length_, end), old.size());
}

// The file, `length` bytes long, holds the text and blanks after it: the blanks go if they can.
// When the cut is refused they stay, and the next store writes over them.
void StateFile::cut_blanks(std::uint64_t length, std::size_t text_size) {
  length_ = length;
  if (length > text_size && file_->cut_to(text_size).has_value()) length_ = text_size;
}

}  // namespace qz
