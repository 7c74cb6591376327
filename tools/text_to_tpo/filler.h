// Filler points: a fixed fine grid laid over the soundings' extent gets a point at the
// centre of every cell that has no sounding within one cell width of that centre. All of it
// is computed in single precision.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace filler {

// Cell width and height of the filler grid: the single-precision value nearest 0.008.
inline constexpr float FILL_DX = 0.008f;
inline constexpr float FILL_DY = 0.008f;
// Value given to every filler point.
inline constexpr float FILL_VALUE = 10.0f;

struct FillerGrid {
  std::int32_t XLO = 0;  // floor of the smallest XC
  std::int32_t XHI = 0;  // ceiling of the largest XC
  std::int32_t YLO = 0;
  std::int32_t YHI = 0;
  std::int32_t FILL_NX = 0;  // columns
  std::int32_t FILL_NY = 0;  // rows
};

// The grid over the soundings' bounding box; empty (no columns, no rows) without soundings.
// Coordinates must be finite and of magnitude below 2^30 (std::domain_error otherwise).
FillerGrid filler_grid(std::span<const float> XC, std::span<const float> YC);

// Centre of column i and row j (1-based).
float cell_centre_x(const FillerGrid& grid, std::int32_t i);
float cell_centre_y(const FillerGrid& grid, std::int32_t j);

// Distance between a cell centre and a sounding, as the search measures it.
float distance(float xc, float yc, float x, float y);

struct FillerPoint {
  float x;
  float y;
};

// The filler points in the order of the cells, columns outer and rows inner: a cell gets one
// when every sounding lies farther than one cell width from its centre (a sounding exactly
// one cell width away keeps it empty). The soundings are found through a bucket grid of the
// filler grid's cell size, so a cell looks only at the soundings of the buckets around it.
// Returns nothing as soon as there would be more than `limit` points.
std::optional<std::vector<FillerPoint>> filler_points(const FillerGrid& grid,
                                                       std::span<const float> XC,
                                                       std::span<const float> YC,
                                                       std::size_t limit);

}  // namespace filler
