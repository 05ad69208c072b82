// korvel: the desktop program.
#include <iostream>
#include <string>
#include <vector>

#include "desktop_app/launcher.h"

int main(int argc, char** argv) {
  // Skips argv[0], so parse_args sees only the arguments; an empty result ends the program with
  // status 2 before run is reached.
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  auto options = desktop_app::parse_args(args, error);
  if (!options) {
    std::cerr << "korvel: " << error << "\n\n" << desktop_app::USAGE;
    return 2;
  }
  return desktop_app::run(*options);
}
