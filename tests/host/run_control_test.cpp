// nelto run, stop and lock: the solver's start, its exit code, Ctrl-C as a cancel request,
// and the request files beside the project file, which belong to one run.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <unistd.h>

#include "held_lock.h"
#include "process.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::RunningProcess;
using testing_support::wait_for_file;
using testing_support::write_file;

class RunControl : public ::testing::Test {
protected:
  void SetUp() override {
    write_file(dir / "case.cgn", "a project file");
    project = (dir / "case.cgn").string();
  }
  // A stand-in solver: a script that the test writes.
  std::string solver(const std::string& name, const std::string& body) {
    write_file(dir / name, "#!/bin/sh\n" + body);
    fs::permissions(dir / name, fs::perms::owner_all);
    return (dir / name).string();
  }
  ProcessOptions here(double seconds = 60, bool own_group = false) const {
    ProcessOptions options;
    options.working_directory = dir.path();
    options.time_limit = std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    options.own_group = own_group;
    return options;
  }
  ProcessResult run(const std::vector<std::string>& argv, double seconds = 60) const {
    return testing_support::run_process(argv, here(seconds));
  }
  testing_support::ScratchFolder dir;
  std::string project;
};

// A stop request belongs to a run: with no solver at work on the project there is nothing
// to stop, and no request is left behind to cancel the next run.
TEST_F(RunControl, StopWithoutARunningSolverSaysSoAndLeavesNothing) {
  const ProcessResult r = run({NELTO_EXE, "stop", "case.cgn"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("no solver is running"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dir / "case.cgn.cancel"));
}

// A process that holds the project file open for writing is a solver at work on it.
TEST_F(RunControl, StopAsksARunningSolver) {
  const std::string s = solver("holds", "exec 3<>\"$1\"\ntouch holding\nexec sleep 30\n");
  RunningProcess holder({s, "case.cgn"}, here(60));
  ASSERT_TRUE(wait_for_file(dir / "holding", 20));
  const ProcessResult r = run({NELTO_EXE, "stop", "case.cgn"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("asked the solver to stop"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(dir / "case.cgn.cancel"));
  // Asking again is not an error.
  EXPECT_EQ(run({NELTO_EXE, "stop", "case.cgn"}).exit_code, 0);
  // A reader (read-only) is not a solver.
  ::kill(holder.pid(), SIGKILL);
  holder.finish();
  fs::remove(dir / "case.cgn.cancel");
  const std::string reader = solver("reads", "exec 3<\"$1\"\ntouch reading\nexec sleep 30\n");
  RunningProcess reading({reader, "case.cgn"}, here(60));
  ASSERT_TRUE(wait_for_file(dir / "reading", 20));
  EXPECT_NE(run({NELTO_EXE, "stop", "case.cgn"}).out.find("no solver"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "case.cgn.cancel"));
}

TEST_F(RunControl, RequestsForAMissingProjectAreRefused) {
  for (const std::string cmd : {"stop", "lock"}) {
    std::vector<std::string> argv{NELTO_EXE, cmd, "other.cgn"};
    if (cmd == "lock") argv.insert(argv.end(), {"--seconds", "1"});
    const ProcessResult r = run(argv, 20);
    EXPECT_NE(r.exit_code, 0) << cmd;
    EXPECT_NE(r.err.find("other.cgn"), std::string::npos) << r.err;
  }
  const ProcessResult r = run({NELTO_EXE, "run", solver("s", "exit 0\n"), "other.cgn"}, 20);
  EXPECT_NE(r.exit_code, 0);
  EXPECT_FALSE(fs::exists(dir / "other.cgn"));
  EXPECT_FALSE(fs::exists(dir / "other.cgn.cancel"));
  EXPECT_FALSE(fs::exists(dir / "other.cgn.lock"));
}

TEST_F(RunControl, LockHoldsTheFileForItsTimeThenRemovesIt) {
  RunningProcess s({NELTO_EXE, "lock", "case.cgn", "--seconds", "1"}, here(30));
  EXPECT_TRUE(wait_for_file(dir / "case.cgn.lock", 20));
  const ProcessResult r = s.finish();
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(fs::exists(dir / "case.cgn.lock"));
}

// A termination request, Ctrl-C, or the terminal closing (a hang-up): a lock left behind
// would hold a waiting solver for ever.
TEST_F(RunControl, LockIsReleasedEarlyOnATerminationRequest) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    RunningProcess s({NELTO_EXE, "lock", "case.cgn", "--seconds", "600"}, here(30));
    ASSERT_TRUE(wait_for_file(dir / "case.cgn.lock", 20)) << strsignal(sig);
    ::kill(s.pid(), sig);
    const ProcessResult r = s.finish();
    EXPECT_FALSE(r.timed_out) << strsignal(sig);
    EXPECT_EQ(r.exit_code, 0) << strsignal(sig) << ": " << r.err;
    EXPECT_FALSE(fs::exists(dir / "case.cgn.lock")) << strsignal(sig);
    fs::remove(dir / "case.cgn.lock");
  }
}

TEST_F(RunControl, ALockHeldBySomeoneElseIsNotTakenOver) {
  testing_support::HeldLock held(dir / "case.cgn");
  const ProcessResult r = run({NELTO_EXE, "lock", "case.cgn", "--seconds", "0"}, 20);
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("already locked by process " + std::to_string(::getpid())),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::exists(dir / "case.cgn.lock"));
}

