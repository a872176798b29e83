#pragma once

#include "gtk_shell.h"
#include "platform/file_dialog.h"

namespace quorvane {

// The native open- and save-file dialogs (the desktop portal's where there is
// one), modal over the window "main".
class GtkFileDialog final : public FileDialog {
 public:
  explicit GtkFileDialog(GtkShell& shell);
  void open_file(const FileDialogRequest& request, Done done) override;
  void save_file(const FileSaveRequest& request, Done done) override;

 private:
  GtkShell& shell_;
};

}  // namespace quorvane
