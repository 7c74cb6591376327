// Golden fields of a small run that moves water through every term of the momentum and
// continuity halves and through the wet/dry tasks: compared bit for bit with the committed
// file golden_water_fields.txt, so that a change meant to make the half steps faster cannot
// change a single result.
//
// The case: a rectangle of 24 x 12 cells (325 nodes, 576 triangles), a bed rising from 1.5 m
// below the mean sea level at x = 0 to a dry beach over the last third, a 0.3 m hump of water,
// a tide on the x = 0 side, k-epsilon viscosity, Manning friction, wind and both vegetation
// codes; 300 steps of 0.5 s, so the wet/dry tasks run at steps 100, 200 and 300 and the
// shoreline moves with the tide.
//
// The file holds one line per table entry: table name, index, and the value (a double as the
// 16 hexadecimal digits of its bit pattern, an integer in decimal). To regenerate it after a
// change that is meant to change results, run the test with FLOW2D_GOLDEN_OUTPUT naming a
// file, e.g.
//   FLOW2D_GOLDEN_OUTPUT=/tmp/golden.txt build/<dir>/tests/flow2d/flow2d_tests
//       --gtest_filter='GoldenWater.*'
// and copy that file over tests/flow2d/golden_water_fields.txt (with the reason in the
// commit message). The test itself never writes the committed file.
#include <gtest/gtest.h>

#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "element_terms.h"
#include "flow2d_state.h"
#include "flow2d_test_support.h"
#include "wetting_drying.h"

namespace {

namespace fs = std::filesystem;
using namespace flow2d_test;

constexpr int nx = 24;
constexpr int ny = 12;

double bed_at(double x, double y) {
  return -1.5 + 0.01 * x + 0.1 * std::sin(x / 30.0) * std::cos(y / 20.0);
}

double depth_at(double x, double y) {
  const double still = std::max(0.0, -bed_at(x, y));
  if (still == 0.0) return 0.0;
  const double dx = x - 60.0;
  const double dy = y - 60.0;
  return still + 0.3 * std::exp(-(dx * dx + dy * dy) / 400.0);
}

std::string values_file(double (*f)(double, double)) {
  std::ostringstream t;
  t.precision(17);
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i) t << f(10.0 * i, 10.0 * j) << "\n";
  return t.str();
}

std::string golden_case(const fs::path& dir) {
  write_file(dir / "bed.txt", values_file(bed_at));
  write_file(dir / "depth.txt", values_file(depth_at));
  // Vegetation: resistance on the cells of one band, density on another, none elsewhere.
  std::string groups;
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      const int g = i >= 6 && i < 10 ? 1 : (i >= 12 && i < 16 && j < 6 ? 2 : 0);
      groups += std::to_string(g) + "\n" + std::to_string(g) + "\n";
    }
  write_file(dir / "veg.txt", groups);
  RunSettings s;
  s.time_step = 0.5;
  s.end_time = "150.0";
  s.record_start = 150.0;
  s.record_interval = 150.0;
  s.extra = "ICON_14 = 1\nWIND_MAG = 12.0\nWIND_DIR = 60.0\nICON_15 = 1\n";
  // The tide along x = 0, from the top corner down (the domain on its left).
  const std::string nodes = node_chain(ny, 0, [](int j) { return j * (nx + 1) + 1; });
  std::ostringstream t;
  t << conditions_text(s) << "\n[grid]\ntype = \"triangles\"\nrectangle = { nx = " << nx
    << ", ny = " << ny << ", x0 = 0.0, y0 = 0.0, dx = 10.0, dy = 10.0 }\n"
    << "[node_attributes]\nElevation = { file = \"bed.txt\" }\n"
    << "DEPTH_00 = { file = \"depth.txt\" }\n[cell_attributes]\nROUGH_MN = 0.025\n"
    << "[cell_groups]\nTR_EFCT = { file = \"veg.txt\" }\n"
    << "[[groups.TR_EFCT]]\nTR_COD = 1\nTR_COE1 = 0.7\n"
    << "[[groups.TR_EFCT]]\nTR_COD = 2\nTR_COE2 = 5.0\nVEG_HT = 0.5\n"
    << "[[boundary.IPON_PARM]]\nnodes = [" << nodes << "]\nIPON_IN = 1\nT_PERIOD = 120.0\n"
    << "AMPLITUDE = 0.3\nPHASE_S = 0.0\nPHASE_E = 10.0\nAVRG_WELE = 0.0\n";
  return t.str();
}

