// Scratch folders and small file helpers for tests.
//
// Use: one `ScratchFolder folder;` per test (ctest runs tests in parallel, so never share a
// fixed path). `folder / "case.toml"` names a file in it; the folder and everything in it
// is removed when the object goes out of scope.
//
//   testing_support::ScratchFolder folder;
//   testing_support::write_file(folder / "x.txt", "1 2 3\n");
//   EXPECT_EQ(testing_support::read_file(folder / "x.txt"), "1 2 3\n");
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// A fresh folder under the system's temporary folder, removed with everything in it at the
// end of its scope. A purpose ("hot_start") goes into the folder's name, to tell a folder
// left by a crashed test apart.
class ScratchFolder {
public:
  ScratchFolder();
  explicit ScratchFolder(const std::string& purpose);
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

// The whole file; throws std::runtime_error when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Writes `text` as the whole file; throws std::runtime_error on failure.
void write_file(const std::filesystem::path& path, const std::string& text);
// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string& text);
// Polls until `path` exists (true) or `timeout_s` seconds pass (false).
bool wait_for_file(const std::filesystem::path& path, double timeout_s);

}  // namespace testing_support
