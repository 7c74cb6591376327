// Running programs from the tests: an argument vector, no shell, a time-out, and the
// console captured to files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace host_test {

struct Result {
  int status = -1;        // exit status, 128 + signal when ended by a signal
  bool timed_out = false; // killed after the time-out
  std::string out;
  std::string err;
};

// Runs `argv` (argv[0] looked up on PATH when it holds no '/') in `dir` and waits at most
// `timeout_s` seconds. Standard input is /dev/null.
Result run(const std::vector<std::string>& argv, const std::filesystem::path& dir,
           double timeout_s = 60.0);

// Starts `argv` without waiting; finish() waits with a time-out. With `own_group` the
// program leads a process group of its own, so that a signal can be sent to the group as a
// terminal sends Ctrl-C.
struct Started {
  int pid = -1;
  std::filesystem::path out, err;
};
Started start(const std::vector<std::string>& argv, const std::filesystem::path& dir,
              bool own_group = false);
Result finish(const Started& s, double timeout_s);

std::string nelto();  // the nelto binary under test

// A fresh folder for one test, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  void write(const std::string& name, const std::string& text) const;

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& p);

// Polls until `p` exists (true) or `timeout_s` passes (false).
bool wait_for_file(const std::filesystem::path& p, double timeout_s);

}  // namespace host_test
