// The 3-D large-eddy solver: les3d PROJECT.cgn
#include <string>
#include <vector>

#include "main_program.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return les3d::run_les3d(arguments);
}
