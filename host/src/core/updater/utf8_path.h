#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvane::updater {

// Paths as the rest of the program and libzip take them: UTF-8 text, also where
// the system's own paths are UTF-16.
inline std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace quorvane::updater
