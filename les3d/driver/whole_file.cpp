// Auxiliary files written under a fresh temporary name and renamed into place.
#include "whole_file.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <utility>

#include <unistd.h>

#include "output_files.h"
#include "tecplot_m.h"

namespace les3d {

std::string temporary_name(const std::string& path) { return path + ".part"; }

WholeFile::WholeFile(std::string path) : path_(std::move(path)), temporary_(temporary_name(path_)) {
  int fd = output_files::create_fresh(temporary_);
  if (fd < 0 && errno == EEXIST) {
    // Left by a run that was killed while writing: the set-up has made sure that this name is
    // neither the project nor one of its side files, a link, a folder or a device.
    std::error_code ec;
    std::filesystem::remove(temporary_, ec);
    fd = output_files::create_fresh(temporary_);
  }
  if (fd < 0) output_file_failed(path_);
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    ::close(fd);
    ::unlink(temporary_.c_str());
    output_files::release(temporary_);
    output_file_failed(path_);
  }
}

WholeFile::~WholeFile() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  ::unlink(temporary_.c_str());
  output_files::release(temporary_);
}

void WholeFile::write(std::string_view text) {
  if (!failed_ && std::fwrite(text.data(), 1, text.size(), file_) != text.size()) failed_ = true;
}

void WholeFile::finish() {
  std::FILE* const file = std::exchange(file_, nullptr);
  const bool closed = std::fclose(file) == 0;
  if (failed_ || !closed || std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    ::unlink(temporary_.c_str());
    output_files::release(temporary_);
    output_file_failed(path_);
  }
  output_files::release(temporary_);
}

}  // namespace les3d
