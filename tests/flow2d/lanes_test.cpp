// The eight-lane helpers of the element loops give, lane by lane, what the scalar functions
// give: NaNs, signed zeros, infinities and subnormals included.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "lanes.h"

namespace {

using flow2d::Lanes;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double tiny = std::numeric_limits<double>::denorm_min();

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// Pairs (a, b) in eight-lane rows: equal values, signed zeros both ways, NaN on either side,
// infinities, subnormals and plain numbers of either sign.
const std::array<std::array<double, 8>, 3> first = {{
    {0.0, -0.0, nan, 1.0, -inf, tiny, -2.5, 3.0},
    {-0.0, 0.0, 2.0, nan, inf, -tiny, 7.25, 3.0},
    {nan, -nan, 1e308, -1e-308, 0.1, 4.0, -0.0, inf},
}};
const std::array<std::array<double, 8>, 3> second = {{
    {-0.0, 0.0, 1.0, nan, -inf, tiny, 2.5, 3.0000000000000004},
    {0.0, -0.0, nan, nan, -inf, -tiny, 7.25, -3.0},
    {nan, 1.0, -1e308, 1e-308, 0.1, 16.0, -0.0, -inf},
}};

TEST(Lanes, EachHelperGivesTheScalarFunctionsBits) {
  for (std::size_t row = 0; row < first.size(); ++row) {
    const Lanes a = flow2d::load_lanes(first[row].data());
    const Lanes b = flow2d::load_lanes(second[row].data());
    const Lanes max = flow2d::max_lanes(a, b);
    const Lanes min = flow2d::min_lanes(a, b);
    const Lanes abs = flow2d::abs_lanes(a);
    const Lanes root = flow2d::sqrt_lanes(abs);
    const Lanes picked = flow2d::select_lanes(flow2d::same_bits_lanes(a, b), a * b, a - b);
    std::array<double, 8> stored{};
    flow2d::store_lanes(stored.data(), picked);
    for (int l = 0; l < 8; ++l) {
      const double x = first[row][static_cast<std::size_t>(l)];
      const double y = second[row][static_cast<std::size_t>(l)];
      SCOPED_TRACE("row " + std::to_string(row) + ", lane " + std::to_string(l));
      EXPECT_EQ(bits(max[l]), bits(std::max(x, y)));
      EXPECT_EQ(bits(min[l]), bits(std::min(x, y)));
      EXPECT_EQ(bits(abs[l]), bits(std::abs(x)));
      EXPECT_EQ(bits(root[l]), bits(std::sqrt(std::abs(x))));
      EXPECT_EQ(bits(stored[static_cast<std::size_t>(l)]),
                bits(bits(x) == bits(y) ? x * y : x - y));
    }
  }
}

}  // namespace
