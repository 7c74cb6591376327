// Eight list positions side by side: one entry of a block of the element records.
// Included only by the kernels, which are built with -Wno-psabi (see flow2d/CMakeLists.txt).
#pragma once

#include <cstring>

#include "element_terms.h"

namespace flow2d {

// One entry of a block: its values at the block's eight positions. Arithmetic on Lanes
// rounds each lane as the same operation on one double does (and, as everywhere here,
// nothing is contracted into fused multiply-adds), so a loop over whole blocks gives the
// values a loop over the positions gives.
using Lanes = double __attribute__((vector_size(block_width * sizeof(double))));
[[gnu::always_inline]] inline Lanes load_lanes(const double* first) {
  Lanes v;
  std::memcpy(&v, first, sizeof v);
  return v;
}
[[gnu::always_inline]] inline void store_lanes(double* first, const Lanes& v) {
  std::memcpy(first, &v, sizeof v);
}

}  // namespace flow2d
