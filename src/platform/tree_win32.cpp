/*
 * Lists, opens and removes folder trees with Win32 and native NT calls. HeldFolder keeps a folder
 * handle from open to close. Its walk goes by path and stamps each plain file through a
 * short-lived handle, while open_file goes one name at a time from the held handle and checks each
 * folder for a reparse point before using it as the next root. Paths are widened to UTF-16 just
 * before the system calls. The flush and permission functions at the end do no work on this
 * platform.
 */
#include <windows.h>
// winternl.h needs the types of windows.h first.
#include <winternl.h>

#include <utility>

#include "platform/durability.h"
#include "platform/find_win32.h"
#include "platform/folder_attributes.h"
#include "platform/fs.h"
#include "platform/links.h"
#include "platform/stamp_win32.h"
#include "platform/syserror.h"
#include "platform/tree.h"
#include "platform/wide_win32.h"

namespace qz::platform {
namespace {

// Other programs may still read, write, rename or delete what is open here; without the delete
// share a held folder could not be renamed.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The attributes that Windows reports go unchanged to may_enter_folder, so these constants must
// equal the Windows flags; a difference stops the build.
static_assert(ATTRIBUTE_DIRECTORY == FILE_ATTRIBUTE_DIRECTORY);
static_assert(ATTRIBUTE_REPARSE_POINT == FILE_ATTRIBUTE_REPARSE_POINT);

std::string exact_name(const wchar_t* name) {
  const std::wstring_view w(name);
  // The cast works because wchar_t has 16 bits on Windows, as char16_t does.
  return from_utf16_keeping_surrogates(
      std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
}

// The file's identity and change time, which the listing does not hold, and its size and
// last-write time from the file itself: Windows documents the listing's copy of those as possibly
// not current (updated lazily while another program has the file open).
Result<void> add_identity(const std::string& path, TreeEntry& entry) {
  // Asking for attributes alone succeeds even while another program has the file open without
  // sharing. Should the name have become a link since the listing, the link itself is stamped, not
  // its target.
  const HANDLE handle =
      CreateFileW(wide_path(path).c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_file_error();
  auto stamp = stamp_of(handle);
  CloseHandle(handle);
  if (!stamp.has_value()) return stamp.error();
  static_cast<FileStamp&>(entry) = *stamp;
  return ok();
}

// A name that is no folder where one is asked for (STATUS_NOT_A_DIRECTORY).
constexpr NTSTATUS NOT_A_DIRECTORY_STATUS = static_cast<NTSTATUS>(0xC0000103);

// Opens one name relative to an open folder (NtCreateFile with the folder as RootDirectory,
// synchronous like CreateFileW's handles); a reparse point is opened itself, never followed.
NTSTATUS open_relative(HANDLE folder, std::string_view name, ACCESS_MASK access, ULONG options,
                       HANDLE& handle) {
  // object_name only points into this string, so it must live until NtCreateFile returns.
  std::wstring text = wide(name);
  UNICODE_STRING object_name;
  object_name.Buffer = text.data();
  // Counted in bytes, without a terminator: "a.bin" gives 10.
  object_name.Length = static_cast<USHORT>(text.size() * sizeof(wchar_t));
  object_name.MaximumLength = object_name.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &object_name, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK status_block;
  // FILE_OPEN opens what exists and creates nothing. SYNCHRONIZE has to go with the synchronous
  // option, or the call fails.
  return NtCreateFile(&handle, access | SYNCHRONIZE, &attributes, &status_block, nullptr, 0,
                      SHARE_ALL, FILE_OPEN,
                      options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
}

// Whether the open folder may be entered (folder_attributes.h).
Result<bool> folder_to_enter(HANDLE folder) {
  FILE_ATTRIBUTE_TAG_INFO info;
  // Asks the open handle, not a path, so the answer is about the very folder that the next name is
  // opened in.
  if (!GetFileInformationByHandleEx(folder, FileAttributeTagInfo, &info, sizeof info)) {
    return last_file_error();
  }
  return may_enter_folder(info.FileAttributes);
}

Result<void> walk_into(const std::string& folder, const std::string& prefix,
                       std::vector<TreeEntry>& out) {
  // Subfolders are collected and walked after this folder's listing has returned, so listings
  // don't nest however deep the tree is.
  std::vector<std::string> folders;
  Result<void> inner = ok();
  auto listed = for_each_in_folder(folder, [&](const WIN32_FIND_DATAW& data) {
    const std::string name = exact_name(data.cFileName);
    const bool reparse = data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !reparse) {
      folders.push_back(name);
      return;
    }
    TreeEntry entry;
    entry.path = prefix + name;
    // The reparse test comes first, so a junction or directory link is a Link and is not entered.
    // Link and Other entries keep an empty stamp.
    entry.kind = reparse                                           ? TreeEntry::Kind::Link
                 : (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) ? TreeEntry::Kind::Other
                                                                   : TreeEntry::Kind::File;
    // The callback returns nothing and so can't end the listing: the first failure is kept in
    // inner, and later files are no longer stamped.
    if (inner.has_value() && entry.kind == TreeEntry::Kind::File) {
      inner = add_identity(join(folder, name), entry);
      if (!inner.has_value())
        inner = wrap("can't list " + join(folder, name) + ": ", inner.error());
    }
    out.push_back(std::move(entry));
  });
  if (!listed.has_value()) return wrap("can't list " + folder + ": ", listed.error());
  if (!inner.has_value()) return inner;
  for (const std::string& name : folders) {
    // With prefix "a/" and name "b" the entries below begin with "a/b/", while the folder path
    // grows by join.
    auto walked = walk_into(join(folder, name), prefix + name + "/", out);
    if (!walked.has_value()) return walked;
  }
  return ok();
}

}  // namespace

Result<HeldFolder> HeldFolder::open(const std::string& folder) {
  // FILE_TRAVERSE lets the handle serve as the root for relative opens, and CreateFileW opens a
  // folder only with FILE_FLAG_BACKUP_SEMANTICS. A link given as the folder itself is followed.
  const HANDLE handle =
      CreateFileW(wide_path(folder).c_str(), FILE_TRAVERSE | FILE_READ_ATTRIBUTES, SHARE_ALL,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return wrap("can't list " + folder + ": ", last_file_error());
  }
  return HeldFolder(folder, reinterpret_cast<std::intptr_t>(handle));
}

// The source is left with INVALID_HANDLE_VALUE, which close() skips, so the handle has one owner.
HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : path_(std::move(other.path_)),
      handle_(std::exchange(other.handle_, reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE))) {
}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
  // A self-move would otherwise close the handle it is meant to keep.
  if (this != &other) {
    close();
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE));
  }
  return *this;
}