// A holder killed with kill -9 while it holds the lock leaves the lock file behind: it holds
// no one, and the next `nelto lock` takes it over.
TEST_F(RunControl, ALockLeftByAKilledHolderHoldsNoOne) {
  RunningProcess holder({NELTO_EXE, "lock", "case.cgn", "--seconds", "600"}, here(30));
  ASSERT_TRUE(wait_for_file(dir / "case.cgn.lock", 20));
  ::kill(holder.pid(), SIGKILL);
  holder.finish();
  ASSERT_TRUE(fs::exists(dir / "case.cgn.lock"));
  const ProcessResult r = run({NELTO_EXE, "lock", "case.cgn", "--seconds", "0"}, 20);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(fs::exists(dir / "case.cgn.lock"));
}

TEST_F(RunControl, LockArgumentsAreChecked) {
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{NELTO_EXE, "lock", "case.cgn"},
        {NELTO_EXE, "lock", "case.cgn", "--seconds", "-1"},
        {NELTO_EXE, "lock", "case.cgn", "--seconds", "2x"}}) {
    const ProcessResult r = run(argv, 20);
    EXPECT_NE(r.exit_code, 0) << argv.back();
    EXPECT_FALSE(fs::exists(dir / "case.cgn.lock"));
  }
}

TEST_F(RunControl, RunPassesTheProjectAsTheOnlyArgumentAndReturnsTheExitCode) {
  const std::string s = solver("fake", "echo \"args=$# first=$1\"\necho problem >&2\nexit 3\n");
  const ProcessResult r = run({NELTO_EXE, "run", s, "case.cgn"}, 30);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.out.find("args=1 first=case.cgn"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("problem"), std::string::npos) << r.err;
}

TEST_F(RunControl, RunFindsTheSolverOnPath) {
  solver("mysolver", "echo found\nexit 0\n");
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ProcessOptions options = here(30);
  options.environment["PATH"] = dir.path().string() + ":" + path;
  const ProcessResult r =
      testing_support::run_process({NELTO_EXE, "run", "mysolver", "case.cgn"}, options);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("found"), std::string::npos);
}

// A copy of nelto finds a solver beside itself and in the build tree's folder of that
// solver (build/host/nelto and build/NAME/NAME).
TEST_F(RunControl, RunFindsTheSolverBesideNeltoAndInTheBuildTree) {
  for (const std::string place : {"host", "mysolver"}) {
    const testing_support::ScratchFolder tree;
    fs::create_directories(tree / "host");
    fs::create_directories(tree / "mysolver");
    fs::copy_file(NELTO_EXE, tree / "host" / "nelto");
    const fs::path s = tree / place / "mysolver";
    write_file(s, "#!/bin/sh\necho found in " + place + "\n");
    fs::permissions(s, fs::perms::owner_all);
    const ProcessResult r =
        run({(tree / "host" / "nelto").string(), "run", "mysolver", "case.cgn"}, 30);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("found in " + place), std::string::npos) << r.out << r.err;
  }
}

