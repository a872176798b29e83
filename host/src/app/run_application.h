#pragma once

namespace quorvane {

// Builds the program from the host core, the platform backends and the window
// shell, and runs it until the window closes. Returns the process exit code.
int run_application();

}  // namespace quorvane
