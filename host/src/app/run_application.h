#pragma once

#include <string>
#include <vector>

namespace quorvane {

// Builds the program from the host core, the platform backends and the window
// shell, and runs it until the window closes. Returns the process exit code.
// `start_arguments` are handed to an update's installer and otherwise ignored.
int run_application(std::vector<std::string> start_arguments);

}  // namespace quorvane
