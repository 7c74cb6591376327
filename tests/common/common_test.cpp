// The test-support library itself: the process runner reports what a program did, standard
// output is captured and put back, scratch folders go, norms match hand-computed values, and a
// project made in process is the one `nelto make` makes and reads back record by record.
#include <cgnslib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <iostream>
#include <stdexcept>
#include <vector>

#include "capture.h"
#include "case.h"
#include "neltolib.h"
#include "norms.h"
#include "process.h"
#include "project.h"
#include "records.h"
#include "scratch.h"

namespace {

using namespace testing_support;

// The shell writes one line to each stream so the two captures can be told apart; exit 3 gives a
// non-zero status that is not a signal.
TEST(Process, ReportsOutputErrorAndExitStatus) {
  const auto r = run_process({"sh", "-c", "echo out; echo err >&2; exit 3"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.signal, 0);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out, "out\n");
  EXPECT_EQ(r.err, "err\n");
}

TEST(Process, ArgumentsReachTheProgramUnchanged) {
  // No shell between the test and the program: quotes, blanks and $ arrive as written.
  const auto r = run_process({"printf", "%s|", "a b", "'$HOME'", ";"});
  // printf repeats "%s|" once for each remaining argument, so three arguments give three bars; a
  // shell would have split "a b" and stripped the quotes.
  EXPECT_EQ(r.out, "a b|'$HOME'|;|");
}

TEST(Process, EnvironmentFolderAndInput) {
  ScratchFolder folder;
  write_file(folder / "in.txt", "typed\n");
  ProcessOptions options;
  options.environment["HYDRO_TEST_VALUE"] = "42";
  // A nullopt value removes HOME from the child's environment, so ${HOME-unset} expands to its
  // default.
  options.environment["HOME"] = std::nullopt;
  options.working_directory = folder.path();
  // After the echo line, cat copies this file from standard input, giving the second expected
  // line.
  options.standard_input = folder / "in.txt";
  const auto r =
      run_process({"sh", "-c", "echo ${HYDRO_TEST_VALUE} ${HOME-unset} $(pwd); cat"}, options);
  EXPECT_EQ(r.out, "42 unset " + folder.path().string() + "\ntyped\n");
}

TEST(Process, TimeLimitAndSignal) {
  ProcessOptions quick;
  quick.time_limit = std::chrono::milliseconds(200);
  // sleep 30 outlasts the 200 ms limit, so finish kills it; a timed-out run never takes an exit
  // status, so exit_code stays -1.
  const auto slow = run_process({"sleep", "30"}, quick);
  EXPECT_TRUE(slow.timed_out);
  EXPECT_EQ(slow.exit_code, -1);

  ProcessOptions group;
  group.own_group = true;
  // own_group makes the child lead a group whose id is its pid, so kill with -pid reaches it.
  RunningProcess p({"sleep", "30"}, group);
  EXPECT_TRUE(p.running());
  ::kill(-p.pid(), SIGTERM);
  const auto r = p.finish();
  // SIGTERM ended the child well before the default 60 s limit, so the signal is reported,
  // exit_code stays -1 and timed_out is false.
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_EQ(r.exit_code, -1);
  EXPECT_FALSE(r.timed_out);
}

TEST(Process, AProgramThatDoesNotExistIsAnError) {
  // A path with '/' is spawned without a PATH search; the failed spawn makes the constructor
  // throw.
  EXPECT_THROW(run_process({"/nonexistent/program"}), std::runtime_error);
}

TEST(Capture, TakesStandardOutputAndPutsItBackAfterAThrow) {
  // Kept to check that the very same buffer is put back.
  std::streambuf* const before = std::cout.rdbuf();
  try {
    CoutCapture capture;
    std::cout << " a line\n";
    EXPECT_EQ(capture.text(), " a line\n");
    throw std::runtime_error("stop");
  } catch (const std::runtime_error&) {
  }
  // The capture's destructor ran during unwinding, before the catch.
  EXPECT_EQ(std::cout.rdbuf(), before);
}

TEST(Scratch, APurposeNamesTheFolder) {
  std::filesystem::path kept;
  {
    ScratchFolder folder("hot_start");
    kept = folder.path();
    // rfind from position 0 can only match at the start, so this checks that the name begins with
    // the prefix and the purpose.
    EXPECT_EQ(kept.filename().string().rfind("hydro_test_hot_start_", 0), 0u) << kept;
    write_file(folder / "x.txt", "1\n");
  }
  // The folder and the file written into it are gone once the ScratchFolder leaves scope.
  EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(Norms, MatchHandComputedValues) {
  const std::vector<double> field{1.0, 2.0, 3.0, 4.0};
  const std::vector<double> exact{1.0, 2.5, 2.0, 4.0};  // errors 0, 0.5, 1, 0
  const auto e = error_norms(field, exact);
  // Unweighted: (0 + 0.5 + 1 + 0) / 4 points.
  EXPECT_DOUBLE_EQ(e.l1, 1.5 / 4.0);
  // Squares 0 + 0.25 + 1 + 0 = 1.25, over 4 points.
  EXPECT_DOUBLE_EQ(e.l2, std::sqrt(1.25 / 4.0));
  EXPECT_DOUBLE_EQ(e.max, 1.0);
  EXPECT_EQ(e.at, 2u);
  const std::vector<double> weights{1.0, 1.0, 2.0, 0.0};
  const auto w = error_norms(field, exact, weights);
  // Weights 1, 1, 2, 0: weighted errors 0 + 0.5 + 2 + 0 = 2.5, and the weights sum to 4.
  EXPECT_DOUBLE_EQ(w.l1, 2.5 / 4.0);
  // 0.25 * 1 + 1 * 2 = 2.25, over the weight sum 4.
  EXPECT_DOUBLE_EQ(w.l2, std::sqrt(2.25 / 4.0));
  // The maximum ignores weights.
  EXPECT_DOUBLE_EQ(w.max, 1.0);
}

TEST(Norms, RefuseMismatchAndShowNaN) {
  const std::vector<double> two{1.0, 2.0};
  const std::vector<double> three{1.0, 2.0, 3.0};
  EXPECT_THROW(error_norms(two, three), std::invalid_argument);
  const std::vector<double> nan{1.0, std::nan("")};
  // NaN never compares greater than the running maximum, so max shows NaN only because any NaN
  // difference sets all three norms to NaN.
  EXPECT_TRUE(std::isnan(error_norms(nan, two).max));
  EXPECT_TRUE(std::isnan(error_norms(nan, two).l2));
}

// A 3 by 2 structured grid with 6 nodes; a y step of 2 puts the second row of nodes at y = 2.
constexpr const char* small_case = R"(
[conditions]
Maxstp = 10
[grid]
type = "structured"
ni = 3
nj = 2
x = { start = 0.0, step = 1.0 }
y = { start = 0.0, step = 2.0 }
[node_attributes]
Elevation = -10.0
)";

TEST(Project, MadeInProcessAsNeltoMakesIt) {
  ScratchFolder folder;
  // The same case is made twice: in process here, and by nelto make below, whose output the test
  // then reads as case.cgn.
  make_project(small_case, folder / "in_process.cgn");
  write_file(folder / "case.toml", small_case);
  ProcessOptions in_folder;
  in_folder.working_directory = folder.path();
  const auto made = run_process({NELTO_EXE, "make", "case.toml"}, in_folder);
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const auto a = run_process({NELTO_EXE, "show", (folder / "in_process.cgn").string()});
  const auto b = run_process({NELTO_EXE, "show", (folder / "case.cgn").string()});
  ASSERT_EQ(a.exit_code, 0) << a.err;
  // Everything from the first newline on is compared, so the first line of each show output is
  // left out.
  EXPECT_EQ(a.out.substr(a.out.find('\n')), b.out.substr(b.out.find('\n')));
}

TEST(Project, ABadCaseThrowsNeltosMessage) {
  ScratchFolder folder;
  try {
    // The bad grid type is on the second line of this text, which make_project reports under the
    // name case.toml.
    make_project("[grid]\ntype = \"round\"\n", folder / "bad.cgn");
    FAIL() << "no error";
  } catch (const nelto::CaseError& e) {
    EXPECT_NE(std::string(e.what()).find("case.toml:2"), std::string::npos) << e.what();
  }
  // A case that fails leaves no project file behind.
  EXPECT_FALSE(std::filesystem::exists(folder / "bad.cgn"));
}

TEST(Records, ReadBackWhatTheHostLayerWrote) {
  ScratchFolder folder;
  const auto project = make_project(small_case, folder / "case.cgn");
  {
    // Before any solver writes, there are no records, but the case's attribute is already there: 6
    // nodes at -10.
    const ProjectRecords none(project);
    EXPECT_EQ(none.count(), 0);
    EXPECT_TRUE(none.times().empty());
    EXPECT_EQ(none.attribute("Elevation"), std::vector<double>(6, -10.0));
  }
  int fn = 0;
  int ier = 0;
  // The host layer writes into this open file after CG_NELTO_INIT_F; ier carries each call's
  // status.
  ASSERT_EQ(cg_open(project.c_str(), CG_MODE_MODIFY, &fn), CG_OK);
  CG_NELTO_INIT_F(fn, ier);
  ASSERT_EQ(ier, 0);
  for (int r = 1; r <= 3; ++r) {
    std::vector<double> depth(6);
    // Record r holds 10r + k at node k, so record 2 is 20 to 25.
    for (std::size_t k = 0; k < depth.size(); ++k) depth[k] = 10.0 * r + static_cast<double>(k);
    CG_NELTO_WRITE_SOL_TIME_F(30.0 * r, ier);
    CG_NELTO_WRITE_SOL_REAL_F("Depth", depth, ier);
    CG_NELTO_WRITE_SOL_BASEITERATIVE_REAL_F("Volume", 100.0 * r, ier);
    ASSERT_EQ(ier, 0);
  }
  cg_close(fn);
  const ProjectRecords records(project);
  EXPECT_EQ(records.count(), 3);
  // No second base with a zone was written, so records are read from the grid's own base.
  EXPECT_EQ(records.record_base(), 1);
  EXPECT_EQ(records.times(), (std::vector<double>{30.0, 60.0, 90.0}));
  EXPECT_EQ(records.scalar("Volume"), (std::vector<double>{100.0, 200.0, 300.0}));
  EXPECT_EQ(records.field_names(2), std::vector<std::string>{"Depth"});
  EXPECT_EQ(records.field(2, "Depth"), (std::vector<double>{20, 21, 22, 23, 24, 25}));
  // i varies fastest: three nodes at y = 0, then three at y = 2.
  EXPECT_EQ(records.coordinate("CoordinateY"), (std::vector<double>{0, 0, 0, 2, 2, 2}));
  // Only 3 records exist, so 4 is out of range; record 1 has no Speed array.
  EXPECT_THROW(records.field(4, "Depth"), std::runtime_error);
  EXPECT_THROW(records.field(1, "Speed"), std::runtime_error);
}

}  // namespace