HeldFolder::~HeldFolder() {
  close();
}

void HeldFolder::close() {
  const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
}

// The walk goes by path: what it finds is only ever read through open_file, which enters no
// reparse point and whose caller compares each file's identity with the walk's.
Result<std::vector<TreeEntry>> HeldFolder::walk() const {
  std::vector<TreeEntry> entries;
  auto walked = walk_into(path_, "", entries);
  if (!walked.has_value()) return walked.error();
  return entries;
}

Result<File> HeldFolder::open_file(std::string_view relative) const {
  const HANDLE held = reinterpret_cast<HANDLE>(handle_);
  HANDLE dir = held;
  // The held handle belongs to the object; only folders opened on the way are closed.
  const auto leave = [&dir, held] {
    if (dir != held) CloseHandle(dir);
  };
  std::size_t start = 0;
  // For "a/b/c.txt" the slashes at 1 and 3 open "a" and then "b"; start ends at 4, leaving
  // "c.txt". A refusal at the second names "a/b".
  for (auto slash = relative.find('/'); slash != std::string_view::npos;
       slash = relative.find('/', start)) {
    const Error not_a_folder{std::string(relative.substr(0, slash)) + NOT_A_FOLDER_ON_THE_WAY};
    HANDLE next = INVALID_HANDLE_VALUE;
    // FILE_DIRECTORY_FILE turns away a plain file, but a junction opens as itself and passes. That
    // is why folder_to_enter must still look at the handle.
    const NTSTATUS status =
        open_relative(dir, relative.substr(start, slash - start),
                      FILE_TRAVERSE | FILE_READ_ATTRIBUTES, FILE_DIRECTORY_FILE, next);
    leave();
    if (status == NOT_A_DIRECTORY_STATUS) return not_a_folder;
    // file_error compares Win32 codes, so the NT status is translated first; a sharing violation
    // then still sets file_held.
    if (!NT_SUCCESS(status)) return file_error(RtlNtStatusToDosError(status));
    dir = next;
    auto enter = folder_to_enter(dir);
    // dir is already the new folder, so leave() closes it here. A failed query refuses the folder
    // as well, with its own error.
    if (!enter.has_value() || !*enter) {
      leave();
      return enter.has_value() ? not_a_folder : enter.error();
    }
    start = slash + 1;
  }
  HANDLE file = INVALID_HANDLE_VALUE;
  // FILE_NON_DIRECTORY_FILE makes a folder in the file's place fail.
  const NTSTATUS status =
      open_relative(dir, relative.substr(start), GENERIC_READ, FILE_NON_DIRECTORY_FILE, file);
  leave();
  if (!NT_SUCCESS(status)) return file_error(RtlNtStatusToDosError(status));
  return File(reinterpret_cast<std::intptr_t>(file));
}

