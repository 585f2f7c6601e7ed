// The text of a crash report as it leaves the player's PC, built from the bytes as they are read:
// invalid UTF-8 replaced by U+FFFD, the player's folders replaced by placeholders, and a long text
// shortened in the middle. Memory stays bounded however long the input is, and the result does not
// depend on how the input is cut into pieces.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

// A personal folder and the placeholder that stands for it ("%APPDATA%").
struct FolderPlaceholder {
  std::string placeholder;
  std::string value;
};

// LOCALAPPDATA, APPDATA and USERPROFILE, in this order, each that is set.
std::vector<FolderPlaceholder> personal_folders_from_environment();

// A text longer than this is shortened to its head and tail.
inline constexpr std::size_t REPORT_TEXT_LIMIT = 262'144;
inline constexpr std::size_t REPORT_HEAD_BYTES = 196'608;
inline constexpr std::size_t REPORT_TAIL_BYTES = 52'428;
// Shorter folder values are left alone (they would match too much, "C:\" for one).
inline constexpr std::size_t SHORTEST_FOLDER_REPLACED = 4;

class ReportText {
 public:
  // Each folder value of at least four bytes is replaced in both slash forms, ASCII letters
  // matched without regard to case, the folders one after the other in the order given.
  explicit ReportText(const std::vector<FolderPlaceholder>& folders);
  ReportText(ReportText&&) noexcept;
  ReportText& operator=(ReportText&&) noexcept;
  ~ReportText();

  void add(std::string_view bytes);
  // The final text; the object is spent afterwards.
  std::string finish();

 private:
  struct Stages;
  std::unique_ptr<Stages> stages_;
};

}  // namespace qz
