// The process environment and the account this program runs under, through
// the wide Win32 API.
#include <windows.h>

#include <lmcons.h>

#include "../platform.h"
#include "windows_text.h"

namespace quorvane {

namespace {

class Win32Environment final : public Environment {
 public:
  std::optional<std::string> variable(const std::string& name) override {
    const auto wide_name = to_wide(name);
    if (!wide_name) return std::nullopt;
    std::wstring value(64, L'\0');
    for (;;) {
      SetLastError(ERROR_SUCCESS);
      const DWORD length = GetEnvironmentVariableW(wide_name->c_str(), value.data(),
                                                   static_cast<DWORD>(value.size()));
      if (length == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
      }
      // Too small: the answer is the size needed, terminator included.
      if (length >= value.size()) {
        value.resize(length);
        continue;
      }
      value.resize(length);
      return to_utf8(value);
    }
  }

  std::optional<std::string> login_name() override {
    std::wstring name(UNLEN + 1, L'\0');
    DWORD length = static_cast<DWORD>(name.size());
    // The length it answers counts the terminator.
    if (!GetUserNameW(name.data(), &length) || length <= 1) return std::nullopt;
    name.resize(length - 1);
    return to_utf8(name);
  }
};

}  // namespace

std::unique_ptr<Environment> make_environment() { return std::make_unique<Win32Environment>(); }

GameRuntime game_runtime() { return GameRuntime::windows; }

}  // namespace quorvane
