#pragma once

#include "platform/file_dialog.h"

namespace quorvane {

class Win32Shell;

// The system's open- and save-file dialogs (IFileOpenDialog, IFileSaveDialog),
// modal over the window "main".
class Win32FileDialog final : public FileDialog {
 public:
  explicit Win32FileDialog(Win32Shell& shell) : shell_(shell) {}
  void open_file(const FileDialogRequest& request, Done done) override;
  void save_file(const FileSaveRequest& request, Done done) override;

 private:
  Win32Shell& shell_;
};

}  // namespace quorvane
