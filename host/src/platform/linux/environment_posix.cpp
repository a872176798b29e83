// The process environment and the password database.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include <glib.h>

#include "../platform.h"

namespace quorvane {

namespace {

class PosixEnvironment : public Environment {
 public:
  std::optional<std::string> variable(const std::string& name) override {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr || !g_utf8_validate(value, -1, nullptr)) return std::nullopt;
    return std::string(value);
  }

  std::optional<std::string> login_name() override {
    // getpwuid_r: getpwuid's record is one for the whole process, and the
    // game-log search may ask from more than one thread.
    std::vector<char> buffer(16384);
    passwd record{};
    passwd* entry = nullptr;
    if (::getpwuid_r(::getuid(), &record, buffer.data(), buffer.size(), &entry) != 0 ||
        entry == nullptr || entry->pw_name == nullptr || *entry->pw_name == '\0') {
      return std::nullopt;
    }
    return std::string(entry->pw_name);
  }
};

}  // namespace

std::unique_ptr<Environment> make_environment() { return std::make_unique<PosixEnvironment>(); }

// The game is a Windows program; on Linux it runs under Wine or Proton.
GameRuntime game_runtime() { return GameRuntime::wine; }

}  // namespace quorvane
