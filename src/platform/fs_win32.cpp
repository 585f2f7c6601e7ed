#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/find_win32.h"
#include "platform/fs.h"
#include "platform/stamp_win32.h"
#include "platform/syserror.h"
#include "platform/wide_win32.h"

namespace qz::platform {

extern const char PATH_SEPARATOR = '\\';

namespace {

Error last_error() {
  return last_file_error();
}

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Last-write time as Unix seconds: FILETIME counts 100 ns ticks since 1601-01-01.
std::uint64_t unix_seconds(const FILETIME& time) {
  constexpr std::uint64_t TICKS_AT_1970 = 116444736000000000ULL;
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return ticks < TICKS_AT_1970 ? 0 : (ticks - TICKS_AT_1970) / 10000000ULL;
}

// A directory link or junction: a reparse point whose tag says it stands for another name.
bool is_name_surrogate(DWORD attributes, DWORD reparse_tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(reparse_tag);
}

// A handle for reading metadata; FILE_FLAG_BACKUP_SEMANTICS lets it open folders too.
HANDLE open_for_metadata(const std::string& path, DWORD extra_flags) {
  return CreateFileW(wide_path(path).c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | extra_flags, nullptr);
}

Result<Metadata> metadata_of(const std::string& path, DWORD extra_flags) {
  const HANDLE handle = open_for_metadata(path, extra_flags);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  BY_HANDLE_FILE_INFORMATION info;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  const bool got = GetFileInformationByHandle(handle, &info) &&
                   GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag);
  Error error = got ? Error{""} : last_error();
  CloseHandle(handle);
  if (!got) return error;
  Metadata m;
  m.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  m.modified_unix = unix_seconds(info.ftLastWriteTime);
  m.is_link = is_name_surrogate(info.dwFileAttributes, tag.ReparseTag);
  m.is_directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !m.is_link;
  return m;
}

bool is_directory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

Result<std::intptr_t> open_handle(const std::string& path, DWORD access, DWORD disposition,
                                  DWORD share = SHARE_ALL, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  const HANDLE handle =
      CreateFileW(wide_path(path).c_str(), access, share, nullptr, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  return reinterpret_cast<std::intptr_t>(handle);
}

}  // namespace

Result<Metadata> metadata(const std::string& path) {
  return metadata_of(path, 0);
}

Result<Metadata> link_metadata(const std::string& path) {
  return metadata_of(path, FILE_FLAG_OPEN_REPARSE_POINT);
}

Result<void> create_directories(const std::string& path) {
  if (path.empty()) return file_error(ERROR_PATH_NOT_FOUND);
  const std::wstring native = wide_path(path);
  if (is_directory(native)) return ok();
  if (CreateDirectoryW(native.c_str(), nullptr)) return ok();
  DWORD failure = GetLastError();
  if (failure == ERROR_PATH_NOT_FOUND) {
    // Make the parent first: everything before the last separator (trailing ones skipped).
    const auto last = path.find_last_not_of("/\\");
    const auto sep = last == std::string::npos ? std::string::npos : path.find_last_of("/\\", last);
    if (sep != std::string::npos && sep > 0) {
      auto parent = create_directories(path.substr(0, sep));
      if (!parent.has_value()) return parent;
      if (CreateDirectoryW(native.c_str(), nullptr)) return ok();
      failure = GetLastError();
    }
  }
  // Made meanwhile by someone else: still no failure.
  if (failure == ERROR_ALREADY_EXISTS && is_directory(native)) return ok();
  return file_error(failure);
}

Result<void> remove_file(const std::string& path) {
  if (!DeleteFileW(wide_path(path).c_str())) return last_error();
  return ok();
}

Result<void> rename_replace(const std::string& from, const std::string& to) {
  if (!MoveFileExW(wide_path(from).c_str(), wide_path(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return last_error();
  }
  return ok();
}

Result<void> copy_file(const std::string& from, const std::string& to) {
  if (!CopyFileExW(wide_path(from).c_str(), wide_path(to).c_str(), nullptr, nullptr, nullptr, 0)) {
    return last_error();
  }
  return ok();
}

Result<void> remove_download_mark(const std::string& path) {
  if (DeleteFileW(wide_path(path + ":Zone.Identifier").c_str())) return ok();
  const DWORD failure = GetLastError();
  if (failure == ERROR_FILE_NOT_FOUND) return ok();
  return file_error(failure);
}

Result<void> make_runnable(const std::string&) {
  return ok();
}

Result<void> clear_read_only(const std::string& path) {
  const std::wstring native = wide_path(path);
  const DWORD attributes = GetFileAttributesW(native.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
  if (!(attributes & FILE_ATTRIBUTE_READONLY)) return ok();
  // Attributes that SetFileAttributesW cannot change are ignored by it; none left means normal.
  if (!SetFileAttributesW(native.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
    return last_error();
  }
  return ok();
}

Result<FileIdentity> file_identity(const std::string& path) {
  const HANDLE handle = open_for_metadata(path, 0);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  BY_HANDLE_FILE_INFORMATION info;
  const bool got = GetFileInformationByHandle(handle, &info);
  Error error = got ? Error{""} : last_error();
  CloseHandle(handle);
  if (!got) return error;
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

Result<std::vector<DirEntry>> list_directory(const std::string& path) {
  std::vector<DirEntry> entries;
  auto listed = for_each_in_folder(path, [&entries](const WIN32_FIND_DATAW& data) {
    DirEntry entry;
    entry.name = narrow(data.cFileName);
    // For a reparse point, dwReserved0 holds its tag.
    entry.is_link = is_name_surrogate(data.dwFileAttributes, data.dwReserved0);
    entry.is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !entry.is_link;
    entries.push_back(std::move(entry));
  });
  if (!listed.has_value()) return listed.error();
  return entries;
}

Result<std::string> final_path(const std::string& path) {
  const HANDLE handle = open_for_metadata(path, 0);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD n;
  for (;;) {
    n = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n < buffer.size()) break;
    buffer.resize(n);  // n is the size needed, with the terminating null
  }
  Error error = n == 0 ? last_error() : Error{""};
  CloseHandle(handle);
  if (n == 0) return error;
  buffer.resize(n);
  return narrow(buffer);
}

// Windows documents a folder listing's size and last-write time of a file as possibly not current
// (FindNextFileW: "may not be current" on NTFS under load; the folder's copy of them is updated
// lazily while another program has the file open) and names GetFileInformationByHandle as the
// way to be sure. A caller trusts a file whose size and time match its record without reading
// it, so each answer comes from the file itself.
struct MetadataReader::Folder {};

MetadataReader::MetadataReader(std::string folder)
    : base_(std::move(folder)), folder_(std::make_unique<Folder>()) {}

MetadataReader::~MetadataReader() = default;

Result<Metadata> MetadataReader::metadata(std::string_view relative) {
  return platform::metadata(join(base_, relative));
}

Result<File> File::open_read(const std::string& path) {
  auto handle = open_handle(path, GENERIC_READ, OPEN_EXISTING);
  if (!handle.has_value()) return handle.error();
  return File(*handle);
}

Result<File> File::open_write(const std::string& path) {
  auto handle = open_handle(path, GENERIC_WRITE, CREATE_ALWAYS);
  if (!handle.has_value()) return handle.error();
  return File(*handle);
}

Result<File> File::open_append(const std::string& path) {
  // Full write access (cutting and flushing need it) with writing shared with nobody: as the
  // only writer, the handle's position stays at the end once put there. Delete access lets the
  // handle rename the file (rename_to).
  auto handle =
      open_handle(path, GENERIC_WRITE | DELETE, OPEN_ALWAYS, FILE_SHARE_READ | FILE_SHARE_DELETE);
  if (!handle.has_value()) return handle.error();
  File file(*handle);
  const LARGE_INTEGER none{};
  if (!SetFilePointerEx(reinterpret_cast<HANDLE>(*handle), none, nullptr, FILE_END)) {
    return last_error();
  }
  return file;
}

Result<std::uint64_t> File::size() {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(reinterpret_cast<HANDLE>(handle_), &size)) return last_error();
  return static_cast<std::uint64_t>(size.QuadPart);
}

Result<FileStamp> File::stamp() {
  return stamp_of(reinterpret_cast<HANDLE>(handle_));
}

Result<void> File::cut_to(std::uint64_t size) {
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(size);
  const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  if (!SetFilePointerEx(handle, position, nullptr, FILE_BEGIN) || !SetEndOfFile(handle)) {
    return last_error();
  }
  return ok();
}

Result<void> File::start_writeback(std::uint64_t, std::uint64_t) {
  return ok();
}

Result<void> File::sync() {
  if (!FlushFileBuffers(reinterpret_cast<HANDLE>(handle_))) return last_error();
  return ok();
}

// Renaming by name (MoveFileExW) opens the file once more, and Windows does not document which
// sharing that open asks for, so it could be refused by this very handle's writing; a rename
// through the handle needs only its delete access. The new name is a full path.
Result<void> File::rename_to(const std::string&, const std::string& to) {
  const std::wstring name = wide_path(to);
  const std::size_t name_bytes = name.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(offsetof(FILE_RENAME_INFO, FileName) + name_bytes +
                                    sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name_bytes);
  std::copy(name.begin(), name.end(), info->FileName);
  info->FileName[name.size()] = L'\0';
  if (!SetFileInformationByHandle(reinterpret_cast<HANDLE>(handle_), FileRenameInfo, info,
                                  static_cast<DWORD>(buffer.size()))) {
    return last_error();
  }
  return ok();
}

void File::close() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

Result<std::size_t> File::read(char* buffer, std::size_t size) {
  DWORD got = 0;
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, chunk, &got, nullptr)) {
    if (GetLastError() == ERROR_BROKEN_PIPE) return std::size_t{0};
    return last_error();
  }
  return std::size_t{got};
}

// Writes all the bytes in pieces of at most 1 GiB.
Result<void> File::write(std::string_view bytes) {
  std::uint64_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    if (!WriteFile(reinterpret_cast<HANDLE>(handle_), bytes.data() + done, chunk, &written,
                   nullptr)) {
      return last_error();
    }
    done += written;
  }
  return ok();
}

}  // namespace qz::platform
