#include "wine_prefix_view.h"

#include <algorithm>
#include <utility>

namespace quorvane {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

std::vector<std::string_view> split_components(std::string_view path) {
  std::vector<std::string_view> components;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

std::string native_join(const std::string& folder, std::string_view name) {
  std::string joined = folder;
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

}  // namespace

WinePrefixView::WinePrefixView(ReadableFileSystem& native, std::string prefix)
    : native_(native), prefix_(std::move(prefix)) {}

// Wine keeps one link per drive in dosdevices ("c:" -> "../drive_c", "z:" -> "/").
// A prefix without that folder still has its C: drive in drive_c. The link is
// resolved, so a found log carries the path the user knows.
std::optional<std::string> WinePrefixView::drive_root(char drive_letter) {
  const std::string dosdevices = native_join(prefix_, "dosdevices");
  const std::string link = native_join(dosdevices, std::string{ascii_lower(drive_letter), ':'});
  if (native_.is_directory(link)) return native_.resolved_path(link).value_or(link);
  if (ascii_lower(drive_letter) == 'c' && !native_.is_directory(dosdevices)) {
    const std::string drive_c = native_join(prefix_, "drive_c");
    if (native_.is_directory(drive_c)) return drive_c;
  }
  return std::nullopt;
}

// Windows names are case-insensitive while the Linux folders Wine made keep their
// case, so an exact name that is missing is looked up again ignoring case.
std::optional<std::string> WinePrefixView::find_entry(const std::string& folder,
                                                      std::string_view name) {
  std::string exact = native_join(folder, name);
  if (native_.is_file(exact) || native_.is_directory(exact)) return exact;
  const auto entries = native_.list_directory(folder);
  if (!entries) return std::nullopt;
  for (const std::string& entry : *entries) {
    if (equal_ignoring_ascii_case(entry, name)) return native_join(folder, entry);
  }
  return std::nullopt;
}

std::optional<std::string> WinePrefixView::to_native(std::string_view windows_path) {
  const bool has_drive = windows_path.size() >= 2 && windows_path[1] == ':' &&
                         ((windows_path[0] >= 'A' && windows_path[0] <= 'Z') ||
                          (windows_path[0] >= 'a' && windows_path[0] <= 'z'));
  if (!has_drive) return std::nullopt;
  std::optional<std::string> root = drive_root(windows_path[0]);
  if (!root) return std::nullopt;
  // As on Windows, ".." steps back one folder but never above the drive's root:
  // a path read from a launcher log must not lead out of the prefix's drive.
  std::vector<std::string> folders{std::move(*root)};
  for (std::string_view component : split_components(windows_path.substr(2))) {
    if (component == ".") continue;
    if (component == "..") {
      if (folders.size() > 1) folders.pop_back();
      continue;
    }
    std::optional<std::string> entry = find_entry(folders.back(), component);
    if (!entry) return std::nullopt;
    folders.push_back(std::move(*entry));
  }
  return folders.back();
}

bool WinePrefixView::is_file(const std::string& path) {
  const auto native = to_native(path);
  return native && native_.is_file(*native);
}

bool WinePrefixView::is_directory(const std::string& path) {
  const auto native = to_native(path);
  return native && native_.is_directory(*native);
}

std::optional<std::vector<std::string>> WinePrefixView::list_directory(const std::string& path) {
  const auto native = to_native(path);
  if (!native) return std::nullopt;
  return native_.list_directory(*native);
}

std::optional<std::string> WinePrefixView::read_file(const std::string& path) {
  const auto native = to_native(path);
  if (!native) return std::nullopt;
  return native_.read_file(*native);
}

std::unique_ptr<OpenFile> WinePrefixView::open_for_tail(const std::string& path) {
  const auto native = to_native(path);
  if (!native) return nullptr;
  return native_.open_for_tail(*native);
}

std::optional<std::int64_t> WinePrefixView::last_written_ms(const std::string& path) {
  const auto native = to_native(path);
  if (!native) return std::nullopt;
  return native_.last_written_ms(*native);
}

// The search compares prefixes by their native paths and never asks the view to
// resolve a Windows path; none is resolved here.
std::optional<std::string> WinePrefixView::resolved_path(const std::string&) {
  return std::nullopt;
}

std::string WinePrefixView::join_path(std::string_view folder, std::string_view name) {
  std::string joined{folder};
  if (!joined.empty() && joined.back() != '\\' && joined.back() != '/') joined += '\\';
  joined += name;
  return joined;
}

}  // namespace quorvane
