// Linux updates are Debian packages, installed by the package manager while the
// program runs; the page restarts the program afterwards.
#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../installer_launcher.h"
#include "../platform_error.h"
#include "package_install.h"

namespace quorvane {
namespace {

// GLib allocates the path it finds; the copy is made before g_autofree releases it. Only an
// executable file counts.
std::optional<std::string> program_on_path(const char* name) {
  g_autofree char* path = g_find_program_in_path(name);
  if (path == nullptr) return std::nullopt;
  return std::string(path);
}

// The last line the package manager wrote, to say why it failed.
std::string last_line(const char* output) {
  // Null counts as empty. Trailing line ends go first, or the last line would be the empty one
  // after them: "a\nb\n" gives "b".
  std::string text = output != nullptr ? output : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const auto start = text.rfind('\n');
  return start == std::string::npos ? text : text.substr(start + 1);
}

class PackageManagerLauncher final : public InstallerLauncher {
 public:
  // Blocks until the program has ended. argv only borrows the strings of program and arguments,
  // which is enough because the call is synchronous.
  void launch(const std::string& program, const std::vector<std::string>& arguments) override {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // Its output is captured: standard output may be the headless program's channel.
    g_autofree char* output = nullptr;
    g_autofree char* errors = nullptr;
    int wait_status = 0;
    GError* error = nullptr;
    // False means that the spawn itself failed, and error is set. A program that ran and failed is
    // recognised by wait_status below.
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &output,
                      &errors, &wait_status, &error)) {
      std::string text = error->message;
      g_error_free(error);
      throw PlatformError("Das Update konnte nicht installiert werden: " + text);
    }
    if (!WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != 0) {
      // pkexec answers 126 when the password dialog was dismissed, 127 when not authorised.
      const int code = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
      if (program.ends_with("/pkexec") && (code == 126 || code == 127)) {
        throw PlatformError("Die Installation des Updates wurde nicht erlaubt.");
      }
      throw PlatformError("Die Installation des Updates ist fehlgeschlagen: " +
                          last_line(errors != nullptr && *errors ? errors : output));
    }
  }
};

}  // namespace

std::vector<std::string> package_install_command(bool running_as_root,
                                                 const std::optional<std::string>& pkexec,
                                                 const std::optional<std::string>& apt_get) {
  if (!apt_get) return {};
  // "-y" answers the questions of apt-get, since the child started above has no input to read a
  // reply from. The package itself is not part of this command.
  std::vector<std::string> install = {*apt_get, "install", "-y"};
  if (running_as_root) return install;
  if (!pkexec) return {};
  // For an ordinary user the result is pkexec, apt-get, "install", "-y", in this order: pkexec
  // runs what follows it as root.
  std::vector<std::string> command = {*pkexec};
  command.insert(command.end(), install.begin(), install.end());
  return command;
}

InstallerPlatform installer_platform() {
  std::vector<std::string> command = package_install_command(
      ::geteuid() == 0, program_on_path("pkexec"), program_on_path("apt-get"));
  // Must be read before command is moved into the result.
  const bool can_install = !command.empty();
  return {{"linux-x86_64"}, can_install, std::move(command)};
}

std::unique_ptr<InstallerLauncher> make_installer_launcher() {
  return std::make_unique<PackageManagerLauncher>();
}

}  // namespace quorvane
