/*
 * Computes L1, L2 and maximum error norms in one pass through a shared helper; the two public
 * overloads differ only in whether weights are required. The unweighted overload passes an empty
 * span, which the helper reads as a weight of 1 per point, so L1 and L2 become plain means.
 */
#include "norms.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace testing_support {

namespace {

ErrorNorms norms(std::span<const double> field, std::span<const double> exact,
                 std::span<const double> weights) {
  if (field.size() != exact.size() || (!weights.empty() && weights.size() != field.size()))
    throw std::invalid_argument("error_norms: the arrays differ in size");
  ErrorNorms e;
  // An empty field returns zero norms before the weight-sum check, which would otherwise throw.
  if (field.empty()) return e;
  double sum_abs = 0.0;
  double sum_sq = 0.0;
  double sum_w = 0.0;
  bool nan = false;
  for (std::size_t k = 0; k < field.size(); ++k) {
    const double w = weights.empty() ? 1.0 : weights[k];
    const double d = std::abs(field[k] - exact[k]);
    // NaN never passes d > e.max, so this flag is what makes the result show NaN.
    if (std::isnan(d)) nan = true;
    sum_abs += w * d;
    sum_sq += w * d * d;
    sum_w += w;
    if (d > e.max) {
      e.max = d;
      e.at = k;
    }
  }
  // Written as a negation so that a NaN weight sum is refused as well as zero or negative sums.
  if (!(sum_w > 0.0)) throw std::invalid_argument("error_norms: the weights sum to zero");
  e.l1 = sum_abs / sum_w;
  e.l2 = std::sqrt(sum_sq / sum_w);
  // The maximum's index `at` is left as it was.
  if (nan) e.l1 = e.l2 = e.max = std::numeric_limits<double>::quiet_NaN();
  return e;
}

}  // namespace

ErrorNorms error_norms(std::span<const double> field, std::span<const double> exact) {
  return norms(field, exact, {});
}

ErrorNorms error_norms(std::span<const double> field, std::span<const double> exact,
                       std::span<const double> weights) {
  if (weights.empty() && !field.empty())
    throw std::invalid_argument("error_norms: no weights given");
  return norms(field, exact, weights);
}

}  // namespace testing_support
