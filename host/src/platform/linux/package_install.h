#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// How a verified Debian package is installed here: apt-get directly as root,
// otherwise through pkexec, which asks for the administrator password on the
// desktop. Empty when neither can work (no apt-get, or a user without pkexec):
// then no update is offered at all.
std::vector<std::string> package_install_command(bool running_as_root,
                                                 const std::optional<std::string>& pkexec,
                                                 const std::optional<std::string>& apt_get);

}  // namespace quorvane
