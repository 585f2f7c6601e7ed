#include "format/manifest_path.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "base/text.h"
#include "base/windows_names.h"
#include "format/launcher_files.h"

namespace qz {
namespace {

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// Where the first piece of a path ends: its first "/" or "\", or npos.
std::size_t piece_end(std::string_view path) {
  const auto found =
      std::find_if(path.begin(), path.end(), [](char c) { return c == '/' || c == '\\'; });
  return found == path.end() ? std::string_view::npos
                             : static_cast<std::size_t>(found - path.begin());
}

using PathAt = std::function<std::string_view(std::size_t)>;

// A hash of a path's key (windows_path_key) for a path that check_manifest_path accepts: FNV-1a
// over the key's bytes, mixed. Made straight from the path in the usual case, where the key is the
// path upper-cased with "/" for "\\" (ASCII, and no name ends in a dot or a space); otherwise
// from the key, made in `key`.
std::uint64_t key_hash(std::string_view path, std::string& key) {
  constexpr std::uint64_t START = 14695981039346656037ull, PRIME = 1099511628211ull;
  std::uint64_t hash = START;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    const bool name_ends = i + 1 == path.size() || is_separator(path[i + 1]);
    if (static_cast<unsigned char>(c) >= 0x80 || (name_ends && (c == '.' || c == ' '))) {
      windows_path_key(path, key);
      hash = START;
      for (const char k : key) hash = (hash ^ static_cast<unsigned char>(k)) * PRIME;
      break;
    }
    const char k = c == '\\' ? '/' : c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    hash = (hash ^ static_cast<unsigned char>(k)) * PRIME;
  }
  hash ^= hash >> 33;  // FNV's low bits are weak: the slot comes from them
  hash *= 0xff51afd7ed558ccdull;
  hash ^= hash >> 33;
  return hash;
}

// The first path of each file met so far, found by the hash of the file's key: an open-addressing
// table of 8 bytes a slot, at most half full, that keeps no key (keys are made from their paths
// when hashes match). Paths are numbered below 2^32 - 1.
class FirstPaths {
 public:
  FirstPaths(std::size_t count, const PathAt& path_at) : path_at_(path_at) {
    std::size_t capacity = 16;
    while (capacity < 2 * count) capacity *= 2;
    slots_.resize(capacity);
  }

  // The first path of the file of the path at index; nothing when that path is the first, which
  // it then becomes.
  std::optional<std::size_t> first_of(std::size_t index) {
    Slot* empty = nullptr;
    const auto first = find(path_at_(index), empty);
    if (!first) empty->number = static_cast<std::uint32_t>(index + 1);
    return first;
  }

  // The first path met so far of the file that `path` names, or nothing.
  std::optional<std::size_t> file_of(std::string_view path) {
    Slot* empty = nullptr;
    return find(path, empty);
  }

 private:
  struct Slot {
    std::uint32_t hash_part = 0;
    std::uint32_t number = 0;  // the path's index + 1; 0: empty
  };

  // Finds the path's file; when it is not there, `empty` is the slot where it goes, its hash part
  // set.
  std::optional<std::size_t> find(std::string_view path, Slot*& empty) {
    const std::uint64_t hash = key_hash(path, key_);
    const auto part = static_cast<std::uint32_t>(hash >> 32);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      Slot& slot = slots_[at];
      if (slot.number == 0) {
        slot.hash_part = part;
        empty = &slot;
        return std::nullopt;
      }
      if (slot.hash_part != part) continue;
      windows_path_key(path, key_);
      windows_path_key(path_at_(slot.number - 1), other_key_);
      if (other_key_ == key_) return slot.number - 1;
    }
  }

  const PathAt& path_at_;
  std::vector<Slot> slots_;
  std::string key_, other_key_;
};

}  // namespace

bool is_printable(char32_t c) {
  const auto in = [c](char32_t first, char32_t last) { return c >= first && c <= last; };
  return !(c < 0x20 || in(0x7F, 0xA0) || c == 0xAD || in(0x600, 0x605) || c == 0x61C ||
           c == 0x6DD || c == 0x70F || c == 0x1680 || c == 0x180E || in(0x2000, 0x200F) ||
           in(0x2028, 0x202F) || in(0x205F, 0x2064) || in(0x2066, 0x206F) || c == 0x3000 ||
           in(0xE000, 0xF8FF) || c == 0xFEFF || in(0xFFF9, 0xFFFB) || in(0xFFFE, 0xFFFF) ||
           in(0xF0000, 0x10FFFF));
}

bool names_windows_device(std::string_view path) {
  for (;;) {
    const auto end = piece_end(path);
    if (is_windows_device_name(path.substr(0, end))) return true;
    if (end == std::string_view::npos) return false;
    path.remove_prefix(end + 1);
  }
}

bool names_short_alias(std::string_view path) {
  for (;;) {
    const auto end = piece_end(path);
    if (is_short_name_shape(windows_clean_name(path.substr(0, end), end == path.npos))) {
      return true;
    }
    if (end == std::string_view::npos) return false;
    path.remove_prefix(end + 1);
  }
}

std::vector<RefusedPath> refused_paths(std::size_t count, const PathAt& path_at) {
  std::vector<RefusedPath> refused;
  std::vector<bool> is_refused(count);
  FirstPaths first_paths(count, path_at);
  const auto refuse = [&](RefusedPath why) {
    is_refused[why.index] = true;
    refused.push_back(why);
  };
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view path = path_at(i);
    if (!check_manifest_path(path)) {
      refuse({i, PathFault::LeavesInstall});
    } else if (names_windows_device(path)) {
      refuse({i, PathFault::Device});
    } else if (launcher_file_of(path)) {
      refuse({i, PathFault::LauncherFile});
    } else if (names_short_alias(path)) {
      refuse({i, PathFault::ShortAlias});
    } else {
      const auto first = first_paths.first_of(i);
      if (first && path_at(*first) != path) refuse({i, PathFault::SameFile, *first});
    }
  }
  // Each path's download file, looked up among the files of the list once all are known.
  std::string part;
  for (std::size_t i = 0; i < count; ++i) {
    if (is_refused[i]) continue;
    part.assign(path_at(i)).append(".part");
    const auto file = first_paths.file_of(part);
    if (file && !is_refused[*file]) refuse({*file, PathFault::PartFile, i});
  }
  std::stable_sort(refused.begin(), refused.end(),
                   [](const RefusedPath& a, const RefusedPath& b) { return a.index < b.index; });
  return refused;
}

bool check_manifest_path(std::string_view path) {
  if (path.empty() || path.find(':') != std::string_view::npos || is_separator(path.front())) {
    return false;
  }
  for (;;) {
    const auto end = piece_end(path);
    const std::string_view piece = path.substr(0, end);
    if (piece.empty() || piece == "." || piece == "..") return false;
    if (end == std::string_view::npos) return true;
    path.remove_prefix(end + 1);
  }
}

std::string quote_path(std::string_view path) {
  const std::string valid = replace_invalid_utf8(path);
  std::string_view rest = valid;
  std::string out = "\"";
  while (!rest.empty()) {
    const std::string_view bytes = rest;
    const char32_t c = take_code_point(rest);
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case 0:
        out += "\\0";
        continue;
    }
    if (is_printable(c)) {
      out += bytes.substr(0, bytes.size() - rest.size());
    } else {
      char escaped[16];
      std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(c));
      out += escaped;
    }
  }
  return out + "\"";
}

std::string refused_path_text(std::string_view path) {
  return "bad manifest: the path " + quote_path(path) + " isn't inside the install";
}

}  // namespace qz
