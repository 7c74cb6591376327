// The tsunami solver: korva PROJECT.cgn
#include <H5public.h>

#include <string>
#include <vector>

#include "korva_state.h"

int main(int argc, char** argv) {
  // The project file is closed by the run itself. HDF5's own clean-up at exit would close it
  // again, and after a write that failed (a full disk) that second close crashes inside the
  // library: the run's exit status would be lost to a segmentation fault.
  H5dont_atexit();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return korva::run_tsunami_solver(arguments);
}
