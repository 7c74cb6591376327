// The filler grid and the bucket search for filler points, checked against a plain scan of
// every sounding for every cell.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "filler.h"

namespace {

using filler::FillerGrid;
using filler::FillerPoint;

// The plain scan: for each cell (columns outer, rows inner) the smallest distance from 100.0
// down over the soundings in order, cut short once it is below the search radius; the cell
// gets a point when that distance is above the radius.
std::vector<FillerPoint> scan(const FillerGrid& grid, const std::vector<float>& XC,
                              const std::vector<float>& YC) {
  const float T = (filler::FILL_DX + filler::FILL_DY) * 0.5f;
  std::vector<FillerPoint> points;
  for (std::int32_t i = 1; i <= grid.FILL_NX; ++i) {
    for (std::int32_t j = 1; j <= grid.FILL_NY; ++j) {
      const float xc = (static_cast<float>(i) - 0.5f) * filler::FILL_DX + static_cast<float>(grid.XLO);
      const float yc = (static_cast<float>(j) - 0.5f) * filler::FILL_DY + static_cast<float>(grid.YLO);
      float dmin = 100.0f;
      for (std::size_t m = 0; m < XC.size(); ++m) {
        const float d = std::sqrt((xc - XC[m]) * (xc - XC[m]) + (yc - YC[m]) * (yc - YC[m]));
        if (d < dmin) dmin = d;
        if (dmin < T) break;
      }
      if (dmin > T) points.push_back({xc, yc});
    }
  }
  return points;
}

void expect_same_points(const std::vector<FillerPoint>& found,
                        const std::vector<FillerPoint>& expected) {
  ASSERT_EQ(found.size(), expected.size());
  for (std::size_t k = 0; k < found.size(); ++k) {
    ASSERT_EQ(found[k].x, expected[k].x) << k;
    ASSERT_EQ(found[k].y, expected[k].y) << k;
  }
}

TEST(FillerGrid, SpansOfWholeDegreesGiveTheirColumnCounts) {
  const struct {
    float span;
    std::int32_t columns;
  } cases[] = {{1.0f, 124}, {2.0f, 249}, {3.0f, 374}, {5.0f, 625}};
  for (const auto& c : cases) {
    const std::vector<float> XC = {10.0f, 10.0f + c.span};
    const std::vector<float> YC = {-3.0f, -3.0f + c.span};
    const FillerGrid grid = filler::filler_grid(XC, YC);
    EXPECT_EQ(grid.FILL_NX, c.columns) << c.span;
    EXPECT_EQ(grid.FILL_NY, c.columns) << c.span;
  }
}

TEST(FillerGrid, BoxOfTheSoundingsIsWidenedToWholeDegrees) {
  const std::vector<float> XC = {139.2f, 139.8f, 139.5f};
  const std::vector<float> YC = {35.9f, 35.1f, 35.5f};
  const FillerGrid grid = filler::filler_grid(XC, YC);
  EXPECT_EQ(grid.XLO, 139);
  EXPECT_EQ(grid.XHI, 140);
  EXPECT_EQ(grid.YLO, 35);
  EXPECT_EQ(grid.YHI, 36);
  EXPECT_EQ(grid.FILL_NX, 124);
  EXPECT_EQ(grid.FILL_NY, 124);
  EXPECT_NEAR(filler::cell_centre_x(grid, 1), 139.004, 1e-5);
  EXPECT_NEAR(filler::cell_centre_y(grid, 1), 35.004, 1e-5);
  EXPECT_NEAR(filler::cell_centre_x(grid, 124), 139.988, 2e-5);
  EXPECT_NEAR(filler::cell_centre_y(grid, 124), 35.988, 2e-5);
}

TEST(FillerGrid, NegativeCoordinatesFloorDownward) {
  const std::vector<float> XC = {-0.5f, -0.25f};
  const std::vector<float> YC = {-10.75f, -10.5f};
  const FillerGrid grid = filler::filler_grid(XC, YC);
  EXPECT_EQ(grid.XLO, -1);
  EXPECT_EQ(grid.XHI, 0);
  EXPECT_EQ(grid.YLO, -11);
  EXPECT_EQ(grid.YHI, -10);
}

TEST(FillerGrid, IsEmptyWithoutSoundings) {
  const FillerGrid grid = filler::filler_grid({}, {});
  EXPECT_EQ(grid.FILL_NX, 0);
  EXPECT_EQ(grid.FILL_NY, 0);
  EXPECT_EQ(filler::filler_points(grid, {}, {}, 100)->size(), 0u);
}

// Random soundings of several kinds: spread over a box, in clusters, on cell centres, at
// about one cell width from centres (where rounding decides) and on bucket edges; in a
// region of coarsely quantised coordinates (139 E, 35 S) and of finely quantised ones (near
// 1 degree, where distances of exactly one cell width occur).
TEST(FillerSearch, BucketSearchFindsTheSamePointsAsTheScan) {
  const float T = filler::FILL_DX;
  const struct {
    std::int32_t x0;
    std::int32_t y0;
  } regions[] = {{139, -36}, {1, 1}};
  for (const auto& region : regions) {
    const FillerGrid box{region.x0, region.x0 + 2, region.y0, region.y0 + 1, 249, 124};
    for (unsigned seed = 1; seed <= 12; ++seed) {
      std::mt19937 random(seed);
      std::uniform_real_distribution<float> x_in(static_cast<float>(region.x0) + 0.05f,
                                                 static_cast<float>(region.x0) + 1.3f);
      std::uniform_real_distribution<float> y_in(static_cast<float>(region.y0) + 0.1f,
                                                 static_cast<float>(region.y0) + 0.95f);
      std::uniform_real_distribution<float> near(-0.02f, 0.02f);
      std::uniform_int_distribution<int> kind(0, 4);
      std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
      std::uniform_int_distribution<int> ulps(-3, 3);
      std::vector<float> XC;
      std::vector<float> YC;
      const int count = 40 + static_cast<int>(seed) * 25;
      for (int m = 0; m < count; ++m) {
        float x = x_in(random);
        float y = y_in(random);
        const auto i = static_cast<std::int32_t>((x - static_cast<float>(box.XLO)) / T) + 1;
        const auto j = static_cast<std::int32_t>((y - static_cast<float>(box.YLO)) / T) + 1;
        switch (kind(random)) {
          case 1:  // on a cell centre
            x = filler::cell_centre_x(box, i);
            y = filler::cell_centre_y(box, j);
            break;
          case 2: {  // about one cell width from a centre, a few units of the last place off
            const float a = angle(random);
            x = filler::cell_centre_x(box, i) + T * std::cos(a);
            y = filler::cell_centre_y(box, j) + T * std::sin(a);
            for (int k = ulps(random); k != 0; k += k > 0 ? -1 : 1) {
              x = std::nextafter(x, k > 0 ? 1000.0f : -1000.0f);
            }
            break;
          }
          case 3:  // on a bucket edge
            x = static_cast<float>(box.XLO) + static_cast<float>(i) * T;
            break;
          case 4:  // next to the previous sounding
            if (!XC.empty()) {
              x = XC.back() + near(random);
              y = YC.back() + near(random);
            }
            break;
          default:
            break;
        }
        XC.push_back(x);
        YC.push_back(y);
      }
      const FillerGrid grid = filler::filler_grid(XC, YC);
      const auto found = filler::filler_points(grid, XC, YC, 10'000'000);
      ASSERT_TRUE(found.has_value());
      const auto expected = scan(grid, XC, YC);
      ASSERT_LT(expected.size(), static_cast<std::size_t>(grid.FILL_NX) * grid.FILL_NY);
      expect_same_points(*found, expected);
    }
  }
}

// A sounding whose computed distance from a centre is exactly the search radius keeps the
// cell empty; the next representable position farther away does not.
TEST(FillerSearch, SoundingExactlyOneCellWidthAwayKeepsTheCellEmpty) {
  const float T = filler::FILL_DX;
  // Near 139/35 degrees no representable position lies exactly T from a centre (the
  // coordinates are too coarsely quantised); near 1 degree many do.
  const FillerGrid box{1, 2, 1, 2, 124, 124};
  // Search positions up and to the right of cell centres for one whose distance rounds to
  // exactly T, then the nearest position above it whose distance exceeds T.
  float xc = 0.0f;
  float yc = 0.0f;
  float x = 0.0f;
  float y = 0.0f;
  bool found = false;
  for (std::int32_t i = 10; i < 115 && !found; ++i) {
    xc = filler::cell_centre_x(box, i);
    yc = filler::cell_centre_y(box, 70);
    for (float trial_x = xc + 0.005f; trial_x < xc + 0.0075f && !found;
         trial_x = std::nextafter(trial_x, 1000.0f)) {
      const float dx = trial_x - xc;
      float trial_y = yc + std::sqrt(T * T - dx * dx);
      for (int k = 0; k < 8; ++k) trial_y = std::nextafter(trial_y, -1000.0f);
      for (int k = 0; k < 16 && !found; ++k, trial_y = std::nextafter(trial_y, 1000.0f)) {
        if (filler::distance(xc, yc, trial_x, trial_y) == T) {
          x = trial_x;
          y = trial_y;
          found = true;
        }
      }
    }
  }
  ASSERT_TRUE(found);
  float farther = y;
  while (filler::distance(xc, yc, x, farther) <= T) farther = std::nextafter(farther, 1000.0f);

  // Two anchor soundings fix the box at 1..2 x 1..2.
  auto cell_has_point = [&](float sounding_y) {
    const std::vector<float> XC = {1.0001f, 1.9999f, x};
    const std::vector<float> YC = {1.0001f, 1.9999f, sounding_y};
    const FillerGrid grid = filler::filler_grid(XC, YC);
    const auto points = filler::filler_points(grid, XC, YC, 100'000);
    for (const FillerPoint& p : *points) {
      if (p.x == xc && p.y == yc) return true;
    }
    return false;
  };
  EXPECT_FALSE(cell_has_point(y));
  EXPECT_TRUE(cell_has_point(farther));
}

TEST(FillerSearch, GivesUpBeyondTheLimit) {
  const std::vector<float> XC = {139.5f, 140.5f};
  const std::vector<float> YC = {35.5f, 36.5f};
  const FillerGrid grid = filler::filler_grid(XC, YC);
  const auto all = filler::filler_points(grid, XC, YC, 1'000'000);
  ASSERT_TRUE(all.has_value());
  EXPECT_TRUE(filler::filler_points(grid, XC, YC, all->size()).has_value());
  EXPECT_FALSE(filler::filler_points(grid, XC, YC, all->size() - 1).has_value());
}

}  // namespace
