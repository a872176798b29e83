#include "run_application.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/host.h"
#include "platform/installer_launcher.h"
#include "platform/platform.h"
#include "shell/bridge.h"
#include "shell/history_line_events.h"
#include "shell/log_line_queue.h"
#include "shell/window_shell.h"

namespace quorvane {

namespace {

int run_window(std::vector<std::string> start_arguments) {
  // The shell is the single-instance facility: it finds a running copy by the
  // application id when it runs, before any window exists.
  WindowShell shell;
  NativeFileDialog dialog(shell);
  std::unique_ptr<ProcessControl> process = make_process_control();
  std::unique_ptr<InstallerLauncher> launcher = make_installer_launcher();
  LogLineQueue log_lines(shell);
  HistoryLineEvents history_lines(shell);
  Host host({log_lines, history_lines, *process, dialog, *launcher,
             [&shell](std::function<void()> task) { shell.dispatch(std::move(task)); },
             [&shell] { shell.dispatch([&shell] { shell.end_page_process(); }); }},
            {.start_arguments = std::move(start_arguments)});
  Bridge bridge(host.commands());
  const int exit_code = shell.run(bridge);
  // Nothing drains the lines any more: a watcher waiting for room goes on, and
  // then stops with everything else as the objects go, in reverse order.
  log_lines.close();
  return exit_code;
}

}  // namespace

int run_application(std::vector<std::string> start_arguments) {
  // What fails while the program is put together (no /proc to find the program
  // file in, say) ends it with the fatal-error code.
  try {
    return run_window(std::move(start_arguments));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "running the application failed: %s\n", error.what());
    return 101;
  }
}

}  // namespace quorvane
