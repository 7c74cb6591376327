/*
 * Adapts the shared test-support helpers for the nelto tests. run turns a process result into a
 * Result, read_file gives an empty string when reading fails, and records_shown parses the count
 * printed after "Records: ".
 */
#include "host_process.h"

#include "process.h"

namespace host_test {

namespace fs = std::filesystem;

std::string nelto() { return NELTO_EXE; }

std::string read_file(const fs::path& p) {
  try {
    return testing_support::read_file(p);
  } catch (const std::exception&) {
    return {};
  }
}

void TempDir::write(const std::string& name, const std::string& text) const {
  testing_support::write_file(path() / name, text);
}

Result run(const std::vector<std::string>& argv, const fs::path& dir, double timeout_s) {
  testing_support::ProcessOptions options;
  options.working_directory = dir;
  options.time_limit = std::chrono::milliseconds(static_cast<long>(timeout_s * 1000));
  const testing_support::ProcessResult r = testing_support::run_process(argv, options);
  Result result;
  // A signal takes precedence over the exit code and becomes 128 plus its number, as shells report
  // it; SIGKILL (9) gives 137.
  result.status = r.signal != 0 ? 128 + r.signal : r.exit_code;
  result.timed_out = r.timed_out;
  result.out = r.out;
  result.err = r.err;
  return result;
}

int records_shown(const Result& r) {
  const std::size_t at = r.out.find("Records: ");
  // Skips the 9 characters of "Records: "; std::stoi throws if no digits follow.
  return at == std::string::npos ? -1 : std::stoi(r.out.substr(at + 9));
}

}  // namespace host_test
