#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::updater {

enum class InstallerKind { executable, msi_package, debian_package };

// A program and its arguments, each argument already escaped for the
// program's command line (Windows joins them with single spaces).
struct InstallerCommand {
  std::string program;
  std::vector<std::string> arguments;
};

// One argument as the Windows C runtime splits a command line back: quoted when
// empty or holding blanks or quotes, with backslashes doubled before a quote.
std::string quote_windows_argument(std::string_view argument);

// How the installer is started so that it updates in place and starts the
// program again with the arguments it was started with. `system_root` is the
// value of SYSTEMROOT (msiexec is looked up on the search path without it).
InstallerCommand installer_command(InstallerKind kind, const std::string& installer_path,
                                   std::span<const std::string> start_arguments,
                                   const std::optional<std::string>& system_root);

}  // namespace quorvane::updater
