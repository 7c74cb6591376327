#include "filler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace filler {
namespace {

// Search radius: the mean of the cell width and height (equal to FILL_DX).
constexpr float T = (FILL_DX + FILL_DY) * 0.5f;

// Buckets searched on each side of the bucket that holds a cell centre. The centre of
// column i lies in the middle of bucket i - 1, so a sounding outside the 3 x 3 buckets
// around it is at least 1.5 cell widths away; the rounding of centres and bucket numbers
// is far smaller than the remaining half cell, so no sounding within T is ever missed.
constexpr std::int64_t reach = 1;

std::int32_t checked_int(float value) {
  if (!std::isfinite(value) || std::fabs(value) >= 1073741824.0f) {
    throw std::domain_error("sounding coordinate out of range for the filler grid");
  }
  return static_cast<std::int32_t>(value);
}

// Sounding numbers sorted by bucket (columns outer), with the first entry of each bucket.
struct BucketGrid {
  std::int64_t columns = 0;
  std::int64_t rows = 0;
  std::vector<std::uint32_t> first;  // columns * rows + 1 entries
  std::vector<std::uint32_t> members;

  std::int64_t bucket_of(double offset, double size, std::int64_t count) const {
    const auto b = static_cast<std::int64_t>(std::floor(offset / size));
    return std::clamp<std::int64_t>(b, 0, count - 1);
  }

  BucketGrid(const FillerGrid& grid, std::span<const float> XC, std::span<const float> YC)
      : columns(std::int64_t{grid.FILL_NX} + 1), rows(std::int64_t{grid.FILL_NY} + 1) {
    if (XC.size() > std::numeric_limits<std::uint32_t>::max()) {
      throw std::length_error("too many soundings for the bucket grid");
    }
    std::vector<std::size_t> bucket(XC.size());
    first.assign(static_cast<std::size_t>(columns * rows) + 1, 0);
    for (std::size_t m = 0; m < XC.size(); ++m) {
      const std::int64_t bx = bucket_of(double{XC[m]} - grid.XLO, double{FILL_DX}, columns);
      const std::int64_t by = bucket_of(double{YC[m]} - grid.YLO, double{FILL_DY}, rows);
      bucket[m] = static_cast<std::size_t>(bx * rows + by);
      ++first[bucket[m] + 1];
    }
    for (std::size_t b = 1; b < first.size(); ++b) first[b] += first[b - 1];
    members.resize(XC.size());
    std::vector<std::uint32_t> next(first.begin(), first.end() - 1);
    for (std::size_t m = 0; m < XC.size(); ++m) {
      members[next[bucket[m]]++] = static_cast<std::uint32_t>(m);
    }
  }
};

}  // namespace

FillerGrid filler_grid(std::span<const float> XC, std::span<const float> YC) {
  FillerGrid grid;
  if (XC.empty() || YC.empty()) return grid;
  const auto [xmin, xmax] = std::minmax_element(XC.begin(), XC.end());
  const auto [ymin, ymax] = std::minmax_element(YC.begin(), YC.end());
  grid.YLO = checked_int(std::floor(*ymin));
  grid.YHI = checked_int(std::ceil(*ymax));
  grid.XLO = checked_int(std::floor(*xmin));
  grid.XHI = checked_int(std::ceil(*xmax));
  grid.FILL_NX = static_cast<std::int32_t>(static_cast<float>(grid.XHI - grid.XLO) / FILL_DX);
  grid.FILL_NY = static_cast<std::int32_t>(static_cast<float>(grid.YHI - grid.YLO) / FILL_DY);
  return grid;
}

float cell_centre_x(const FillerGrid& grid, std::int32_t i) {
  return (static_cast<float>(i) - 0.5f) * FILL_DX + static_cast<float>(grid.XLO);
}

float cell_centre_y(const FillerGrid& grid, std::int32_t j) {
  return (static_cast<float>(j) - 0.5f) * FILL_DY + static_cast<float>(grid.YLO);
}

float distance(float xc, float yc, float x, float y) {
  const float dx = xc - x;
  const float dy = yc - y;
  return std::sqrt(dx * dx + dy * dy);
}

std::optional<std::vector<FillerPoint>> filler_points(const FillerGrid& grid,
                                                       std::span<const float> XC,
                                                       std::span<const float> YC,
                                                       std::size_t limit) {
  std::vector<FillerPoint> points;
  if (grid.FILL_NX < 1 || grid.FILL_NY < 1) return points;
  // One sounding keeps at most 3 x 3 cells empty: with more cells than that allows, the
  // points cannot stay within the limit.
  const auto cells = static_cast<std::uint64_t>(grid.FILL_NX) * static_cast<std::uint64_t>(grid.FILL_NY);
  if (cells > static_cast<std::uint64_t>(limit) + 9 * static_cast<std::uint64_t>(XC.size())) {
    return std::nullopt;
  }

  const BucketGrid buckets(grid, XC, YC);
  for (std::int32_t i = 1; i <= grid.FILL_NX; ++i) {
    const float xc = cell_centre_x(grid, i);
    const std::int64_t bx_first = std::max<std::int64_t>(i - 1 - reach, 0);
    const std::int64_t bx_last = std::min<std::int64_t>(i - 1 + reach, buckets.columns - 1);
    for (std::int32_t j = 1; j <= grid.FILL_NY; ++j) {
      const float yc = cell_centre_y(grid, j);
      const std::int64_t by_first = std::max<std::int64_t>(j - 1 - reach, 0);
      const std::int64_t by_last = std::min<std::int64_t>(j - 1 + reach, buckets.rows - 1);
      bool sounded = false;
      for (std::int64_t bx = bx_first; bx <= bx_last && !sounded; ++bx) {
        const std::size_t from = buckets.first[static_cast<std::size_t>(bx * buckets.rows + by_first)];
        const std::size_t to = buckets.first[static_cast<std::size_t>(bx * buckets.rows + by_last + 1)];
        for (std::size_t k = from; k < to; ++k) {
          const std::size_t m = buckets.members[k];
          if (distance(xc, yc, XC[m], YC[m]) <= T) {
            sounded = true;
            break;
          }
        }
      }
      if (!sounded) {
        if (points.size() == limit) return std::nullopt;
        points.push_back({xc, yc});
      }
    }
  }
  return points;
}

}  // namespace filler
