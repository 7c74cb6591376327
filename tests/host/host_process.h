// The nelto tests' short forms over the shared test-support library (tests/common): run a
// program in a folder with a time-out, a scratch folder with a write(), and the nelto binary.
//
//   TempDir dir;
//   dir.write("case.toml", "...");
//   const Result r = run({nelto(), "make", "case.toml"}, dir.path());
//   EXPECT_EQ(r.status, 0) << r.err;
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "scratch.h"

namespace host_test {

struct Result {
  int status = -1;         // exit status, 128 + signal when ended by a signal
  bool timed_out = false;  // killed after the time-out
  std::string out;
  std::string err;
};

// Runs `argv` (argv[0] looked up on PATH when it holds no '/') in `dir` and waits at most
// `timeout_s` seconds. Standard input is /dev/null.
Result run(const std::vector<std::string>& argv, const std::filesystem::path& dir,
           double timeout_s = 60.0);

std::string nelto();  // the nelto binary under test

// A fresh folder for one test, removed at the end.
class TempDir {
public:
  const std::filesystem::path& path() const { return folder_.path(); }
  std::filesystem::path operator/(const std::string& name) const { return folder_ / name; }
  void write(const std::string& name, const std::string& text) const;

private:
  testing_support::ScratchFolder folder_;
};

// A small case for the stand-in record writer (tests/host/record_writer.cpp): a 6 x 5 grid
// with one condition.
inline constexpr const char* record_writer_case = R"([conditions]
Maxstp = 1
[grid]
type = "structured"
ni = 6
nj = 5
x = { start = 0.0, step = 1.0 }
y = { start = 0.0, step = 1.0 }
[node_attributes]
Elevation = -10.0
)";

// The record count that `nelto show` printed ("Records: N"), -1 when it printed none.
int records_shown(const Result& r);

// The whole file, or "" when it cannot be read.
std::string read_file(const std::filesystem::path& p);

}  // namespace host_test
