/*
 * Shows a native file chooser without blocking and reports the choice through a callback.
 * open_file builds the dialog and returns once it is shown; on_response later reads the result,
 * releases the dialog and calls the callback. The callback and the dialog must both outlive
 * open_file, so on_response is where each is freed.
 */
#include "file_dialog_gtk.h"

#include <memory>
#include <string>
#include <utility>

namespace quorvane {
namespace {

void on_response(GtkNativeDialog* dialog, int response, gpointer data) {
  std::unique_ptr<FileDialog::Done> done(static_cast<FileDialog::Done*>(data));
  // Stays empty when the user cancels or the chosen file has no local path, so the callback runs
  // in every case.
  std::optional<std::string> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
    if (file != nullptr) {
      g_autofree char* local_path = g_file_get_path(file);
      if (local_path != nullptr) {
        path = local_path;
      }
      g_object_unref(file);
    }
  }
  g_object_unref(dialog);
  (*done)(std::move(path));
}

}  // namespace

GtkFileDialog::GtkFileDialog(GtkShell& shell) : shell_(shell) {}

// One file or one folder; a request for several gets the first.
void GtkFileDialog::open_file(const FileDialogRequest& request, Done done) {
  GtkFileChooserAction action =
      request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(nullptr, shell_.main_window(), action, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  for (const FileFilter& wanted : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, wanted.name.c_str());
    for (const std::string& extension : wanted.extensions) {
      // An extension comes without its dot: "txt" becomes "*.txt".
      gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
    }
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
    g_object_unref(filter);
  }
  // Heap copy, owned by on_response from the moment it runs.
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), new Done(std::move(done)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace quorvane
