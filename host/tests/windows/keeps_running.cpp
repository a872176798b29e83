// Runs until it is ended (a program the installer has to wait for), or, given a
// number of seconds, at most that long: a test's copy that could not be ended
// must not keep the test's output open for ever.
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
  Sleep(argc > 1 ? static_cast<DWORD>(std::atoi(argv[1])) * 1000 : INFINITE);
  return 0;
}
