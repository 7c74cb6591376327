// Runs a program as a child process with a time-out, for tests of whole programs.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct ProcessOptions {
  // Variables to set (value) or remove (nothing) in the child's environment.
  std::map<std::string, std::optional<std::string>> environment;
  std::filesystem::path working_directory;  // empty: the test's own
  std::filesystem::path standard_input = "/dev/null";
  std::chrono::seconds time_limit{60};
};

struct ProcessResult {
  int exit_code = -1;       // -1 when killed by a signal or the time limit
  bool timed_out = false;
  std::string out;
  std::string err;
};

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// A fresh folder removed with everything in it at the end of the test.
class ScratchFolder {
public:
  ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // Names of the entries of the folder, sorted.
  std::vector<std::string> entries() const;

private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& text);
std::vector<std::string> lines_of(const std::string& text);

}  // namespace testing_support
