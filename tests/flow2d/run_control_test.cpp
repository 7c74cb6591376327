// Run control under `nelto run`: flow2d never polls for cancel, so a first Ctrl-C leaves it
// running; a second one makes nelto end it, saying so, and the completed records stay
// readable.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "flow2d_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace flow2d_test;

bool wait_for_output(const testing_support::RunningProcess& p, const std::string& text) {
  for (int k = 0; k < 600; ++k) {
    if (p.out_so_far().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(RunControl, SecondCtrlCEndsTheSolver) {
  ScratchFolder dir;
  RunSettings s;
  s.end_time = "1.0e8";
  s.record_interval = 100.0;
  const fs::path project = make_project(dir.path(), rectangle_case(2, 1, 1.0, conditions_text(s)));
  testing_support::ProcessOptions options;
  options.own_group = true;
  testing_support::RunningProcess p({NELTO_EXECUTABLE, "run", "flow2d", project.string()}, options);
  ASSERT_TRUE(wait_for_output(p, " TIME STEP =        200")) << p.out_so_far();
  ::kill(-p.pid(), SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_TRUE(p.running());
  ::kill(-p.pid(), SIGINT);
  const testing_support::ProcessResult r = p.finish();
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 128 + SIGTERM) << r.err;
  EXPECT_NE(r.err.find("nelto: cancel requested\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nelto: second Ctrl-C: ending the solver\n"), std::string::npos) << r.err;
  const ProjectRecords records(project);
  EXPECT_GE(records.count(), 2);
  EXPECT_EQ(records.times().front(), 100.0);
}

}  // namespace
