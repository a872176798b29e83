#pragma once

namespace quorvane {

class UrlOpener;

// Tells the pilot that the WebView2 Runtime is missing, in a task dialog without
// owner window, and waits until it is closed (its OK button, or Escape). Its
// link opens the download page with `opener`; the dialog stays open.
void show_missing_runtime_dialog(UrlOpener& opener);

}  // namespace quorvane
