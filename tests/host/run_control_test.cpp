// nelto run, stop and lock: the solver's start, its exit code, Ctrl-C as a cancel request,
// and the request files beside the project file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "process.h"

namespace host_test {
namespace {

namespace fs = std::filesystem;

class RunControl : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("case.cgn", "a project file");
    project = (dir / "case.cgn").string();
  }
  // A stand-in solver: a script that the test writes.
  std::string solver(const std::string& name, const std::string& body) {
    dir.write(name, "#!/bin/sh\n" + body);
    fs::permissions(dir / name, fs::perms::owner_all);
    return (dir / name).string();
  }
  TempDir dir;
  std::string project;
};

TEST_F(RunControl, StopCreatesTheCancelFile) {
  const Result r = run({nelto(), "stop", "case.cgn"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir / "case.cgn.cancel"));
  // Asking again is not an error.
  EXPECT_EQ(run({nelto(), "stop", "case.cgn"}, dir.path()).status, 0);
}

TEST_F(RunControl, RequestsForAMissingProjectAreRefused) {
  for (const std::string cmd : {"stop", "lock"}) {
    std::vector<std::string> argv{nelto(), cmd, "other.cgn"};
    if (cmd == "lock") argv.insert(argv.end(), {"--seconds", "1"});
    const Result r = run(argv, dir.path(), 20);
    EXPECT_NE(r.status, 0) << cmd;
    EXPECT_NE(r.err.find("other.cgn"), std::string::npos) << r.err;
  }
  const Result r = run({nelto(), "run", solver("s", "exit 0\n"), "other.cgn"}, dir.path(), 20);
  EXPECT_NE(r.status, 0);
  EXPECT_FALSE(fs::exists(dir / "other.cgn"));
  EXPECT_FALSE(fs::exists(dir / "other.cgn.cancel"));
  EXPECT_FALSE(fs::exists(dir / "other.cgn.lock"));
}

TEST_F(RunControl, LockHoldsTheFileForItsTimeThenRemovesIt) {
  const Started s = start({nelto(), "lock", "case.cgn", "--seconds", "1"}, dir.path());
  EXPECT_TRUE(wait_for_file(dir / "case.cgn.lock", 20));
  const Result r = finish(s, 30);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(dir / "case.cgn.lock"));
}

// A termination request, Ctrl-C, or the terminal closing (a hang-up): a lock left behind
// would hold a waiting solver for ever.
TEST_F(RunControl, LockIsReleasedEarlyOnATerminationRequest) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    const Started s = start({nelto(), "lock", "case.cgn", "--seconds", "600"}, dir.path());
    ASSERT_TRUE(wait_for_file(dir / "case.cgn.lock", 20)) << strsignal(sig);
    ::kill(s.pid, sig);
    const Result r = finish(s, 30);
    EXPECT_FALSE(r.timed_out) << strsignal(sig);
    EXPECT_EQ(r.status, 0) << strsignal(sig) << ": " << r.err;
    EXPECT_FALSE(fs::exists(dir / "case.cgn.lock")) << strsignal(sig);
    fs::remove(dir / "case.cgn.lock");
  }
}

TEST_F(RunControl, ALockHeldBySomeoneElseIsNotTakenOver) {
  dir.write("case.cgn.lock", "");
  const Result r = run({nelto(), "lock", "case.cgn", "--seconds", "0"}, dir.path(), 20);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("already locked"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(dir / "case.cgn.lock"));
}

TEST_F(RunControl, LockArgumentsAreChecked) {
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{nelto(), "lock", "case.cgn"},
        {nelto(), "lock", "case.cgn", "--seconds", "-1"},
        {nelto(), "lock", "case.cgn", "--seconds", "2x"}}) {
    const Result r = run(argv, dir.path(), 20);
    EXPECT_NE(r.status, 0) << argv.back();
    EXPECT_FALSE(fs::exists(dir / "case.cgn.lock"));
  }
}

TEST_F(RunControl, RunPassesTheProjectAsTheOnlyArgumentAndReturnsTheExitCode) {
  const std::string s = solver("fake", "echo \"args=$# first=$1\"\necho problem >&2\nexit 3\n");
  const Result r = run({nelto(), "run", s, "case.cgn"}, dir.path(), 30);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.out.find("args=1 first=case.cgn"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("problem"), std::string::npos) << r.err;
}

TEST_F(RunControl, RunFindsTheSolverOnPath) {
  solver("mysolver", "echo found\nexit 0\n");
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (dir.path().string() + ":" + path).c_str(), 1);
  const Result r = run({nelto(), "run", "mysolver", "case.cgn"}, dir.path(), 30);
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("found"), std::string::npos);
}

// A copy of nelto finds a solver beside itself and in the build tree's folder of that
// solver (build/host/nelto and build/NAME/NAME).
TEST_F(RunControl, RunFindsTheSolverBesideNeltoAndInTheBuildTree) {
  for (const std::string place : {"host", "mysolver"}) {
    const TempDir tree;
    fs::create_directories(tree / "host");
    fs::create_directories(tree / "mysolver");
    fs::copy_file(nelto(), tree / "host" / "nelto");
    const fs::path s = tree / place / "mysolver";
    tree.write((fs::path(place) / "mysolver").string(), "#!/bin/sh\necho found in " + place + "\n");
    fs::permissions(s, fs::perms::owner_all);
    const Result r =
        run({(tree / "host" / "nelto").string(), "run", "mysolver", "case.cgn"}, dir.path(), 30);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("found in " + place), std::string::npos) << r.out << r.err;
  }
}

TEST_F(RunControl, UnknownSolverIsAnError) {
  const Result r = run({nelto(), "run", "no_such_solver_here", "case.cgn"}, dir.path(), 30);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("no_such_solver_here"), std::string::npos) << r.err;
  dir.write("plain", "not executable");
  EXPECT_NE(run({nelto(), "run", (dir / "plain").string(), "case.cgn"}, dir.path(), 30).status,
            0);
}

TEST_F(RunControl, ASolverEndedByASignalIsReported) {
  const Result r = run({nelto(), "run", solver("dies", "kill -KILL $$\n"), "case.cgn"},
                       dir.path(), 30);
  EXPECT_EQ(r.status, 128 + SIGKILL);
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
  const Started run_it = start({nelto(), "run", s, "case.cgn"}, dir.path(), true);
  ASSERT_TRUE(wait_for_file(dir / "started", 20));
  ::kill(-run_it.pid, SIGINT);  // the whole group, as the terminal does
  const Result r = finish(run_it, 60);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("cancelled"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("cancel requested"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "case.cgn.cancel"));
}

TEST_F(RunControl, ACancelFileThatWasThereBeforeIsLeftAlone) {
  dir.write("case.cgn.cancel", "");
  const Result r = run({nelto(), "run", solver("quick", "exit 0\n"), "case.cgn"}, dir.path(), 30);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir / "case.cgn.cancel"));
}

}  // namespace
}  // namespace host_test
