/*
 * Turns off newline and Ctrl-Z translation on standard input and output.
 */
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "../platform.h"

namespace quorvane {

void use_binary_standard_streams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace quorvane