std::string bits(double v) {
  char text[20];
  std::snprintf(text, sizeof text, "%016" PRIx64, std::bit_cast<std::uint64_t>(v));
  return text;
}

void add(std::ostringstream& out, const char* name, int count,
         const hydro::Table1D<double>& table) {
  for (int i = 1; i <= count; ++i) out << name << " " << i << " " << bits(table(i)) << "\n";
}

void add(std::ostringstream& out, const char* name, int count, const hydro::Table1D<int>& table) {
  for (int i = 1; i <= count; ++i) out << name << " " << i << " " << table(i) << "\n";
}

// Every table the golden file holds, in its line format.
std::string golden_lines() {
  using namespace flow2d;
  const HydraulicState& h = hydraulics;
  const WaterlineNodes& wl = h.waterline_nodes;
  const int nodes = mesh.node_count;
  std::ostringstream out;
  add(out, "flow_depth", nodes, h.flow_depth);
  add(out, "velocity_x", nodes, h.velocity_x);
  add(out, "velocity_y", nodes, h.velocity_y);
  add(out, "speed", nodes, h.speed);
  add(out, "wet_flag", nodes, h.wet_flag);
  add(out, "active_node_flag", nodes, h.active_node_flag);
  add(out, "wet_age", nodes, h.wet_age);
  add(out, "wet_age_limit", nodes, h.wet_age_limit);
  add(out, "node_lumped_area", nodes, h.node_lumped_area);
  // The last step's kernel sums.
  add(out, "momentum_residual_x", nodes, element_terms.momentum_residual_x);
  add(out, "momentum_residual_y", nodes, element_terms.momentum_residual_y);
  add(out, "continuity_residual", nodes, element_terms.continuity_residual);
  add(out, "node_depth_mass", nodes, element_terms.node_depth_mass);
  out << "available_element_count " << h.available_element_count << "\n";
  add(out, "available_element", h.available_element_count, h.available_elements.element);
  out << "waterline_count " << wl.count << "\n";
  add(out, "waterline_node", wl.count, wl.node);
  add(out, "waterline_neighbour1", wl.count, wl.neighbour1);
  add(out, "waterline_neighbour2", wl.count, wl.neighbour2);
  add(out, "waterline_front_x", wl.count, wl.front_x);
  add(out, "waterline_front_y", wl.count, wl.front_y);
  for (int k = 1; k <= wl.count; ++k) {
    out << "waterline_stops " << k << " " << (waterline_rule(k) == FrontRule::stop ? 1 : 0) << "\n";
  }
  return out.str();
}

