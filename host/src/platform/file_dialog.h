#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot, e.g. "log"
};

struct FileDialogRequest {
  bool multiple = false;
  bool directory = false;
  std::vector<FileFilter> filters;
};

struct FileSaveRequest {
  // The file offered: its name, in its folder when it has one.
  std::string default_path;
  std::vector<FileFilter> filters;
};

// The native file dialogs. The answer comes later, on the thread that runs the
// UI: the chosen path, or nullopt when the user cancels. Throws PlatformError when
// the dialog cannot be shown at all.
class FileDialog {
 public:
  using Done = std::function<void(std::optional<std::string> path)>;
  virtual ~FileDialog() = default;
  virtual void open_file(const FileDialogRequest& request, Done done) = 0;
  // A file to write; the dialog asks before an existing one is replaced.
  virtual void save_file(const FileSaveRequest& request, Done done) = 0;
};

}  // namespace quorvane
