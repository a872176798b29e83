#pragma once

// The window shell and native file dialog of the system this program is built
// for; run_application is written against these two names.
#ifdef _WIN32
#include "windows/file_dialog_win32.h"
#include "windows/win32_shell.h"

namespace quorvane {
using WindowShell = Win32Shell;
using NativeFileDialog = Win32FileDialog;
}  // namespace quorvane
#else
#include "gtk/file_dialog_gtk.h"
#include "gtk/gtk_shell.h"

namespace quorvane {
using WindowShell = GtkShell;
using NativeFileDialog = GtkFileDialog;
}  // namespace quorvane
#endif