Result<void> remove_tree(const std::string& folder) {
  // Describes a link itself, not its target, so a link whose target is gone is still found and
  // removed.
  const DWORD attributes = GetFileAttributesW(wide_path(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    // The first code means that the last name is missing, the second a folder before it; either
    // way nothing is left to remove.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return ok();
    return file_error(code);
  }
  const bool is_folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
  if (is_folder && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    // Names are gathered before anything is deleted, so the folder does not change under its own
    // listing.
    std::vector<std::string> names;
    auto listed = for_each_in_folder(
        folder, [&](const WIN32_FIND_DATAW& data) { names.push_back(narrow(data.cFileName)); });
    if (!listed.has_value()) return listed;
    for (const std::string& name : names) {
      auto removed = remove_tree(join(folder, name));
      if (!removed.has_value()) return removed;
    }
  }
  // A directory link goes with RemoveDirectoryW, its target untouched.
  const bool removed = is_folder ? RemoveDirectoryW(wide_path(folder).c_str())
                                 : DeleteFileW(wide_path(folder).c_str());
  if (!removed) return last_file_error();
  return ok();
}

Result<void> make_hard_link(const std::string& existing, const std::string& link) {
  // Windows takes the new name first, the reverse of this function's order.
  if (!CreateHardLinkW(wide_path(link).c_str(), wide_path(existing).c_str(), nullptr)) {
    return last_file_error();
  }
  return ok();
}

Result<void> make_folder_link(const std::string& target, const std::string& link) {
  // The target is written with backslashes: Windows does not read "/" in a link's target.
  std::string windows_target = target;
  for (char& c : windows_target) {
    if (c == '/') c = '\\';
  }
  // Windows keeps file and directory links apart, so the kind must be stated. The unprivileged
  // flag lets accounts without the link privilege succeed when developer mode is on.
  if (!CreateSymbolicLinkW(
          wide_path(link).c_str(), wide(windows_target).c_str(),
          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    return last_file_error();
  }
  return ok();
}

// Succeeds without touching the folder; a caller gets no flush from it.
Result<void> sync_folder(const std::string&) {
  return ok();
}

Result<void> share_for_reading(const std::string&) {
  return ok();
}

// The empty string, which stands for no obstacle, is given without looking at the path.
std::string why_others_cannot_read(const std::string&) {
  return "";
}

}  // namespace qz::platform
