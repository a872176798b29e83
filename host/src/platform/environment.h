#pragma once

#include <optional>
#include <string>

namespace quorvane {

// What the program learns about its surroundings apart from files: the process
// environment and the user it runs as.
class Environment {
 public:
  virtual ~Environment() = default;

  // The variable's value as UTF-8; nullopt when it is unset or not valid Unicode.
  virtual std::optional<std::string> variable(const std::string& name) = 0;
  // The name the system's user database gives the user this program runs as
  // (not the environment's USER); nullopt when it has none.
  virtual std::optional<std::string> login_name() = 0;
};

// How the game runs on the system this program was built for.
enum class GameRuntime {
  windows,  // as the Windows program it is
  wine,     // under Wine or Proton, in a prefix of the user's
};

}  // namespace quorvane
