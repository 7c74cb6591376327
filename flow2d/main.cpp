// The 2-D shallow-water solver: flow2d PROJECT.cgn
#include <string>
#include <vector>

#include "main_program.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return flow2d::run_2d_flow_solver(arguments);
}
