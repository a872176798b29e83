#include "installer_staging.h"

#include <sodium.h>

#include <fstream>

#include "../../platform/platform_error.h"

namespace quorvane::updater {
namespace {

std::filesystem::path from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string to_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string random_suffix() {
  unsigned char bytes[8];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

// A folder that did not exist before: an unpredictable name, and creation
// that fails when the name is taken.
std::filesystem::path create_new_folder(const std::filesystem::path& base,
                                        std::string_view prefix) {
  if (sodium_init() < 0) throw PlatformError("Kein Zufallsgenerator verfuegbar.");
  for (int attempt = 0; attempt < 8; ++attempt) {
    const auto folder = base / from_utf8(std::string(prefix) + random_suffix());
    std::error_code error;
    if (std::filesystem::create_directory(folder, error)) return folder;
    if (error) break;
  }
  throw PlatformError("Der Ordner fuer das Update konnte nicht angelegt werden.");
}

}  // namespace

// The system's temporary folder is looked up when an installer comes: a TMPDIR
// naming a folder that is gone must not keep the program from starting.
TemporaryFolderStaging::TemporaryFolderStaging() = default;

TemporaryFolderStaging::TemporaryFolderStaging(std::filesystem::path base)
    : base_(std::move(base)) {}

std::string TemporaryFolderStaging::write_installer(std::string_view folder_prefix,
                                                    std::string_view file_name,
                                                    std::string_view bytes) {
  std::filesystem::path base = base_;
  if (base.empty()) {
    std::error_code error;
    base = std::filesystem::temp_directory_path(error);
    if (error) throw PlatformError("Das Update konnte nicht gespeichert werden.");
  }
  const auto folder = create_new_folder(base, folder_prefix);
  const auto path = folder / from_utf8(file_name);
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (file) return to_utf8(path);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  throw PlatformError("Das Update konnte nicht gespeichert werden.");
}

void TemporaryFolderStaging::discard(const std::string& installer_path) {
  std::error_code ignored;  // a leftover temporary folder harms nothing
  std::filesystem::remove_all(from_utf8(installer_path).parent_path(), ignored);
}

}  // namespace quorvane::updater
