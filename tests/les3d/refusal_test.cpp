// Cases that would run for ever, fill the machine, give no flow silently or break down without
// naming the cause: refused at set-up before the 3-D grid is written, each with a line that
// names the key or file and the value; a read that fails names its key and the reason; a
// damaged hot-start file is the saved-results error; a divergence that is not a number shows
// as such.
#include <cgnslib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "correction_m.h"
#include "fields_m.h"
#include "grid_fixture.h"
#include "hotstart_m.h"
#include "les3d_test_support.h"
#include "main_program.h"
#include "multigridp_m.h"
#include "project_layout.h"
#include "text_format.h"

namespace {

namespace fs = std::filesystem;
using les3d_test::Case;
using les3d_test::ScratchDir;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

struct ReadFailure {
  const char* name;
  std::vector<std::pair<std::string, std::string>> settings;  // TOML values ("" erases)
  bool drop_elevation;
  std::string naming;  // the line before the read error
  int records;
};

// A read that fails names the key and the reason before the read error's own line.
TEST(ReadFailures, NameTheKeyAndTheReason) {
  const ReadFailure cases[] = {
      {"missing condition",
       {{"zminItm", ""}},
       false,
       " ERROR : The condition \"zminItm\" is missing ...",
       0},
      {"integer key holding a real",
       {{"kmaxItm", "2.5"}},
       false,
       " ERROR : The condition \"kmaxItm\" has the wrong type ...",
       0},
      {"text key holding a number",
       {{"outfileItm", "7"}},
       false,
       " ERROR : The condition \"outfileItm\" has the wrong type ...",
       0},
      {"real key holding a text",
       {{"viscItm", "\"water\""}},
       false,
       " ERROR : The condition \"viscItm\" has the wrong type ...",
       0},
      {"missing solver setting after the initial record",
       {{"epsItm", ""}},
       false,
       " ERROR : The condition \"epsItm\" is missing ...",
       1},
      {"missing bed", {}, true, " ERROR : The node attribute \"Elevation\" is missing ...", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("read_failures");
    Case kase = les3d_test::small_case();
    for (const auto& [k, v] : c.settings) {
      if (v.empty()) {
        kase.erase(k);
      } else {
        kase.set(k, v);
      }
    }
    const fs::path project = les3d_test::make_project(dir.path(), kase);
    if (c.drop_elevation) {
      int fn = 0;
      ASSERT_EQ(cg_open(project.c_str(), CG_MODE_MODIFY, &fn), CG_OK);
      ASSERT_EQ(cg_gopath(fn, layout::path(
                                  {layout::case_base, layout::zone_name, layout::node_attributes})
                                  .c_str()),
                CG_OK);
      ASSERT_EQ(cg_delete_node("Elevation"), CG_OK);
      cg_close(fn);
    }
    const auto run = les3d_test::run_in_process({project.string()});
    EXPECT_EQ(run.status, 1);
    const auto lines = les3d_test::lines_of(run.output);
    ASSERT_GE(lines.size(), 2u) << run.output;
    EXPECT_EQ(lines[lines.size() - 2], c.naming);
    EXPECT_EQ(lines.back(), " Error in reading the cgn file ...");
    EXPECT_EQ(les3d_test::read_records(project).solutions, c.records);
  }
}

using DivergenceCheck = les3d_test::FieldSetTest;

// A divergence that is not a number is the largest divergence, and the progress line shows it.
TEST_F(DivergenceCheck, ADivergenceThatIsNotANumberShows) {
  using namespace les3d;
  les3d_test::build_grid({.imax = 4, .jmax = 3, .kmax = 2});
  u(2, 2, 1) = 0.001;  // below the report limit on both sides
  DIVERGENCE();
  EXPECT_EQ(divmax, 0.001 / dx);
  u(2, 2, 1) = nan;
  testing::internal::CaptureStdout();  // the two cells beside it are not reported (NaN > 0.01
  DIVERGENCE();                        // is false), so nothing is printed or waited for
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(std::isnan(divmax));
  EXPECT_TRUE(std::isnan(divsum));
  const std::string line = textfmt::list_line({"Maximum divergence = ", divmax});
  EXPECT_NE(line.find("NaN"), std::string::npos) << line;
}

// Through a run: a velocity made not a number after step 1 shows in step 2's progress line,
// and the run stops as broken down.
TEST(TimeLoop, ProgressShowsANotANumberDivergence) {
  ScratchDir dir("nan_divergence");
  Case kase = les3d_test::small_case();
  kase.set("endtimeItm", "1.0");
  const fs::path project = les3d_test::make_project(dir.path(), kase);
  les3d::test_hooks::step_hook = [] {
    if (les3d::step == 1) les3d::u(2, 2, 1) = nan;
  };
  const auto run = les3d_test::run_in_process({project.string()});
  les3d::test_hooks::step_hook = nullptr;
  EXPECT_EQ(run.status, 1);
  const auto lines = les3d_test::lines_of(run.output);
  std::vector<std::string> maxima;
  for (const auto& line : lines) {
    if (line.starts_with(" Maximum divergence = ")) maxima.push_back(line);
  }
  ASSERT_EQ(maxima.size(), 2u) << run.output;
  EXPECT_EQ(maxima[0].find("NaN"), std::string::npos);
  EXPECT_NE(maxima[1].find("NaN"), std::string::npos) << maxima[1];
  EXPECT_EQ(lines.back(), " ERROR : The divergence is not finite: the flow has broken down ...");
}

}  // namespace