TEST_F(RunControl, UnknownSolverIsAnError) {
  const ProcessResult r = run({NELTO_EXE, "run", "no_such_solver_here", "case.cgn"}, 30);
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("no_such_solver_here"), std::string::npos) << r.err;
  write_file(dir / "plain", "not executable");
  EXPECT_NE(run({NELTO_EXE, "run", (dir / "plain").string(), "case.cgn"}, 30).exit_code, 0);
}

TEST_F(RunControl, ASolverEndedByASignalIsReported) {
  const ProcessResult r =
      run({NELTO_EXE, "run", solver("dies", "kill -KILL $$\n"), "case.cgn"}, 30);
  EXPECT_EQ(r.exit_code, 128 + SIGKILL);
  EXPECT_NE(r.err.find("signal"), std::string::npos) << r.err;
}

// Ctrl-C in a terminal reaches every process of the foreground group: nelto and the solver.
// The solver must live on and see a cancel request; nelto removes its cancel file at the end.
TEST_F(RunControl, CtrlCBecomesACancelRequest) {
  const std::string s = solver("waits",
                               "touch started\n"
                               "n=0\n"
                               "while [ ! -e \"$1.cancel\" ]; do\n"
                               "  sleep 0.05; n=$((n+1)); [ $n -gt 400 ] && exit 9\n"
                               "done\n"
                               "echo cancelled\n"
                               "exit 0\n");
  RunningProcess run_it({NELTO_EXE, "run", s, "case.cgn"}, here(60, true));
  ASSERT_TRUE(wait_for_file(dir / "started", 20));
  ::kill(-run_it.pid(), SIGINT);  // the whole group, as the terminal does
  const ProcessResult r = run_it.finish();
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("cancelled"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("cancel requested"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "case.cgn.cancel"));
}

// `timeout`, `kill PID`, a batch scheduler or a closed terminal end nelto run with SIGTERM or
// SIGHUP: the signal is passed on to the solver, and nelto returns only once it has ended,
// with its exit status; no solver is left running on the project.
TEST_F(RunControl, TerminationOfRunEndsTheSolverAndWaitsForIt) {
  for (const int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    fs::remove(dir / "started");
    fs::remove(dir / "ended");
    const std::string s = solver("ends",
                                 "trap 'sleep 0.5; touch ended; exit 7' TERM HUP\n"
                                 "touch started\n"
                                 "n=0\n"
                                 "while :; do\n"
                                 "  sleep 0.05; n=$((n+1)); [ $n -gt 400 ] && exit 9\n"
                                 "done\n");
    RunningProcess run_it({NELTO_EXE, "run", s, "case.cgn"}, here(60));
    ASSERT_TRUE(wait_for_file(dir / "started", 20));
    ::kill(run_it.pid(), sig);  // nelto alone, as `kill PID` does
    const ProcessResult r = run_it.finish();
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(fs::exists(dir / "ended")) << "nelto returned before its solver ended";
    EXPECT_EQ(r.exit_code, 7) << r.err;
    EXPECT_NE(r.err.find("ending the solver"), std::string::npos) << r.err;
  }
}

// A request left from an earlier run would cancel this one before its first step: it is
// removed before the solver starts, and the console says so.
TEST_F(RunControl, AStopRequestLeftFromAnEarlierRunIsCleared) {
  write_file(dir / "case.cgn.cancel", "");
  const std::string s =
      solver("sees", "if [ -e \"$1.cancel\" ]; then echo cancelled; fi\nexit 0\n");
  const ProcessResult r = run({NELTO_EXE, "run", s, "case.cgn"}, 30);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("cancelled"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("removed a stop request left from an earlier run"), std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(dir / "case.cgn.cancel"));
}