TEST(GoldenWater, FieldsAfterThreeHundredStepsAreUnchanged) {
  ScratchFolder dir("golden_water");
  const fs::path project = make_project(dir.path(), golden_case(dir.path()));
  const RunResult run = run_in_process({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;

  // The case does what it is meant to exercise: dry ground, a front, wet/dry changes.
  const flow2d::HydraulicState& h = flow2d::hydraulics;
  int dry = 0;
  int young = 0;
  for (int n = 1; n <= flow2d::mesh.node_count; ++n) {
    dry += h.wet_flag(n) == 0 ? 1 : 0;
    young += h.wet_age(n) > 0 ? 1 : 0;
  }
  EXPECT_GT(dry, 50);
  EXPECT_GT(young, 0);
  EXPECT_GT(h.waterline_nodes.count, 5);
  int progress_lines = 0;
  for (std::size_t at = run.output.find(" TIME STEP = "); at != std::string::npos;
       at = run.output.find(" TIME STEP = ", at + 1)) {
    ++progress_lines;
  }
  EXPECT_EQ(progress_lines, 3) << run.output;

  const std::string current = golden_lines();
  if (const char* out = std::getenv("FLOW2D_GOLDEN_OUTPUT"); out != nullptr && *out != '\0') {
    std::ofstream(out, std::ios::binary) << current;
  }
  const fs::path golden = fs::path(FLOW2D_SOURCE_DIR) / "tests/flow2d/golden_water_fields.txt";
  const std::vector<std::string> expected = lines_of(read_file(golden));
  const std::vector<std::string> actual = lines_of(current);
  EXPECT_EQ(actual.size(), expected.size());
  int differences = 0;
  for (std::size_t k = 0; k < std::min(actual.size(), expected.size()); ++k) {
    if (actual[k] == expected[k]) continue;
    if (++differences <= 20) {
      ADD_FAILURE() << "line " << k + 1 << ": golden \"" << expected[k] << "\", now \"" << actual[k]
                    << "\"";
    }
  }
  EXPECT_EQ(differences, 0) << "lines that differ from " << golden;
}

// The list-ordered mesh records hold, for every available element, exactly the mesh tables
// they stand for (shared record entries included): on the golden case's rectangle and on an
// irregular mesh with a dry corner, after a run and a renewal for the last available list.
TEST(GoldenWater, ListRecordsHoldTheMeshTables) {
  for (const bool irregular : {false, true}) {
    ScratchFolder dir("list_records");
    std::string text = golden_case(dir.path());
    if (irregular) {
      // The same rectangle with its interior nodes moved off the grid by up to 3 m, its cells
      // split along alternating diagonals.
      write_mesh_files(dir.path(), irregular_mesh(nx, ny));
      const std::string grid = "rectangle = { nx = " + std::to_string(nx) +
                               ", ny = " + std::to_string(ny) +
                               ", x0 = 0.0, y0 = 0.0, dx = 10.0, dy = 10.0 }";
      text.replace(text.find(grid), grid.size(),
                   "node_file = \"mesh.node\"\nele_file = \"mesh.ele\"");
    }
    const fs::path project = make_project(dir.path(), text);
    const RunResult run = run_in_process({project.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    flow2d::renew_available_element_tables();
    const flow2d::AvailableElementTables& c = flow2d::element_terms.list_tables;
    const flow2d::BoundaryTables& bt = flow2d::boundary_tables;
    const flow2d::ElementGeometry& g = flow2d::geometry;
    const flow2d::HydraulicState& h = flow2d::hydraulics;
    ASSERT_EQ(c.count, h.available_element_count);
    ASSERT_LT(c.count, flow2d::mesh.element_count);  // some elements dry
    const auto same = [](double a, double b) { return bits(a) == bits(b); };
    int differences = 0;
    for (int i = 1; i <= c.count; ++i) {
      const int e = h.available_elements.element(i);
      for (int j = 1; j <= flow2d::element_integral_count; ++j) {
        differences += !same(c.triple_product_area(j, i), bt.triple_product_area(e, j));
      }
      for (int j = 1; j <= 9; ++j) {
        differences += !same(c.mass_plan_area(j, i), bt.mass_plan_area(e, j));
        differences += !same(c.mass_bed_area(j, i), bt.mass_bed_area(e, j));
        differences += !same(c.derivative_product_xx(j, i), bt.derivative_product_xx(e, j));
        differences += !same(c.derivative_product_yy(j, i), bt.derivative_product_yy(e, j));
        differences += !same(c.derivative_product_xy(j, i), bt.derivative_product_xy(e, j));
      }
      for (int k = 1; k <= 3; ++k) {
        differences += !same(c.shape_dx(k, i), g.shape_dx(e, k));
        differences += !same(c.shape_dy(k, i), g.shape_dy(e, k));
      }
      differences += !same(c.friction_factor(i), g.element_friction_factor(e));
      differences += !same(c.size_x(i), g.element_size_x(e));
      differences += !same(c.length_scale_y(i), g.element_length_scale_y(e));
      differences += !same(c.vegetation_density(i), g.element_vegetation_density(e));
    }
    EXPECT_EQ(differences, 0) << (irregular ? "irregular mesh" : "rectangle");
  }
}

}  // namespace
