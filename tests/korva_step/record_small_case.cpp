// Records the state of the small case after its steps:
// korva_step_record <output file> [uneven]   ("uneven": node latitudes vary along rows).
#include <cstdio>
#include <fstream>
#include <string>

#include "korva_state.h"
#include "platform.h"
#include "small_case.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: korva_step_record <output file> [uneven]\n");
    return 2;
  }
  platform::enable_flush_to_zero();
  korva_step_test::set_up_small_case(argc == 3 && std::string(argv[2]) == "uneven");
  for (int n = 0; n < korva_step_test::small_case_steps; ++n) korva::advance_time_step();
  std::ofstream out(argv[1], std::ios::binary);
  out << korva_step_test::state_as_text(korva_step_test::carried_state());
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