// A request made with nelto stop during the run ends with the run too.
TEST_F(RunControl, AStopRequestEndsWithItsRun) {
  const std::string s = solver("stoppable",
                               "exec 3<>\"$1\"\n"
                               "touch started\n"
                               "n=0\n"
                               "while [ ! -e \"$1.cancel\" ]; do\n"
                               "  sleep 0.05; n=$((n+1)); [ $n -gt 400 ] && exit 9\n"
                               "done\n"
                               "echo stopped\n"
                               "exit 0\n");
  RunningProcess run_it({NELTO_EXE, "run", s, "case.cgn"}, here(60));
  ASSERT_TRUE(wait_for_file(dir / "started", 20));
  EXPECT_EQ(run({NELTO_EXE, "stop", "case.cgn"}).exit_code, 0);
  const ProcessResult r = run_it.finish();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("stopped"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dir / "case.cgn.cancel"));
}

// A stop request belongs to the run at work: a second nelto run on the project refuses to
// start, touching nothing, and the first run still sees the request and stops.
TEST_F(RunControl, ASecondRunLeavesTheRunningSolverAndItsStopRequest) {
  const std::string s = solver("stoppable",
                               "exec 3<>\"$1\"\n"
                               "touch started\n"
                               "n=0\n"
                               "while [ ! -e \"$1.cancel\" ] || [ ! -e look ]; do\n"
                               "  sleep 0.05 3>&-; n=$((n+1)); [ $n -gt 400 ] && exit 9\n"
                               "done\n"
                               "echo stopped\n"
                               "exit 0\n");
  RunningProcess first({NELTO_EXE, "run", s, "case.cgn"}, here(60));
  ASSERT_TRUE(wait_for_file(dir / "started", 20));
  fs::remove(dir / "started");
  ASSERT_EQ(run({NELTO_EXE, "stop", "case.cgn"}).exit_code, 0);
  const ProcessResult second = run({NELTO_EXE, "run", s, "case.cgn"});
  EXPECT_EQ(second.exit_code, 1) << second.err;
  EXPECT_NE(second.err.find("the project file \"case.cgn\" is in use: process "),
            std::string::npos)
      << second.err;
  EXPECT_NE(second.err.find("(stoppable) is writing it; no second solver is started"),
            std::string::npos)
      << second.err;
  EXPECT_EQ(second.err.find("removed a stop request"), std::string::npos) << second.err;
  EXPECT_FALSE(fs::exists(dir / "started"));  // the second solver never started
  EXPECT_TRUE(fs::exists(dir / "case.cgn.cancel"));
  write_file(dir / "look", "");  // the first solver looks for the request now
  const ProcessResult r = first.finish();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("stopped"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dir / "case.cgn.cancel"));
}

// flow2d never looks for a stop request: nelto stop says so, and how to end it, with a
// non-zero exit and no request left; under nelto run the first Ctrl-C says the same.
TEST_F(RunControl, Flow2dIsToldToTakeNoStopRequests) {
  const std::string s = solver("flow2d",
                               "exec 3<>\"$1\"\n"
                               "touch started\n"
                               "n=0\n"
                               "while [ ! -e finish ]; do\n"
                               "  sleep 0.05 3>&-; n=$((n+1)); [ $n -gt 400 ] && exit 9\n"
                               "done\n"
                               "exit 0\n");
  RunningProcess run_it({NELTO_EXE, "run", s, "case.cgn"}, here(60, true));
  ASSERT_TRUE(wait_for_file(dir / "started", 20));
  const ProcessResult stop = run({NELTO_EXE, "stop", "case.cgn"});
  EXPECT_NE(stop.exit_code, 0);
  EXPECT_NE(stop.err.find("flow2d (process "), std::string::npos) << stop.err;
  EXPECT_NE(stop.err.find("does not take stop requests; end it with Ctrl-C twice under nelto "
                          "run, or end the process (kill "),
            std::string::npos)
      << stop.err;
  EXPECT_EQ(stop.out.find("asked the solver to stop"), std::string::npos) << stop.out;
  EXPECT_FALSE(fs::exists(dir / "case.cgn.cancel"));
  ::kill(-run_it.pid(), SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  write_file(dir / "finish", "");
  const ProcessResult r = run_it.finish();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("nelto: flow2d does not take stop requests; press Ctrl-C again to end it"),
            std::string::npos)
      << r.err;
}

}  // namespace
