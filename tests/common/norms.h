// Error norms of a computed field against an analytic one, for convergence and accuracy
// tests.
//
// Use:
//   std::vector<double> exact(h.size());
//   for (std::size_t k = 0; k < h.size(); ++k) exact[k] = lake_level(x[k], y[k]);
//   const auto e = testing_support::error_norms(h, exact);
//   EXPECT_LT(e.max, 1e-12);
// With weights (cell areas, control volumes) the L1 and L2 norms are weighted means, so they
// do not depend on how the points are spaced:
//   const auto e = testing_support::error_norms(h, exact, area);
#pragma once

#include <cstddef>
#include <span>

namespace testing_support {

struct ErrorNorms {
  double l1 = 0.0;     // mean |error| (weighted when weights are given)
  double l2 = 0.0;     // root of the mean squared error (weighted when weights are given)
  double max = 0.0;    // largest |error|
  std::size_t at = 0;  // index of the largest |error| (the first of equal ones)
};

// Norms of field - exact over all points. The sizes must agree (std::invalid_argument
// otherwise); an empty field gives zeros. A NaN in the field gives NaN norms.
ErrorNorms error_norms(std::span<const double> field, std::span<const double> exact);

// The same with a non-negative weight per point (sum of weights > 0).
ErrorNorms error_norms(std::span<const double> field, std::span<const double> exact,
                       std::span<const double> weights);

}  // namespace testing_support
