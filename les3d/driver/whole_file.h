// An auxiliary file written whole: made fresh under a temporary name beside it (never over an
// existing file, never through a link, removed if the process is ended by a signal), renamed
// onto its own name only once every line is written, so that a run stopped while writing
// leaves the previous file or none, never a part of one.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace les3d {

// The temporary name of an auxiliary file: its own name and ".part".
std::string temporary_name(const std::string& path);

class WholeFile {
 public:
  // Makes the temporary file of `path` fresh (a temporary left by a run that was killed is
  // removed first); a file that cannot be made stops the run with `path` named.
  explicit WholeFile(std::string path);
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;
  // Removes the temporary file when the file was not finished.
  ~WholeFile();

  void write(std::string_view text);
  // Closes the temporary file and renames it onto the file's name; a write, close or rename
  // that failed stops the run with the path named.
  void finish();

 private:
  std::string path_;
  std::string temporary_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

}  // namespace les3d
