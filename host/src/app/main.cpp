#include "run_application.h"

int main() { return quorvane::run_application(); }
