/*
 * Gives each test a folder of its own plus small file helpers. A ScratchFolder gets a new folder
 * from mkdtemp when it is built, and removes that folder and everything in it when it is
 * destroyed. read_file and write_file throw std::runtime_error on failure. lines_of splits text at
 * '\n', and wait_for_file polls for a path until a deadline.
 */
#include "scratch.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <stdlib.h>

namespace testing_support {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() : ScratchFolder(std::string()) {}

ScratchFolder::ScratchFolder(const std::string& purpose) {
  const std::string name =
      purpose.empty() ? "hydro_test_XXXXXX" : "hydro_test_" + purpose + "_XXXXXX";
  std::string pattern = (fs::temp_directory_path() / name).string();
  // mkdtemp replaces the six trailing X's in place, which is why it gets the string's writable
  // buffer.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code error;
  // The error_code overload keeps the destructor from throwing; removal failures are ignored.
  fs::remove_all(path_, error);
}

std::vector<std::string> ScratchFolder::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives no fixed order, so the names are sorted.
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_file(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << stream.rdbuf();
  return std::move(text).str();
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream stream(path, std::ios::binary);
  stream << text;
  // The check runs after the write, so a failed open and a failed write both throw.
  if (!stream) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A final '\n' adds no empty line: "a\nb\n" gives {"a","b"}, "\n\n" gives {"",""}, and "" gives
  // {}.
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool wait_for_file(const fs::path& path, double timeout_s) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  while (true) {
    std::error_code error;
    // Existence is checked before the deadline, so a timeout of 0 still checks once. A failed
    // check counts as absent.
    if (fs::exists(path, error)) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace testing_support
