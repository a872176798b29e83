#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// The user's protected credential store, holding this application's one token.
// Every operation throws PlatformError when the store cannot be reached, with a
// German sentence for the user: what failed and, where the system may lack a
// store, how to get one.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // nullopt when no token is stored.
  virtual std::optional<std::string> read_token() = 0;
  // Replaces any stored token.
  virtual void write_token(std::string_view token) = 0;
  // Removing a token that is not there is not an error.
  virtual void delete_token() = 0;
};

}  // namespace quorvane
