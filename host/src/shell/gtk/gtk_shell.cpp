#include "gtk_shell.h"

#include <malloc.h>

#include <cstdio>
#include <utility>

#include "app_info.h"
#include "asset_scheme.h"
#include "navigation_policy.h"
#include "shell/page_assets.h"
#include "shell/permissions.h"

namespace quorvane {
namespace {

constexpr int window_width = 1000;
constexpr int window_height = 680;
constexpr const char* message_handler = "quorvane";
// Freed memory goes back to the system this often. The allocator keeps what a
// replayed log, an outbox drain or the frames of a glowing banner leave behind
// (a replayed 50-MB log left 20 MB, a drain of 3000 reports 9 to 14 MB); a
// trim finds little to do most of the time and costs next to nothing then.
constexpr guint trim_interval_seconds = 10;
// Freed blocks up to this size stay in the heap for the next frame or batch.
constexpr int reused_buffer_bytes = 32 << 20;

gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

gboolean trim_heap(gpointer) {
  malloc_trim(0);
  return G_SOURCE_CONTINUE;
}

bool gpu_compositing() { return g_strcmp0(g_getenv("QUORVANE_GPU_COMPOSITING"), "1") == 0; }

// GTK draws the window with Cairo and loads no GL unless GPU compositing is
// asked for: under a software GL driver its GL renderer added about 80 MB of
// heap to this process and drew no faster. Chosen in the environment before
// GTK reads it (as the application starts up); a renderer named in
// GSK_RENDERER stays. The shell is made before the host starts any thread.
GtkApplication* new_application() {
  if (!gpu_compositing()) {
    g_setenv("GSK_RENDERER", "cairo", FALSE);  // NOLINT(concurrency-mt-unsafe)
    const char* debug = g_getenv("GDK_DEBUG");
    const std::string flags =
        debug != nullptr && *debug != '\0' ? std::string(debug) + ",gl-disable" : "gl-disable";
    g_setenv("GDK_DEBUG", flags.c_str(), TRUE);  // NOLINT(concurrency-mt-unsafe)
  }
  return gtk_application_new(std::string(app_info::application_id).c_str(),
                             G_APPLICATION_DEFAULT_FLAGS);
}

void add_bridge_scripts(WebKitUserContentManager* manager, const Bridge& bridge) {
  const char* const program_pages[] = {"quorvane://localhost/*", nullptr};
  for (const std::string& source : bridge.page_scripts()) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, program_pages, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }
}

}  // namespace

GtkShell::GtkShell()
    : application_(new_application()),
      channel_(
          [this](std::string_view page_uri, std::string_view call, Bridge::Answer answer) {
            bridge_->handle_call(main_window_label, page_uri, call, std::move(answer));
          },
          port_) {
  g_signal_connect(application_, "activate", G_CALLBACK(on_activate), this);
}

GtkShell::~GtkShell() { g_object_unref(application_); }

int GtkShell::run(Bridge& bridge) {
  bridge_ = &bridge;
  // Every frame of the window and every batch of lines takes buffers of a few
  // megabytes. By default each comes fresh from the system and goes back when
  // freed, so each first touch of its pages faults; kept in the heap they are
  // reused, and what the heap holds unused goes back every few seconds
  // (trim_heap). Set once, as the window starts, while the host's other threads
  // still wait for their first task.
  mallopt(M_MMAP_THRESHOLD, reused_buffer_bytes);  // NOLINT(concurrency-mt-unsafe)
  mallopt(M_TRIM_THRESHOLD, reused_buffer_bytes);  // NOLINT(concurrency-mt-unsafe)
  const guint trim_source = g_timeout_add_seconds(trim_interval_seconds, trim_heap, nullptr);
  if (!gtk_init_check()) {
    fail("cannot open the display");
  } else {
    const int status = g_application_run(G_APPLICATION(application_), 0, nullptr);
    // A failed registration returns at once, having shown nothing.
    if (status != 0 && failure_.empty()) fail("the application could not be registered");
  }
  g_source_remove(trim_source);
  if (!failure_.empty()) {
    std::fprintf(stderr, "running the application failed: %s\n", failure_.c_str());
    return 101;
  }
  return 0;
}

