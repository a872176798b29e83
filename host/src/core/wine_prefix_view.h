#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../platform/file_system.h"

namespace quorvane {

// The Windows machine that one Wine or Proton prefix emulates, seen through the
// native file system: paths are Windows paths ("C:\Users\..."), resolved through
// the prefix's drive links, so the game-log search runs unchanged inside it.
class WinePrefixView : public ReadableFileSystem {
 public:
  // `native` must outlive the view.
  WinePrefixView(ReadableFileSystem& native, std::string prefix);

  // The native path a Windows path names inside this prefix; nullopt when it is
  // not a drive path or a component on the way does not exist.
  std::optional<std::string> to_native(std::string_view windows_path);
  const std::string& prefix() const { return prefix_; }

  bool is_file(const std::string& path) override;
  bool is_directory(const std::string& path) override;
  std::optional<std::vector<std::string>> list_directory(const std::string& path) override;
  std::optional<std::string> read_file(const std::string& path) override;
  std::unique_ptr<OpenFile> open_for_tail(const std::string& path) override;
  std::optional<std::int64_t> last_written_ms(const std::string& path) override;
  std::optional<std::string> resolved_path(const std::string& path) override;
  std::string join_path(std::string_view folder, std::string_view name) override;

 private:
  std::optional<std::string> drive_root(char drive_letter);
  std::optional<std::string> find_entry(const std::string& folder, std::string_view name);

  ReadableFileSystem& native_;
  std::string prefix_;
};

}  // namespace quorvane
