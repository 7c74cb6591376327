// The example case examples/les3d_dunes.toml: the host stand-in makes it (a 200-character
// text buffer is not needed, a blank text and a bed from a values file are), and the solver
// runs one of its steps with its 3-D grid and records.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "les3d_test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(ExampleCase, DunesAreMadeAndRun) {
  les3d_test::ScratchDir dir("example");
  const fs::path examples = LES3D_EXAMPLES_DIR;
  fs::copy_file(examples / "les3d_dunes_bed.txt", dir / "les3d_dunes_bed.txt");
  // The case as it is, only with an end time after five steps.
  std::string text = testing_support::read_file(examples / "les3d_dunes.toml");
  text = std::regex_replace(text, std::regex("endtimeItm = [0-9.]+"), "endtimeItm = 0.01");
  text = std::regex_replace(text, std::regex("OTimeItm = [0-9.]+"), "OTimeItm = 0.01");
  testing_support::write_file(dir / "les3d_dunes.toml", text);
  const fs::path project =
      les3d_test::make_project_from(dir.path(), dir / "les3d_dunes.toml", "les3d_dunes.cgn");

  const auto run = les3d_test::run_executable({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  const auto records = les3d_test::read_records(project);
  EXPECT_EQ(records.grid_size, (std::vector<int>{65, 17, 5}));
  ASSERT_EQ(records.times_base1.size(), 2u);  // the start and step 1
  EXPECT_EQ(records.times_base1, records.times_base2);

  // Nodes on or below the dunes (1 to 5 cm above zmin = 0, layers 5 cm apart) are masked;
  // the others carry the start velocity 0.04 / 0.8 / 0.2 = 0.25 m/s plus the perturbation
  // of at most 0.01 m/s.
  std::vector<double> bed;
  std::istringstream values(testing_support::read_file(examples / "les3d_dunes_bed.txt"));
  for (double z = 0.0; values >> z;) bed.push_back(z);
  ASSERT_EQ(bed.size(), 65u * 17u);
  const auto u = les3d_test::read_field(project, 1, "VelocityX");
  const auto z = les3d_test::read_coordinate(project, "CoordinateZ");
  ASSERT_EQ(u.size(), 65u * 17u * 5u);
  int masked = 0;
  for (std::size_t n = 0; n < u.size(); ++n) {
    if (z[n] <= bed[n % bed.size()]) {
      EXPECT_EQ(u[n], 0.0);
      ++masked;
    } else {
      EXPECT_NEAR(u[n], 0.25, 0.01);
    }
  }
  EXPECT_GT(masked, 65 * 17);  // the bottom layer and the crests in the layer above
}

}  // namespace
