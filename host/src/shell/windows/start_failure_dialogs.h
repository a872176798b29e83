#pragma once

#include <string>

namespace quorvane {

// The dialogs of a start that fails: quorvane.exe is a graphical program, and
// its standard error reaches nobody. Each is a task dialog without owner window,
// titled "Error", with one OK button (Escape closes it too), and waits until it
// is closed.

class UrlOpener;

// The WebView2 Runtime is missing. Its link opens the download page with
// `opener`; the dialog stays open.
void show_missing_runtime_dialog(UrlOpener& opener);

// Running the application failed, and `reason` says why (in the system's words
// for the error, where there was one).
void show_start_failure_dialog(const std::string& reason);

}  // namespace quorvane
