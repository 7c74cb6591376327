// The diagnostics and the auxiliary files: vorticity and Q against rotation and shear, their
// ghost rules; the Tecplot file against a layout written by hand; the hot-start file written,
// read back and refused; a run resumed from its hot-start file.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fields_m.h"
#include "grid_fixture.h"
#include "hotstart_m.h"
#include "les3d_test_support.h"
#include "main_program.h"
#include "tecplot_m.h"
#include "text_format.h"
#include "vorticity_m.h"

namespace {

namespace fs = std::filesystem;
using namespace les3d;
using les3d_test::FieldSetTest;

using Diagnostics = FieldSetTest;

// Sets u, v, w at their face centres (ghosts and outer layers included) from a velocity field.
template <typename Velocity>
void sample_velocity(Velocity velocity) {
  for (int k = -1; k <= kmax + 1; ++k) {
    for (int j = -1; j <= jmax + 1; ++j) {
      for (int i = -1; i <= imax + 1; ++i) {
        const double xc = xmin + (i - 0.5) * dx, yc = ymin + (j - 0.5) * dy;
        const double zc = zmin + (k - 0.5) * dz;
        if (j >= 0 && k >= 0) u(i, j, k) = velocity(xmin + i * dx, yc, zc)[0];
        if (i >= 0 && k >= 0) v(i, j, k) = velocity(xc, ymin + j * dy, zc)[1];
        if (i >= 0 && j >= 0) w(i, j, k) = velocity(xc, yc, zmin + k * dz)[2];
      }
    }
  }
}

// Solid-body rotation: vorticity 2 Omega and Q Omega^2; pure shear u = S z: |S| and 0.
TEST_F(Diagnostics, RotationAndShear) {
  les3d_test::build_grid({.imax = 5, .jmax = 4, .kmax = 3, .dx = 0.5, .dy = 0.25, .dz = 0.5});
  const double omega = 1.5;
  sample_velocity([&](double x, double y, double) {
    return std::array<double, 3>{-omega * y, omega * x, 0.0};
  });
  VORTICITY();
  for (int k = 1; k <= kmax; ++k) {
    for (int j = 1; j <= jmax; ++j) {
      for (int i = 1; i <= imax; ++i) {
        EXPECT_NEAR(vorticity(i, j, k), 2.0 * omega, 1e-13);
        EXPECT_NEAR(coherent(i, j, k), omega * omega, 1e-12);
      }
    }
  }
  const double shear = -2.0;
  sample_velocity([&](double, double, double z) { return std::array<double, 3>{shear * z, 0, 0}; });
  VORTICITY();
  for (int k = 1; k <= kmax; ++k) {
    EXPECT_NEAR(vorticity(2, 2, k), std::abs(shear), 1e-13);
    EXPECT_NEAR(coherent(2, 2, k), 0.0, 1e-13);
  }
}

// Ghost rules: periodic copies the opposite side, +1 and -1 alike copy the adjacent cell;
// imax = 1 gives both x ghosts the single cell; the corner (0, 0, 0) comes from loop 4.
TEST_F(Diagnostics, GhostRules) {
  les3d_test::build_grid({.imax = 1, .jmax = 4, .kmax = 3, .ybound = 1});
  les3d_test::fill_smooth(u, 1);
  les3d_test::fill_smooth(v, 2);
  les3d_test::fill_smooth(w, 3);
  VORTICITY();
  for (int k = 0; k <= kmax + 1; ++k) {
    for (int j = 0; j <= jmax + 1; ++j) {
      EXPECT_EQ(vorticity(0, j, k), vorticity(1, j, k));
      EXPECT_EQ(vorticity(2, j, k), vorticity(1, j, k));
    }
    EXPECT_EQ(coherent(1, 0, k), coherent(1, 1, k));  // p code +1 (side wall)
    EXPECT_EQ(coherent(1, jmax + 1, k), coherent(1, jmax, k));
  }
  EXPECT_EQ(vorticity(1, 2, 0), vorticity(1, 2, 1));  // bottom -1: adjacent too
  EXPECT_EQ(vorticity(1, 2, kmax + 1), vorticity(1, 2, kmax));
  EXPECT_EQ(vorticity(0, 0, 0), vorticity(0, 0, 1));
  reset_module_data();
  les3d_test::build_grid({.imax = 4, .jmax = 4, .kmax = 3});
  les3d_test::fill_smooth(u, 4);
  VORTICITY();
  for (int k = 1; k <= kmax; ++k) {
    EXPECT_EQ(vorticity(0, 2, k), vorticity(imax, 2, k));
    EXPECT_EQ(coherent(2, jmax + 1, k), coherent(2, 1, k));
  }
}

// The Tecplot layout on a 1 x 1 x 1 grid, written by hand: the header records (leading
// blank, the counts in the list-directed integer field), eight F20.10 columns each followed by
// two blanks (trailing blanks dropped), the bed mask with the cell-centre bed, a value too
// wide for its field, and a negative interval number in the name.
TEST_F(Diagnostics, TecplotFileLayout) {
  les3d_test::ScratchDir dir("tecplot");
  les3d_test::build_grid({.imax = 1, .jmax = 1, .kmax = 1, .dx = 2.0, .dy = 1.0, .dz = 0.5});
  zb.fill(0.25);  // nodes at z = 0 lie below the bed: masked; z = 0.5 above
  u.fill(1.25);
  v.fill(2.5e9);  // too wide for F20.10
  w.fill(-0.5);
  vorticity.fill(0.75);
  coherent.fill(-0.125);
  TECPLOTOUT(dir.path().string(), "case", -3.0);
  const std::string text = testing_support::read_file(dir / "case-3.plt");
  std::string expected =
      " TITLE = \"3D Navier-Stockes Equations\" \n"
      " VARIABLES = x, y, z, u, v, w, vort, Q \n"
      " ZONE , i=           2  j=            2  K=            2 , F=POINT\n";
  const auto f = [](double x) { return textfmt::format_f(x, 20, 10) + "  "; };
  for (int k = 0; k <= 1; ++k) {
    for (int j = 0; j <= 1; ++j) {
      for (int i = 0; i <= 1; ++i) {
        std::string line = f(i * 2.0) + f(j * 1.0) + f(k * 0.5);
        if (k == 0) {
          line += f(0.0) + f(0.0) + f(0.0) + f(0.0) + f(0.0);
        } else {
          line += f(1.25) + std::string(20, '*') + "  " + f(-0.5) + f(0.75) + f(-0.125);
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        expected += line + "\n";
      }
    }
  }
  EXPECT_EQ(text, expected);
  EXPECT_EQ(tecplot_file_name("/out", "run", 12.0), "/out/run12.plt");
  EXPECT_EQ(tecplot_file_name("/out", "run", 5.0e9), "/out/run5000000000.plt");
}

// The layout case: lmin -1 and 2 x 2 x 2 cells give part 2 with 27 then 64 values, part 3 with
// 64 records of seven, part 4 with 16 values, then the count; written and read back, every
// saved element returns and u = uo everywhere, the outer layers included.
TEST_F(Diagnostics, HotStartWrittenAndReadBack) {
  les3d_test::ScratchDir dir("hot");
  les3d_test::build_grid({.imax = 2, .jmax = 2, .kmax = 2});
  ASSERT_EQ(lmin, -1);
  les3d_test::fill_smooth(mglevel(-1).phi, 1);
  les3d_test::fill_smooth(mglevel(0).phi, 2);
  for (Field* f : {&uo, &vo, &wo, &Hu, &Hv, &Hw, &nut}) les3d_test::fill_smooth(*f, 3);
  uo(1, 1, 1) = 1.0 / 3.0;
  zb(1, 2) = -0.1;
  step = 17;
  les3d::time = 4.25;
  HOTWRITE(step, les3d::time, dir.path().string(), "state");
  const std::string text = testing_support::read_file(dir / "state.dat");
  const auto lines = les3d_test::lines_of(text);
  ASSERT_EQ(lines.size(), 1u + 27u + 64u + 64u + 16u + 1u);
  EXPECT_EQ(lines.back(), textfmt::list_line({std::int64_t{0}}).substr(0, lines.back().size()));
  EXPECT_FALSE(fs::exists(dir / "state.dat.part"));

  const auto phi0 = les3d_test::snapshot(mglevel(0).phi);
  const auto phi1 = les3d_test::snapshot(mglevel(-1).phi);
  const auto uo_before = les3d_test::snapshot(uo);
  const auto nut_before = les3d_test::snapshot(nut);
  const auto zb_before = les3d_test::snapshot(zb);
  reset_module_data();
  les3d_test::build_grid({.imax = 2, .jmax = 2, .kmax = 2});
  HOTREAD((dir / "state.dat").string());
  EXPECT_EQ(step, 17);
  EXPECT_EQ(les3d::time, 4.25);
  EXPECT_EQ(les3d_test::snapshot(mglevel(0).phi), phi0);
  EXPECT_EQ(les3d_test::snapshot(mglevel(-1).phi), phi1);
  // The -1 layer of uo is not saved: compare the cell ranges.
  for (int k = 0; k <= kmax + 1; ++k) {
    for (int j = 0; j <= jmax + 1; ++j) {
      for (int i = 0; i <= imax + 1; ++i) {
        const auto n = static_cast<std::size_t>((i + 1) + (imax + 3) * (j + (jmax + 2) * k));
        ASSERT_EQ(uo(i, j, k), uo_before[n]);
      }
    }
  }
  EXPECT_EQ(les3d_test::snapshot(nut), nut_before);
  EXPECT_EQ(les3d_test::snapshot(zb), zb_before);
  EXPECT_EQ(les3d_test::snapshot(u), les3d_test::snapshot(uo));
  EXPECT_EQ(les3d_test::snapshot(w), les3d_test::snapshot(wo));
  EXPECT_EQ(npoint, 0);

  // Counts 0 and 1: an entry in use is saved and comes back in place 1.
  npoint = 1;
  pointflag(1) = 1;
  point1(1) = 0.5;
  point6(1) = -2.0;
  HOTWRITE(step, les3d::time, dir.path().string(), "points");
  npoint = 1;
  pointflag(1) = 0;
  point1(1) = 0.0;
  HOTREAD((dir / "points.dat").string());
  EXPECT_EQ(npoint, 1);
  EXPECT_EQ(pointflag(1), 1);
  EXPECT_EQ(point1(1), 0.5);
  EXPECT_EQ(point6(1), -2.0);
}

struct BadStart {
  const char* name;
  int cut_lines;        // lines dropped from the end of a good file (-1: file missing)
  std::string replace;  // last line replaced by this (when not empty)
  std::string append;   // text added at the end
};

// Every bad start file stops with the saved-results error (code 3) and creates nothing; a
// missing one is named with its key first.
TEST_F(Diagnostics, BadStartFilesAreRefused) {
  les3d_test::ScratchDir dir("bad_start");
  les3d_test::build_grid({.imax = 2, .jmax = 2, .kmax = 2});
  HOTWRITE(3, 1.5, dir.path().string(), "good");
  const auto good = les3d_test::lines_of(testing_support::read_file(dir / "good.dat"));
  const BadStart cases[] = {
      {"missing", -1, "", ""},
      {"truncated inside part 3", 100, "", ""},
      {"count -1", 0, " -1", ""},
      {"count 2 above the capacity", 0, " 2", ""},
      {"count not an integer", 0, " 1.5", ""},
      {"more data than the grid needs", 0, "", " 0.0 1.0\n"},
      {"not a number", 0, " x", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir / (std::string("case_") + std::to_string(&c - cases) + ".dat");
    if (c.cut_lines >= 0) {
      std::string text;
      const std::size_t keep = good.size() - static_cast<std::size_t>(c.cut_lines);
      for (std::size_t n = 0; n < keep; ++n) {
        text += (n + 1 == keep && !c.replace.empty() ? c.replace : good[n]) + "\n";
      }
      testing_support::write_file(path, text + c.append);
    }
    testing::internal::CaptureStdout();
    int status = 0;
    try {
      HOTREAD(path.string());
    } catch (const RunStop& stop) {
      status = stop.exit_status;
    }
    const std::string naming = c.cut_lines < 0 ? " ERROR : The hot-start file " + path.string() +
                                                     " (StartfileItm) does not exist ...\n"
                                               : "";
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              naming + " ERROR : Failed to read the saved results ...\n");
    EXPECT_EQ(status, 3);
    if (c.cut_lines < 0) {
      EXPECT_FALSE(fs::exists(path));
    }
  }
}

// A hot start through the conditions: "TimeInitialItm" 0 writes the initial record at 0.0 and
// counts steps from 0; 1 carries the file's time and step count on.
TEST(HotStart, TimeInitialChoosesTheClock) {
  les3d_test::ScratchDir dir("time_initial");
  // A first run saves its state after 2 steps (t = 0.5).
  les3d_test::Case c = les3d_test::small_case();
  c.set("HotoutItm", "1").set("dtHotoutItm", "0.5").set("outfileItm", "\"saved\"");
  const auto first = les3d_test::make_project(dir.path(), c);
  ASSERT_EQ(les3d_test::run_in_process({first.string()}).status, 0);
  ASSERT_TRUE(fs::exists(dir / "saved.dat"));
  for (const char* choice : {"0", "1"}) {
    les3d_test::ScratchDir run_dir("time_initial_run");
    fs::copy_file(dir / "saved.dat", run_dir / "saved.dat");
    les3d_test::Case r = les3d_test::small_case();
    r.set("HotstartItm", "1").set("StartfileItm", "\"saved.dat\"").set("TimeInitialItm", choice);
    r.set("starttimeItm", "100.0").set("endtimeItm", "0.75").set("OTimeItm", "0.25");
    const auto project = les3d_test::make_project(run_dir.path(), r);
    const auto run = les3d_test::run_in_process({project.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    const auto records = les3d_test::read_records(project);
    ASSERT_FALSE(records.times_base1.empty());
    const auto lines = les3d_test::lines_of(run.output);
    if (std::string(choice) == "0") {
      EXPECT_EQ(records.times_base1.front(), 0.0);
      EXPECT_EQ(lines[0], " Step Number        =            1");
    } else {
      EXPECT_EQ(records.times_base1.front(), 0.5);
      EXPECT_EQ(lines[0], " Step Number        =            3");
    }
  }
}

// The folder and base name of the auxiliary files are left-adjusted: blanks before the text of
// "outpathItm" and "outfileItm" name the same folder and files as without them.
TEST(OutputFiles, NamesIgnoreLeadingBlanks) {
  les3d_test::ScratchDir dir("leading_blanks");
  fs::create_directory(dir / "out");
  les3d_test::Case c = les3d_test::small_case();
  c.set("HotoutItm", "1").set("dtHotoutItm", "0.5").set("TecplotItm", "1");
  c.set("dtTecplotItm", "0.5").set("outpathItm", "\"  out\"").set("outfileItm", "\" case\"");
  const auto project = les3d_test::make_project(dir.path(), c);
  const auto run = les3d_test::run_in_process({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(fs::exists(dir / "out" / "case.dat"));
  EXPECT_TRUE(fs::exists(dir / "out" / "case1.plt"));
}

// A run stopped after its hot-start save and resumed from it ("TimeInitialItm" 1) reproduces
// the uninterrupted run's velocities bit for bit over a wavy bed with forcing points. (The
// file saves neither p, a running sum that restarts, nor the -1 layers of u, v, w, which only
// a wall-law stencil at the west, south or bottom edge reads before the next ghost update.)
TEST(HotStart, ResumedRunMatchesTheUninterruptedOne) {
  les3d_test::ScratchDir dir("resume");
  std::string bed;
  for (int j = 0; j < 5; ++j) {
    for (int i = 0; i < 9; ++i)
      bed += std::to_string(0.3 + 0.2 * std::sin(0.9 * i + 0.7 * j)) + " ";
    bed += "\n";
  }
  testing_support::write_file(dir / "bed.txt", bed);
  const auto make_case = [&] {
    les3d_test::Case c = les3d_test::small_case();
    c.ni = 9;
    c.nj = 5;
    c.elevation_toml = "{ file = \"bed.txt\" }";
    c.set("kmaxItm", "2").set("timestepItm", "0.01").set("endtimeItm", "0.04");
    c.set("iPerturbItm", "1").set("smagorinskyItm", "0.2").set("OTimeItm", "100.0");
    c.set("BedItm", "1").set("iIBMItm", "0");
    return c;
  };
  std::vector<std::vector<double>> finals[2];
  const auto capture = [](std::vector<std::vector<double>>& into) {
    return [&into] {
      if (les3d::time < 0.04 - 1e-12) return;
      into = {les3d_test::snapshot(u), les3d_test::snapshot(v), les3d_test::snapshot(w)};
    };
  };
  {
    les3d_test::Case c = make_case();
    c.set("HotoutItm", "1").set("dtHotoutItm", "0.02").set("outfileItm", "\"saved\"");
    const auto project = les3d_test::make_project(dir.path(), c);
    // The uninterrupted run; its file holds the state of step 2 (t = 0.02) when step 2 ends.
    test_hooks::step_hook = [&] {
      if (step == 2) fs::copy_file(dir / "saved.dat", dir / "step2.dat");
      capture(finals[0])();
    };
    ASSERT_EQ(les3d_test::run_in_process({project.string()}).status, 0);
    test_hooks::step_hook = nullptr;
  }
  {
    les3d_test::ScratchDir run_dir("resume_run");
    fs::copy_file(dir / "bed.txt", run_dir / "bed.txt");
    fs::copy_file(dir / "step2.dat", run_dir / "step2.dat");
    les3d_test::Case c = make_case();
    c.set("HotstartItm", "1").set("StartfileItm", "\"step2.dat\"").set("TimeInitialItm", "1");
    const auto project = les3d_test::make_project(run_dir.path(), c);
    test_hooks::step_hook = capture(finals[1]);
    const auto run = les3d_test::run_in_process({project.string()});
    test_hooks::step_hook = nullptr;
    ASSERT_EQ(run.status, 0) << run.output;
  }
  ASSERT_EQ(finals[0].size(), 3u);
  ASSERT_EQ(finals[1].size(), 3u);
  for (int n = 0; n < 3; ++n) {
    double largest = 0.0;
    for (std::size_t m = 0; m < finals[0][n].size(); ++m) {
      largest = std::max(largest, std::abs(finals[0][n][m] - finals[1][n][m]));
    }
    std::printf("component %d: largest difference %.3e\n", n, largest);
    EXPECT_EQ(
        std::memcmp(finals[0][n].data(), finals[1][n].data(), finals[0][n].size() * sizeof(double)),
        0)
        << "component " << n;
  }
}

}  // namespace
