// The tsunami solver: korva PROJECT.cgn
#include <string>
#include <vector>

#include "korva_state.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return korva::run_tsunami_solver(arguments);
}
