#include "crash/report_text.h"

#include <algorithm>

#include "base/text.h"
#include "platform/env.h"

namespace qz {
namespace {

bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

char ascii_lower_char(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Replaces invalid UTF-8 in pieces. A piece is decoded up to its last byte that is not a
// continuation byte when that byte may still be followed by more of its sequence: decoding always
// starts afresh at such a byte, so cutting there gives the same result as decoding the whole.
class Utf8Repair {
 public:
  std::string feed(std::string_view bytes) {
    pending_.append(bytes);
    std::size_t cut = pending_.size();
    for (std::size_t back = 1; back <= 3 && back <= pending_.size(); ++back) {
      const char c = pending_[pending_.size() - back];
      if (is_continuation(c)) continue;
      if (static_cast<unsigned char>(c) >= 0x80) cut = pending_.size() - back;
      break;
    }
    std::string out = replace_invalid_utf8(std::string_view(pending_).substr(0, cut));
    pending_.erase(0, cut);
    return out;
  }
  std::string finish() {
    std::string out = replace_invalid_utf8(pending_);
    pending_.clear();
    return out;
  }

 private:
  std::string pending_;
};

// Replaces every occurrence of one search text, left to right without overlaps, ASCII letters
// matched without regard to case. Holds back fewer bytes than the search text is long, which is
// all that a match crossing into the next piece can need.
class FolderReplacer {
 public:
  FolderReplacer(std::string search, std::string placeholder)
      : search_(ascii_lower(search)), placeholder_(std::move(placeholder)) {}

  std::string feed(std::string_view bytes, bool last) {
    carry_.append(bytes);
    std::string out;
    std::size_t i = 0;
    while (true) {
      const std::size_t match = find(i);
      if (match == std::string::npos) break;
      out.append(carry_, i, match - i);
      out += placeholder_;
      i = match + search_.size();
    }
    const std::size_t keep = last ? 0 : std::min(carry_.size() - i, search_.size() - 1);
    out.append(carry_, i, carry_.size() - i - keep);
    carry_.erase(0, carry_.size() - keep);
    return out;
  }

 private:
  std::size_t find(std::size_t from) const {
    const std::size_t n = search_.size();
    for (std::size_t i = from; i + n <= carry_.size(); ++i) {
      if (ascii_lower_char(carry_[i]) != search_[0]) continue;
      std::size_t k = 1;
      while (k < n && ascii_lower_char(carry_[i + k]) == search_[k]) ++k;
      if (k == n) return i;
    }
    return std::string::npos;
  }

  std::string search_;
  std::string placeholder_;
  std::string carry_;
};

// Keeps the whole text while it is short, and only its head and tail once it is long.
class Shortener {
 public:
  void add(std::string_view bytes) {
    length_ += bytes.size();
    const std::size_t room = REPORT_TEXT_LIMIT + 1 - std::min(head_.size(), REPORT_TEXT_LIMIT + 1);
    head_.append(bytes.substr(0, room));
    tail_.append(bytes);
    if (tail_.size() > 4 * REPORT_TAIL_BYTES) tail_.erase(0, tail_.size() - REPORT_TAIL_BYTES);
  }

  std::string finish() {
    if (length_ <= REPORT_TEXT_LIMIT) return std::move(head_);
    std::size_t head_end = REPORT_HEAD_BYTES;
    while (head_end > 0 && is_continuation(head_[head_end])) --head_end;
    std::size_t tail_at = tail_.size() - REPORT_TAIL_BYTES;
    while (tail_at < tail_.size() && is_continuation(tail_[tail_at])) ++tail_at;
    const std::uint64_t tail_start = length_ - (tail_.size() - tail_at);
    head_.resize(head_end);
    return head_ + "\n... [" + std::to_string(tail_start - head_end) + " bytes cut] ...\n" +
           tail_.substr(tail_at);
  }

 private:
  std::uint64_t length_ = 0;
  std::string head_;
  std::string tail_;
};

}  // namespace

struct ReportText::Stages {
  Utf8Repair repair;
  std::vector<FolderReplacer> replacers;
  Shortener shortener;

  void pass(std::string text, bool last) {
    for (auto& replacer : replacers) text = replacer.feed(text, last);
    shortener.add(text);
  }
};

std::vector<FolderPlaceholder> personal_folders_from_environment() {
  std::vector<FolderPlaceholder> folders;
  for (const char* name : {"LOCALAPPDATA", "APPDATA", "USERPROFILE"}) {
    if (auto value = platform::get_env(name)) {
      folders.push_back({"%" + std::string(name) + "%", replace_invalid_utf8(*value)});
    }
  }
  return folders;
}

ReportText::ReportText(const std::vector<FolderPlaceholder>& folders)
    : stages_(std::make_unique<Stages>()) {
  for (const auto& folder : folders) {
    if (folder.value.size() < SHORTEST_FOLDER_REPLACED) continue;
    std::string backslashed = folder.value;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    std::string slashed = folder.value;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    stages_->replacers.emplace_back(backslashed, folder.placeholder);
    stages_->replacers.emplace_back(slashed, folder.placeholder);
  }
}

ReportText::ReportText(ReportText&&) noexcept = default;
ReportText& ReportText::operator=(ReportText&&) noexcept = default;
ReportText::~ReportText() = default;

void ReportText::add(std::string_view bytes) {
  stages_->pass(stages_->repair.feed(bytes), false);
}

std::string ReportText::finish() {
  stages_->pass(stages_->repair.finish(), true);
  return stages_->shortener.finish();
}

}  // namespace qz
