// Shapes, staggering and start values of the solver's module arrays.
#include <gtest/gtest.h>

#include "korva_state.h"

namespace {

struct Shape {
  const char* name;
  const korva::Table2D* array;
  int i_lo, i_hi, j_lo, j_hi;
};

// A grid of 3 x 2 nodes: node-centred arrays of 5 x 4 points (one ghost ring), west-face
// arrays one point longer along i, south-face arrays one point longer along j, and the
// result buffer over the grid's own nodes only.
TEST(ModuleArrays, ShapesOfThreeByTwoGrid) {
  using namespace korva;
  ni = 3;
  nj = 2;
  create_module_arrays();
  EXPECT_EQ(ni1, 4);
  EXPECT_EQ(nj1, 3);
  EXPECT_EQ(ni2, 5);
  EXPECT_EQ(nj2, 4);
  const Shape shapes[] = {
      {"node_lon", &node_lon, 0, 4, 0, 3},
      {"node_lat", &node_lat, 0, 4, 0, 3},
      {"eta", &eta, 0, 4, 0, 3},
      {"water_depth", &water_depth, 0, 4, 0, 3},
      {"eta_prev", &eta_prev, 0, 4, 0, 3},
      {"eta_gx", &eta_gx, 0, 4, 0, 3},
      {"eta_gy", &eta_gy, 0, 4, 0, 3},
      {"east_velocity", &east_velocity, 0, 5, 0, 3},
      {"u_gx", &u_gx, 0, 5, 0, 3},
      {"u_gy", &u_gy, 0, 5, 0, 3},
      {"north_velocity", &north_velocity, 0, 4, 0, 4},
      {"v_gx", &v_gx, 0, 4, 0, 4},
      {"v_gy", &v_gy, 0, 4, 0, 4},
      {"result_buffer", &result_buffer, 1, 3, 1, 2},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(s.array->i_lo(), s.i_lo);
    EXPECT_EQ(s.array->i_hi(), s.i_hi);
    EXPECT_EQ(s.array->j_lo(), s.j_lo);
    EXPECT_EQ(s.array->j_hi(), s.j_hi);
    EXPECT_EQ(s.array->size(),
              static_cast<std::size_t>((s.i_hi - s.i_lo + 1) * (s.j_hi - s.j_lo + 1)));
    for (double v : s.array->data()) EXPECT_EQ(v, 0.0);
  }
  // Radiation speeds: west and east one per row j = 0..nj+1, south and north one per
  // column i = 0..ni+1.
  for (const korva::Table1D* a : {&radiation_speed.west, &radiation_speed.east}) {
    EXPECT_EQ(a->i_lo(), 0);
    EXPECT_EQ(a->i_hi(), 3);
  }
  for (const korva::Table1D* a : {&radiation_speed.south, &radiation_speed.north}) {
    EXPECT_EQ(a->i_lo(), 0);
    EXPECT_EQ(a->i_hi(), 4);
  }
  // First index fastest: (i, j) and (i + 1, j) are neighbours in storage.
  east_velocity(1, 2) = 7.0;
  EXPECT_EQ(east_velocity.data()[(1 - 0) + 6 * (2 - 0)], 7.0);

  release_module_arrays();
  EXPECT_TRUE(eta.empty());
  EXPECT_EQ(ni, 0);
  EXPECT_EQ(nj2, 0);
}

}  // namespace
