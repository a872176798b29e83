// File access through the wide Win32 API. Every open shares read, write and
// delete access, so the game can go on writing, renaming and deleting its log
// while the watcher or discovery has it open.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "../file_system.h"
#include "../platform.h"
#include "../platform_error.h"
#include "unique_handle.h"
#include "windows_text.h"

namespace quorvane {

namespace {

// The read and query opens below use this. replace_file shares nothing on its temporary file, and
// append_file lets others only read.
constexpr DWORD share_everything = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// An unconvertible path and a failed open both give an empty handle, so callers have to check
// valid() before use.
UniqueHandle open_shared_for_reading(const std::string& path) {
  const auto wide = to_wide(path);
  if (!wide) return {};
  return UniqueHandle(CreateFileW(wide->c_str(), GENERIC_READ, share_everything, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The attributes of what the path names, with links (symbolic links, junctions)
// followed to their target; nullopt when it cannot be queried.
std::optional<DWORD> followed_attributes(const std::string& path) {
  const auto wide = to_wide(path);
  if (!wide) return std::nullopt;
  const DWORD attributes = GetFileAttributesW(wide->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  // Anything that is not a reparse point is answered here without the cost of opening it.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return attributes;
  // The attributes above describe the link itself; opening it follows it. No
  // access is asked for, and backup semantics allow opening a folder.
  UniqueHandle target(CreateFileW(wide->c_str(), 0, share_everything, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION information;
  // A link whose target is gone cannot be opened. The result is nullopt, so is_file and
  // is_directory both answer false for it.
  if (!target.valid() || !GetFileInformationByHandle(target.get(), &information)) {
    return std::nullopt;
  }
  return information.dwFileAttributes;
}

class Win32OpenFile final : public OpenFile {
 public:
  explicit Win32OpenFile(UniqueHandle handle) : handle_(std::move(handle)) {}

  // Asked of the system on every call, so growth or truncation since the open shows up.
  std::optional<std::uint64_t> size() override {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_.get(), &size)) return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
  }

  // An offset past the end succeeds, and the next read then gets 0 bytes.
  bool seek(std::uint64_t offset) override {
    LARGE_INTEGER distance;
    distance.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(handle_.get(), distance, nullptr, FILE_BEGIN) != 0;
  }

  std::optional<std::size_t> read(char* buffer, std::size_t capacity) override {
    // ReadFile takes a 32-bit count. Without the cap a capacity of 4 GiB (4294967296) would be
    // cast to 0 and look like the end of the file; with it, at most 1 GiB is read per call.
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(capacity, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(handle_.get(), buffer, wanted, &got, nullptr)) return std::nullopt;
    // 0 means the end for now, not a failure: the position stays there, and a later call picks up
    // bytes appended since.
    return got;
  }

  std::optional<std::uint64_t> file_id() override {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle_.get(), &information)) return std::nullopt;
    return (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  }

 private:
  UniqueHandle handle_;
};

class Win32FileSystem final : public FileSystem {
 public:
  bool is_file(const std::string& path) override {
    const auto attributes = followed_attributes(path);
    return attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }

  bool is_directory(const std::string& path) override {
    const auto attributes = followed_attributes(path);
    return attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

  // Gives bare names of files and folders alike, in the order the system lists them. A folder that
  // cannot be listed gives nullopt, an empty one an empty vector.
  std::optional<std::vector<std::string>> list_directory(const std::string& path) override {
    // The search takes a pattern, not a folder: "C:\logs" becomes "C:\logs\*".
    const auto pattern = to_wide(join_path(path, "*"));
    if (!pattern) return std::nullopt;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileExW(pattern->c_str(), FindExInfoBasic, &entry,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
      // An empty drive root has not even "." and "..".
      if (GetLastError() == ERROR_FILE_NOT_FOUND) return std::vector<std::string>{};
      return std::nullopt;
    }
    std::vector<std::string> names;
    do {
      const std::wstring_view name(entry.cFileName);
      if (name == L"." || name == L"..") continue;
      // A name that is not valid UTF-16 cannot be handed on as a path; leave it out.
      if (auto utf8 = to_utf8(name)) names.push_back(std::move(*utf8));
    } while (FindNextFileW(search, &entry));
    // A search handle has to be closed with FindClose; UniqueHandle would call CloseHandle on it.
    FindClose(search);
    return names;
  }

  // Reads until ReadFile reports 0 bytes instead of trusting a size taken beforehand, so a file
  // that grows meanwhile is still read to its end. An empty file gives an empty string; an error
  // midway discards what was read.
  std::optional<std::string> read_file(const std::string& path) override {
    UniqueHandle file = open_shared_for_reading(path);
    if (!file.valid()) return std::nullopt;
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return std::nullopt;
      if (got == 0) return bytes;
      bytes.append(buffer, got);
    }
  }

  std::unique_ptr<OpenFile> open_for_tail(const std::string& path) override {
    UniqueHandle file = open_shared_for_reading(path);
    if (!file.valid()) return nullptr;
    return std::make_unique<Win32OpenFile>(std::move(file));
  }

  // The path the system opens when following every link, without the "\\?\"
  // prefix of the long form it answers in.
  // Through an open handle: the time a folder listing shows can lag behind the
  // writes to a file the game holds open.
  std::optional<std::int64_t> last_written_ms(const std::string& path) override {
    UniqueHandle file = open_shared_for_reading(path);
    if (!file.valid()) return std::nullopt;
    FILETIME written{};
    if (!GetFileTime(file.get(), nullptr, nullptr, &written)) return std::nullopt;
    const std::uint64_t ticks =
        (std::uint64_t{written.dwHighDateTime} << 32) | written.dwLowDateTime;
    // 100-ns ticks since 1601; the Unix epoch is this many ticks later.
    constexpr std::int64_t unix_epoch_ticks = 116'444'736'000'000'000LL;
    return (static_cast<std::int64_t>(ticks) - unix_epoch_ticks) / 10'000;
  }

  // The path the system opens when following every link, without the "\\?\"
  // prefix of the long form it answers in.
  std::optional<std::string> resolved_path(const std::string& path) override {
    const auto wide = to_wide(path);
    if (!wide) return std::nullopt;
    UniqueHandle opened(CreateFileW(wide->c_str(), 0, share_everything, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!opened.valid()) return std::nullopt;
    // If 300 characters are needed, the first call with 260 answers 300 and the second answers
    // 299, the length without the terminator, which ends the loop.
    std::wstring resolved(MAX_PATH, L'\0');
    for (;;) {
      const DWORD length = GetFinalPathNameByHandleW(
          opened.get(), resolved.data(), static_cast<DWORD>(resolved.size()), FILE_NAME_NORMALIZED);
      if (length == 0) return std::nullopt;
      // Too small: the answer is the size needed, terminator included.
      if (length >= resolved.size()) {
        resolved.resize(length);
        continue;
      }
      resolved.resize(length);
      break;
    }
    // The longer prefix must be tested first, since it also starts with the shorter one.
    // "\\?\UNC\server\share" becomes "\\server\share" and "\\?\C:\logs" becomes "C:\logs"; in the
    // other order the first would end up as "UNC\server\share".
    constexpr std::wstring_view unc_prefix = L"\\\\?\\UNC\\";
    constexpr std::wstring_view long_prefix = L"\\\\?\\";
    if (resolved.starts_with(unc_prefix)) {
      resolved.replace(0, unc_prefix.size(), L"\\\\");
    } else if (resolved.starts_with(long_prefix)) {
      resolved.erase(0, long_prefix.size());
    }
    return to_utf8(resolved);
  }

  // Adds a backslash only where one is needed: "C:\logs" and "a.txt" give "C:\logs\a.txt", "C:\"
  // gets no second one, and an empty folder leaves the name alone.
  std::string join_path(std::string_view folder, std::string_view name) override {
    std::string joined(folder);
    if (!joined.empty() && joined.back() != '\\' && joined.back() != '/') joined += '\\';
    joined += name;
    return joined;
  }

  void create_directories(const std::string& path) override {
    // The error_code overload keeps filesystem_error from escaping; callers get PlatformError
    // instead. A folder that already exists is no error.
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(to_wide_or_throw(path, "the folder")),
                                        error);
    if (error)
      throw PlatformError("Der Ordner " + path +
                          " konnte nicht angelegt werden: " + error.message());
  }

  // Writes a sibling file in full, flushes it and only then moves it over the target, so a failed
  // write leaves the old content in place.
  void replace_file(const std::string& path, std::string_view bytes) override {
    const std::wstring target = to_wide_or_throw(path, "the file name");
    // Beside the target, so the move stays on one volume. The process id keeps two processes
    // apart: process 4242 writes "settings.json.tmp-4242".
    const std::wstring temporary = target + L".tmp-" + std::to_wstring(GetCurrentProcessId());
    UniqueHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
      throw PlatformError(last_error_text("Neben " + path + " konnte keine Datei angelegt werden"));
    if (!write_all(file.get(), bytes) || !FlushFileBuffers(file.get())) {
      // The text is made before the cleanup, because closing and deleting can change the thread's
      // last error.
      const std::string text = last_error_text(path + " konnte nicht geschrieben werden");
      // Assignment swaps, so the temporary on the right takes the old handle and closes it at the
      // end of this statement. The file was opened without sharing and could not be deleted while
      // open.
      file = UniqueHandle();
      DeleteFileW(temporary.c_str());
      throw PlatformError(text);
    }
    // Closed before the move for the same reason: the unshared handle would block the rename.
    file = UniqueHandle();
    if (!MoveFileExW(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      const std::string text = last_error_text(path + " konnte nicht ersetzt werden");
      DeleteFileW(temporary.c_str());
      throw PlatformError(text);
    }
  }

  void append_file(const std::string& path, std::string_view bytes) override {
    const std::wstring target = to_wide_or_throw(path, "the file name");
    // Written at the end, and cut back there when a write fails.
    UniqueHandle file(CreateFileW(target.c_str(), FILE_APPEND_DATA | FILE_WRITE_DATA,
                                  FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
    if (!file.valid())
      throw PlatformError(last_error_text(path + " konnte nicht geoeffnet werden"));
    LARGE_INTEGER end{};
    if (!SetFilePointerEx(file.get(), LARGE_INTEGER{}, &end, FILE_END)) {
      throw PlatformError(last_error_text("An " + path + " konnte nicht angehaengt werden"));
    }
    if (!write_all(file.get(), bytes) || !FlushFileBuffers(file.get())) {
      const std::string text = last_error_text("An " + path + " konnte nicht angehaengt werden");
      // The part that went in (a full disk takes what fits) goes again: the
      // file ends where it did. Failing that, the tail stays torn.
      if (SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(file.get())) {
        FlushFileBuffers(file.get());
      }
      throw PlatformError(text);
    }
  }

  void rename_file(const std::string& from, const std::string& to) override {
    const std::wstring source = to_wide_or_throw(from, "the file name");
    const std::wstring target = to_wide_or_throw(to, "the file name");
    if (!MoveFileExW(source.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      throw PlatformError(last_error_text(from + " konnte nicht umbenannt werden"));
    }
  }

 private:
  // WriteFile may take fewer bytes than offered, so the view advances by what was really written.
  // Chunks stay within a DWORD, as in Win32OpenFile::read. Empty input succeeds without a write,
  // which lets replace_file produce an empty file.
  static bool write_all(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
      DWORD written = 0;
      if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return false;
      bytes.remove_prefix(written);
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<FileSystem> make_file_system() { return std::make_unique<Win32FileSystem>(); }

}  // namespace quorvane
