#include "publish/shared_files.h"

#include "platform/durability.h"
#include "platform/fs.h"

namespace qz::publish {

Result<void> write_shared(const std::string& path, const PieceWriter& fill) {
  auto file = platform::File::open_write(path);
  Result<void> written = file.has_value()
                             ? fill([&](std::string_view piece) { return file->write(piece); })
                             : Result<void>(file.error());
  if (written.has_value()) written = file->sync();
  if (written.has_value()) written = platform::share_for_reading(path);
  if (!written.has_value()) return wrap("can't write " + path + ": ", written.error());
  return ok();
}

Result<void> write_shared(const std::string& path, std::string_view bytes) {
  return write_shared(path, [bytes](const PieceSink& put) { return put(bytes); });
}

Result<void> make_shared_folder(const std::string& folder) {
  auto made = platform::create_directories(folder);
  if (made.has_value()) made = platform::share_for_reading(folder);
  if (!made.has_value()) return wrap("can't make " + folder + ": ", made.error());
  return ok();
}

}  // namespace qz::publish
