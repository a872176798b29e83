#include "file_kind.h"

#include <array>

namespace quorvane::updater {

FileKind file_kind(std::string_view bytes) {
  using namespace std::string_view_literals;
  // Local file header, empty archive, spanned archive, and the marker that
  // opens a spanned archive written to one file.
  constexpr std::array zip_signatures = {"PK\x03\x04"sv, "PK\x05\x06"sv, "PK\x07\x08"sv,
                                         "PK00PK\x03\x04"sv};
  for (const std::string_view signature : zip_signatures) {
    if (bytes.starts_with(signature)) return FileKind::zip_archive;
  }
  if (bytes.starts_with("MZ"sv)) return FileKind::executable;
  if (bytes.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv)) return FileKind::msi_package;
  // An ar archive whose first member is the package format's version file.
  if (bytes.starts_with("!<arch>\ndebian-binary"sv)) return FileKind::debian_package;
  return FileKind::unknown;
}

}  // namespace quorvane::updater
