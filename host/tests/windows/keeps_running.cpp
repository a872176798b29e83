// Runs until it is ended: a program the installer has to wait for.
#include <windows.h>

int main() {
  Sleep(INFINITE);
  return 0;
}
