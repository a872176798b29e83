/*
 * Finds the first .exe or .msi entry in a zip archive and writes it to the caller's stem plus that
 * extension, which it returns in lower case. Every entry name is checked before anything is
 * written, and one bad name rejects the whole archive. Of the entry's own name, only the extension
 * reaches the output path.
 */
#include "installer_archive.h"

#include <zip.h>

#include <fstream>
#include <memory>

#include "utf8_path.h"

namespace quorvane::updater {
namespace {

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

// Both separators split the name on every system: `a\..\b.exe` and `C:x.exe` are refused, while
// `a..b.exe` passes because only a whole part of two dots counts.
bool stays_inside(std::string_view name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  while (!name.empty()) {
    const auto end = name.find_first_of("/\\");
    const std::string_view part = name.substr(0, end);
    if (part == ".." || part.find(':') != std::string_view::npos) return false;
    if (end == std::string_view::npos) break;
    name.remove_prefix(end + 1);
  }
  return true;
}

// `Setup.EXE` gives `exe`; a bare `.exe` has only four characters and gives an empty string, which
// the caller takes as no match.
std::string installer_extension(std::string_view name) {
  if (name.size() < 5 || name[name.size() - 4] != '.') return {};
  std::string extension(name.substr(name.size() - 3));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension == "exe" || extension == "msi" ? extension : std::string{};
}

// Writes the entry to `to` piece by piece; false when either side fails.
bool copy_entry(zip_t* archive, zip_uint64_t index, const std::filesystem::path& to) {
  std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, index, 0));
  if (!entry) return false;
  std::ofstream file(to, std::ios::binary | std::ios::trunc);
  char buffer[64 * 1024];
  for (;;) {
    const zip_int64_t count = zip_fread(entry.get(), buffer, sizeof buffer);
    if (count < 0) return false;
    if (count == 0) break;
    file.write(buffer, static_cast<std::streamsize>(count));
  }
  // Closing flushes the buffer, so a late write error, such as a full disk, still shows in fail().
  file.close();
  return !file.fail();
}

}  // namespace

std::optional<std::string> unpack_installer(const std::filesystem::path& archive_path,
                                            const std::filesystem::path& destination_stem) {
  // libzip takes file names in UTF-8 on every system.
  int error = 0;
  std::unique_ptr<zip_t, ArchiveCloser> archive(
      zip_open(utf8_of(archive_path).c_str(), ZIP_RDONLY, &error));
  if (!archive) return std::nullopt;

  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  std::optional<zip_uint64_t> installer_index;
  std::string extension;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
    if (!name || !stays_inside(name)) return std::nullopt;
    // No early exit once the installer is found: the remaining names must still be checked.
    if (!installer_index) {
      extension = installer_extension(name);
      if (!extension.empty()) installer_index = static_cast<zip_uint64_t>(i);
    }
  }
  if (!installer_index) return std::nullopt;
  std::filesystem::path destination = destination_stem;
  // Appending keeps dots in the stem: `app-1.2` becomes `app-1.2.exe`, where replace_extension
  // would cut the `.2`.
  destination += "." + extension;
  if (!copy_entry(archive.get(), *installer_index, destination)) {
    std::error_code ignored;  // a file that could not be made needs no removal
    std::filesystem::remove(destination, ignored);
    return std::nullopt;
  }
  return extension;
}

}  // namespace quorvane::updater
