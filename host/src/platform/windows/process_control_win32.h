#pragma once

#include <string>

namespace quorvane {

// The full path of the program file this process runs (UTF-8); throws
// PlatformError when the system cannot tell.
std::string running_program_path();

}  // namespace quorvane
