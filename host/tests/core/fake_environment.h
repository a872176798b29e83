#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/environment.h"

namespace quorvane::testing {

// Environment variables and a login name as a test sets them.
class FakeEnvironment : public Environment {
 public:
  std::map<std::string, std::string> variables;
  std::optional<std::string> login;

  std::optional<std::string> variable(const std::string& name) override {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  }
  std::optional<std::string> login_name() override { return login; }
};

}  // namespace quorvane::testing
