// Makes a list of soundings spread at random over a 3 x 3 degree box (200 000 unless a count
// is given as the first argument), converts it with text_to_tpo and reports the run time and
// the rate in soundings per second.
//
//   bench_text_to_tpo [COUNT] [TEXT_TO_TPO]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, handed to posix_spawn so that the tool runs with the same environment
// as the benchmark.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Writes count fixed-width lines and ends the whole process if the file cannot be opened; the
// fixed seed makes the same draws on each run of the same build.
void write_soundings(const fs::path& path, long count) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    std::perror(path.c_str());
    std::exit(EXIT_FAILURE);
  }
  std::mt19937 random(20261214);
  std::uniform_real_distribution<double> longitude(139.0, 142.0);
  std::uniform_real_distribution<double> latitude(34.0, 37.0);
  // Whole depths from 0 to 6000 always fit the six columns of %6d.
  std::uniform_int_distribution<int> depth(0, 6000);
  for (long m = 0; m < count; ++m) {
    // Columns 1-3 a record number, 4-12 latitude, 13-21 longitude, 22-27 depth.
    std::fprintf(file, "%3ld%9.5f%9.5f%6d\n", m % 1000, latitude(random), longitude(random),
                 depth(random));
  }
  std::fclose(file);
}

// Starts the tool with the input path as its only argument, with standard input and output tied to
// /dev/null so that its console text stays out of the report; standard error is left alone.
// Returns the tool's exit code, or -1 when it cannot be started or does not end by exiting.
int run_tool(const std::string& program, const fs::path& input) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> words = {program, input.string()};
  std::vector<char*> argv = {words[0].data(), words[1].data(), nullptr};
  pid_t child = 0;
  // posix_spawn does not search PATH, so program must be a usable path; it returns an error number
  // instead of setting errno.
  const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  // Destroyed before the check so that the actions are freed on both outcomes.
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  // A count that atol cannot read gives 0, so the tool gets an empty file.
  const long count = argc > 1 ? std::atol(argv[1]) : 200000;
  const std::string program = argc > 2 ? argv[2] : TEXT_TO_TPO_PROGRAM;
  std::string folder_name = (fs::temp_directory_path() / "bench_text_to_tpo_XXXXXX").string();
  // mkdtemp fills in the XXXXXX in the string's own buffer, so folder_name then holds the real
  // folder.
  if (::mkdtemp(folder_name.data()) == nullptr) return EXIT_FAILURE;
  const fs::path folder = folder_name;
  const fs::path input = folder / "soundings.txt";
  write_soundings(input, count);

  // Only the tool's run is timed, not the writing of the input.
  const auto start = std::chrono::steady_clock::now();
  const int status = run_tool(program, input);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

  long lines = 0;
  // The tool is expected to write soundings.tpo beside its input; if it is absent, lines stays 0.
  if (std::FILE* output = std::fopen((folder / "soundings.tpo").c_str(), "r")) {
    for (int c; (c = std::fgetc(output)) != EOF;) lines += c == '\n';
    std::fclose(output);
  }
#ifdef __SANITIZE_ADDRESS__
  std::printf("build type: %s (sanitizers on)\n", HYDRO_BUILD_TYPE);
#else
  std::printf("build type: %s\n", HYDRO_BUILD_TYPE);
#endif
  std::printf("problem size: %ld soundings over a 3 x 3 degree box\n", count);
  // The first line of the output is not counted as a point line: 200001 newlines report 200000.
  std::printf("text_to_tpo: %ld soundings over 3 x 3 degrees, %ld point lines, exit %d, %.3f s\n",
              count, lines > 0 ? lines - 1 : 0, status, elapsed.count());
  // Skips the rate when the clock showed no time, which would divide by zero.
  if (elapsed.count() > 0.0)
    std::printf("rate: %.0f soundings/s\n", static_cast<double>(count) / elapsed.count());
  // Removes the input, the output and the folder itself.
  fs::remove_all(folder);
  return status == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
