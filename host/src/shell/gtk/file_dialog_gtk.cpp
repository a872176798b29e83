/*
 * Shows GTK's native file choosers and reports the chosen path through a callback. Opening and
 * saving each build a chooser, add the filters and pass it to show(), which returns without
 * waiting for an answer. The callback therefore travels on the heap as the signal's data until
 * on_response takes it back, releases the dialog and calls it.
 */
#include "file_dialog_gtk.h"

#include <memory>
#include <string>
#include <utility>

namespace quorvane {
namespace {

// Owns the callback from its first line on, so it must run only once per dialog. Any response but
// accept leaves the path empty.
void on_response(GtkNativeDialog* dialog, int response, gpointer data) {
  std::unique_ptr<FileDialog::Done> done(static_cast<FileDialog::Done*>(data));
  std::optional<std::string> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
    if (file != nullptr) {
      // A file without a local path gives null here and is reported like a cancelled dialog.
      g_autofree char* local_path = g_file_get_path(file);
      if (local_path != nullptr) {
        path = local_path;
      }
      g_object_unref(file);
    }
  }
  // This is the reference from gtk_file_chooser_native_new; no parent widget owns a native dialog,
  // so it must last until the response.
  g_object_unref(dialog);
  (*done)(std::move(path));
}

void add_filters(GtkFileChooserNative* dialog, const std::vector<FileFilter>& filters) {
  for (const FileFilter& wanted : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, wanted.name.c_str());
    for (const std::string& extension : wanted.extensions) {
      gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
    }
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
    // The chooser holds its own reference to the filter.
    g_object_unref(filter);
  }
}

void show(GtkFileChooserNative* dialog, FileDialog::Done done) {
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response),
                   new FileDialog::Done(std::move(done)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

GtkFileDialog::GtkFileDialog(GtkShell& shell) : shell_(shell) {}

// One file or one folder; a request for several gets the first.
void GtkFileDialog::open_file(const FileDialogRequest& request, Done done) {
  GtkFileChooserAction action =
      request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(nullptr, shell_.main_window(), action, nullptr, nullptr);
  add_filters(dialog, request.filters);
  show(dialog, std::move(done));
}

// GTK 4's chooser asks itself before it replaces an existing file.
void GtkFileDialog::save_file(const FileSaveRequest& request, Done done) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      nullptr, shell_.main_window(), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  add_filters(dialog, request.filters);
  if (!request.default_path.empty()) {
    g_autofree char* name = g_path_get_basename(request.default_path.c_str());
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), name);
    // "/home/a/x.log" suggests the name "x.log" in "/home/a"; a bare "x.log" sets only the name,
    // as its folder would be just ".".
    if (g_path_is_absolute(request.default_path.c_str())) {
      g_autofree char* folder = g_path_get_dirname(request.default_path.c_str());
      GFile* location = g_file_new_for_path(folder);
      // A folder that is gone leaves the chooser where it would be.
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), location, nullptr);
      g_object_unref(location);
    }
  }
  show(dialog, std::move(done));
}

}  // namespace quorvane