void GtkShell::dispatch(std::function<void()> task) {
  // Default priority, not idle: while the page animates (a MAYDAY banner's glow)
  // the main loop is always busy redrawing, and idle work would starve behind it.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)),
                  delete_task);
}

void GtkShell::emit_event(std::string_view event, std::string payload_lines,
                          std::function<void()> taken) {
  if (web_view_ == nullptr) {
    dispatch(std::move(taken));
    return;
  }
  channel_.emit_event(event, std::move(payload_lines), std::move(taken));
}

void GtkShell::on_page_replaced(std::string event, std::function<void()> replaced) {
  channel_.on_page_replaced(std::move(event), std::move(replaced));
}

// The first start opens the window; every later start of the program in the same
// session lands here in the running copy.
void GtkShell::on_activate(GtkApplication*, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (shell->window_ == nullptr) {
    shell->create_main_window();
  } else {
    shell->focus_main_window();
  }
}

// Asks for the input focus and nothing more: a window minimized behind the game
// stays where the pilot put it, since presenting it would restore it. A refused
// focus request is the window manager's call; nothing to do about it.
void GtkShell::focus_main_window() {
  if (window_ == nullptr || !gtk_widget_get_visible(GTK_WIDGET(window_))) {
    return;
  }
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
  if (surface != nullptr &&
      (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED) != 0) {
    return;
  }
  gtk_window_present(window_);
}

void GtkShell::create_main_window() {
  // Overlay scrollbars fade in and out over a few seconds each time the pointer
  // crosses the feed or the feed starts to scroll, and without a GPU every step
  // of the fade repaints the whole window: about two seconds of a core per
  // pass. Classic scrollbars (dark, see the page's feed style) stay still.
  g_object_set(gtk_settings_get_default(), "gtk-overlay-scrolling", FALSE, nullptr);
  WebKitWebContext* context = webkit_web_context_get_default();
  // The page keeps nothing on disk (its settings and outbox are the host's): a
  // session that keeps its data in memory writes no caches or cookies there,
  // and its network process settled 2 MB smaller.
  WebKitNetworkSession* session = webkit_network_session_new_ephemeral();
  // One local page and no browsing history: no page or resource caches to keep.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The page is German whatever the session's locale. Under LANG=C the web view
  // tells the page the language "C", which Intl refuses: the logbook's chart
  // library, formatting its numbers in the page's language, failed to load.
  const char* const languages[] = {"de-DE", nullptr};
  webkit_web_context_set_preferred_languages(context, languages);
  register_asset_scheme(context);

  // By default the web view lets a page start sound only from a click or from
  // a script the host runs. A client started with the session, before the game
  // and left behind it, gets neither before its first MAYDAY poll: that tone,
  // and every polled one after it until the game's login line, stayed silent.
  // The only page the view shows is the program's own.
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "website-policies", policies,
                                           "network-session", session, nullptr));
  g_object_unref(policies);
  g_object_unref(session);
  // One page of text and status lights needs no GPU to paint. Without
  // compositing the web process does no GL work (under Xvfb about 135 MB less;
  // it loads the GL driver all the same, as the engine sets up EGL itself) and a
  // change in the feed costs no GL work; it also sidesteps the
  // drivers on which the web view's GPU path shows an empty window. Under Xvfb
  // compositing did not make a frame cheaper either: GTK 4.8 redraws the whole
  // web view for every frame in both modes. QUORVANE_GPU_COMPOSITING=1 turns
  // it on, for desktops where it pays and for the benchmark's comparison.
  const auto policy = gpu_compositing() ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                        : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(web_view_), policy);
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(web_view_);
  add_bridge_scripts(manager, *bridge_);
  webkit_user_content_manager_register_script_message_handler(manager, message_handler, nullptr);
  g_signal_connect(manager, "script-message-received::quorvane", G_CALLBACK(on_script_message),
                   this);
  g_signal_connect(web_view_, "decide-policy", G_CALLBACK(decide_navigation_policy), nullptr);
  g_signal_connect(web_view_, "context-menu", G_CALLBACK(trim_context_menu), nullptr);
  g_signal_connect(web_view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(web_view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   this);

  window_ = GTK_WINDOW(gtk_application_window_new(application_));
  gtk_widget_set_name(GTK_WIDGET(window_), std::string(main_window_label).c_str());
  gtk_window_set_title(window_, std::string(app_info::product_name).c_str());
  gtk_window_set_icon_name(window_, std::string(app_info::application_id).c_str());
  gtk_window_set_default_size(window_, window_width, window_height);
  gtk_window_set_resizable(window_, TRUE);
  gtk_window_set_child(window_, GTK_WIDGET(web_view_));
  g_signal_connect_swapped(window_, "destroy", G_CALLBACK(+[](GtkShell* shell) {
                             shell->window_ = nullptr;
                             shell->web_view_ = nullptr;
                             if (shell->reload_source_ != 0) {
                               g_source_remove(shell->reload_source_);
                               shell->reload_source_ = 0;
                             }
                           }),
                           this);

  std::string page = std::string(program_origin) + "/index.html";
  webkit_web_view_load_uri(web_view_, page.c_str());
  gtk_window_present(window_);
}

