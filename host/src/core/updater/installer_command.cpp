/*
 * Turns the installer's path and the program's start arguments into a program and an escaped
 * argument list. An executable receives each start argument as an item of its own after fixed
 * switches, while msiexec receives them all inside one property. That second route joins the
 * quoted arguments into one line and then escapes the line again as a property value.
 */
#include "installer_command.h"

namespace quorvane::updater {

std::string quote_windows_argument(std::string_view argument) {
  // Backslashes alone need no quoting, so C:\x passes unchanged.
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count literally unless a quote follows them.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  // The closing quote follows, so trailing backslashes are doubled too.
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

namespace {

std::string joined_command_line(std::span<const std::string> arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += ' ';
    line += quote_windows_argument(argument);
  }
  return line;
}

// A Windows Installer property value in double quotes, where a quote is doubled.
std::string msi_property(std::string_view name, std::string_view value) {
  std::string property = std::string(name) + "=\"";
  for (const char c : value) {
    property += c;
    if (c == '"') property += '"';
  }
  return property + '"';
}

}  // namespace

InstallerCommand installer_command(InstallerKind kind, const std::string& installer_path,
                                   std::span<const std::string> start_arguments,
                                   const std::optional<std::string>& system_root) {
  if (kind == InstallerKind::executable) {
    InstallerCommand command{installer_path, {"/P", "/R", "/UPDATE", "/ARGS"}};
    for (const std::string& argument : start_arguments) {
      command.arguments.push_back(quote_windows_argument(argument));
    }
    return command;
  }
  std::string msiexec = "msiexec.exe";
  if (system_root && !system_root->empty()) {
    std::string root = *system_root;
    // With or without its trailing backslash, C:\Windows gives the same path.
    if (!root.empty() && root.back() == '\\') root.pop_back();
    msiexec = root + "\\System32\\msiexec.exe";
  }
  // Both escaping layers are needed: the start argument a b is "a b" in the joined line and
  // LAUNCHAPPARGS="""a b""" here.
  return {
      std::move(msiexec),
      {"/i", quote_windows_argument(installer_path), "/passive", "/promptrestart",
       "AUTOLAUNCHAPP=True", msi_property("LAUNCHAPPARGS", joined_command_line(start_arguments))}};
}

}  // namespace quorvane::updater
