#include "../platform.h"

namespace quorvane {

// POSIX streams never translate line endings.
void use_binary_standard_streams() {}

}  // namespace quorvane
