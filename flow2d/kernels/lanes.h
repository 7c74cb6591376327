// Eight list positions side by side: one entry of a block of the element records.
// Included only by the kernels, which are built with -Wno-psabi (see flow2d/CMakeLists.txt).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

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

// x in every lane.
[[gnu::always_inline]] inline Lanes every_lane(double x) {
  Lanes v;
  for (int l = 0; l < block_width; ++l) v[l] = x;
  return v;
}

// A lane mask: all ones where a comparison of two Lanes holds, 0 elsewhere.
using LaneBits = std::int64_t __attribute__((vector_size(block_width * sizeof(double))));

// std::max and std::min lane by lane: the first argument unless the comparison picks the
// second (so NaNs and signed zeros come out as they do from std::max and std::min).
[[gnu::always_inline]] inline Lanes max_lanes(const Lanes& a, const Lanes& b) {
  return a < b ? b : a;
}
[[gnu::always_inline]] inline Lanes min_lanes(const Lanes& a, const Lanes& b) {
  return b < a ? b : a;
}
// |x| lane by lane (the sign bit cleared, as std::abs does).
[[gnu::always_inline]] inline Lanes abs_lanes(const Lanes& x) {
  const LaneBits magnitude = std::bit_cast<LaneBits>(x) & std::numeric_limits<std::int64_t>::max();
  return std::bit_cast<Lanes>(magnitude);
}
// The correctly rounded square root lane by lane, as std::sqrt gives it.
[[gnu::always_inline]] inline Lanes sqrt_lanes(const Lanes& x) {
  Lanes r;
  for (int l = 0; l < block_width; ++l) r[l] = __builtin_sqrt(x[l]);
  return r;
}
// Whether a and b are equal bit for bit, lane by lane.
[[gnu::always_inline]] inline LaneBits same_bits_lanes(const Lanes& a, const Lanes& b) {
  return std::bit_cast<LaneBits>(a) == std::bit_cast<LaneBits>(b);
}
// `when ? a : b` lane by lane.
[[gnu::always_inline]] inline Lanes select_lanes(const LaneBits& when, const Lanes& a,
                                                 const Lanes& b) {
  return when ? a : b;
}

}  // namespace flow2d
