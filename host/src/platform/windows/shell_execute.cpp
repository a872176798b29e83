// The URL opener and the installer launcher: both hand something to the Windows
// shell's "open" verb in a normal window and do not wait for it.
#include <windows.h>

#include <shellapi.h>

#include <memory>

#include "../installer_launcher.h"
#include "../platform.h"
#include "../platform_error.h"
#include "../url_scheme.h"
#include "com_apartment.h"
#include "windows_text.h"

namespace quorvane {

namespace {

// ShellExecuteW answers a value above 32 on success, an error code otherwise.
// It is called from the command worker too.
void shell_open(const std::wstring& target, const std::wstring& parameters, std::string_view what) {
  const ComApartment apartment;
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", target.c_str(),
                    parameters.empty() ? nullptr : parameters.c_str(), nullptr, SW_SHOWNORMAL));
  if (result <= 32) {
    throw PlatformError(std::string(what) + ": " + system_error_text(static_cast<DWORD>(result)));
  }
}

class ShellUrlOpener final : public UrlOpener {
 public:
  void open_url(const std::string& url) override {
    if (!is_openable_url(url)) {
      throw PlatformError("Only http, https, mailto and tel addresses can be opened: " + url);
    }
    shell_open(to_wide_or_throw(url, "the address"), {}, "Could not open " + url);
  }
};

class ShellInstallerLauncher final : public InstallerLauncher {
 public:
  void launch(const std::string& program, const std::vector<std::string>& arguments) override {
    std::string command_line;
    for (const std::string& argument : arguments) {
      if (!command_line.empty()) command_line += ' ';
      command_line += argument;
    }
    shell_open(to_wide_or_throw(program, "the installer path"),
               to_wide_or_throw(command_line, "the installer arguments"),
               "Das Installationsprogramm konnte nicht gestartet werden");
  }
};

}  // namespace

std::unique_ptr<UrlOpener> make_url_opener() { return std::make_unique<ShellUrlOpener>(); }

// The program is delivered as an NSIS installer; a plain x86-64 entry serves too.
InstallerPlatform installer_platform() {
  return {{"windows-x86_64-nsis", "windows-x86_64"}, true, {}};
}

std::unique_ptr<InstallerLauncher> make_installer_launcher() {
  return std::make_unique<ShellInstallerLauncher>();
}

}  // namespace quorvane
