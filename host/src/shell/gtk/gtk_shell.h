#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "shell/bridge.h"
#include "shell/crash_reload.h"
#include "shell/message_channel.h"
#include "shell/web_view_backend.h"
#include "webkit_page_port.h"

namespace quorvane {

// The window shell on GTK 4 + WebKitGTK: one GtkApplication (which is also the
// single-instance facility), the window "main" with its web view, the program's
// assets under quorvane://localhost, and the bridge.
class GtkShell final : public WebViewBackend {
 public:
  GtkShell();
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // Runs until the window is closed: 0, or 101 after writing why to stderr when
  // the display or the web view cannot be had. A second start hands over to the
  // running copy and returns 0 without showing anything.
  int run(Bridge& bridge);

  void dispatch(std::function<void()> task) override;
  void emit_event(std::string_view event, std::string payload_lines,
                  std::function<void()> taken) override;
  void on_page_replaced(std::string event, std::function<void()> replaced) override;

  // A parser worker the page gave up may still run its pattern: WebKit's
  // engine does not interrupt a running regular expression when its worker is
  // terminated. The web process is ended and the page loaded again at once.
  // UI thread.
  void end_page_process();

  // The window "main", or nullptr before it exists.
  GtkWindow* main_window() const { return window_; }

 private:
  static void on_activate(GtkApplication* application, gpointer self);
  static void on_script_message(WebKitUserContentManager* manager, JSCValue* value, gpointer self);
  static void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer self);
  static void on_web_process_terminated(WebKitWebView* web_view,
                                        WebKitWebProcessTerminationReason reason, gpointer self);
  static gboolean reload_page(gpointer self);

  void create_main_window();
  void focus_main_window();
  void fail(std::string message);

  GtkApplication* application_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
  Bridge* bridge_ = nullptr;
  bool page_loaded_ = false;
  CrashReload crash_reload_;
  guint reload_source_ = 0;
  std::string failure_;
  WebKitPagePort port_{web_view_};
  MessageChannel channel_;
};

}  // namespace quorvane