// Only text is ever posted by the bridge script.
void GtkShell::on_script_message(WebKitUserContentManager*, JSCValue* value, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (!jsc_value_is_string(value) || shell->web_view_ == nullptr) return;
  g_autofree char* message = jsc_value_to_string(value);
  const char* uri = webkit_web_view_get_uri(shell->web_view_);
  shell->channel_.page_message(uri != nullptr ? uri : "", message);
}

// From the start of a load on, batches wait for the next document's bridge
// script to say that it listens.
void GtkShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (event == WEBKIT_LOAD_STARTED) {
    shell->channel_.page_gone();
  } else if (event == WEBKIT_LOAD_FINISHED) {
    shell->page_loaded_ = true;
  }
}

// A web process that dies before the page has loaded means the web view could
// not be created (no sandbox, no runtime). One that dies later (killed, out of
// memory) gets the page loaded again (see CrashReload). The watcher goes on, the
// new page's start_watcher finds it running, and the new page gets the log
// again from its first byte once it has loaded.
void GtkShell::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                         gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  shell->channel_.page_gone();
  if (!shell->page_loaded_) {
    shell->fail("the web view's process ended before the page loaded");
    return;
  }
  if (shell->reload_source_ != 0) {
    return;
  }
  // Ended on purpose (end_page_process): no death that could come again.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    std::fprintf(stderr,
                 "the web view's process was ended for a parser worker it could not "
                 "stop; loading the page again\n");
    shell->reload_source_ = g_idle_add(reload_page, shell);
    return;
  }
  std::fprintf(stderr, "the web view's process ended; loading the page again\n");
  const auto delay = shell->crash_reload_.delay_after_death(CrashReload::Clock::now());
  shell->reload_source_ =
      g_timeout_add_seconds(static_cast<guint>(delay.count()), reload_page, shell);
}

void GtkShell::end_page_process() {
  if (web_view_ != nullptr && page_loaded_) webkit_web_view_terminate_web_process(web_view_);
}

gboolean GtkShell::reload_page(gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  shell->reload_source_ = 0;
  if (shell->web_view_ != nullptr) {
    webkit_web_view_reload(shell->web_view_);
  }
  return G_SOURCE_REMOVE;
}

void GtkShell::fail(std::string message) {
  failure_ = std::move(message);
  g_application_quit(G_APPLICATION(application_));
}

}  // namespace quorvane
