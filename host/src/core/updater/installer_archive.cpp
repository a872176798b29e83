#include "installer_archive.h"

#include <zip.h>

#include <memory>

namespace quorvane::updater {
namespace {

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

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

std::string installer_extension(std::string_view name) {
  if (name.size() < 5 || name[name.size() - 4] != '.') return {};
  std::string extension(name.substr(name.size() - 3));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension == "exe" || extension == "msi" ? extension : std::string{};
}

std::optional<std::string> read_entry(zip_t* archive, zip_uint64_t index) {
  std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, index, 0));
  if (!entry) return std::nullopt;
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    const zip_int64_t count = zip_fread(entry.get(), buffer, sizeof buffer);
    if (count < 0) return std::nullopt;
    if (count == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
}

}  // namespace

std::optional<ArchivedInstaller> find_installer_in_archive(std::string_view archive_bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source =
      zip_source_buffer_create(archive_bytes.data(), archive_bytes.size(), 0, &error);
  if (!source) {
    zip_error_fini(&error);
    return std::nullopt;
  }
  std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  zip_error_fini(&error);
  if (!archive) {
    zip_source_free(source);
    return std::nullopt;
  }

  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  std::optional<zip_uint64_t> installer_index;
  std::string extension;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
    if (!name || !stays_inside(name)) return std::nullopt;
    if (!installer_index) {
      extension = installer_extension(name);
      if (!extension.empty()) installer_index = static_cast<zip_uint64_t>(i);
    }
  }
  if (!installer_index) return std::nullopt;
  auto bytes = read_entry(archive.get(), *installer_index);
  if (!bytes) return std::nullopt;
  return ArchivedInstaller{std::move(extension), std::move(*bytes)};
}

}  // namespace quorvane::updater
