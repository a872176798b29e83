#include <string>
#include <vector>

#include "run_application.h"

int main(int argc, char** argv) {
  // The program has no options of its own; its arguments only travel on to an
  // installer that restarts it after an update.
  return quorvane::run_application(std::vector<std::string>(argv + 1, argv + argc));
}
