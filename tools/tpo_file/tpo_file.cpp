/*
 * Shared helpers for the point-file tools: console output, column-width checks, choice of output
 * path, and WholeFile. Width checks print the value in fixed notation with std::to_chars and count
 * the characters. WholeFile is used as constructor, then write calls, then commit. It writes to a
 * fresh temporary file beside the target and renames it onto the target only after a successful
 * flush and close; a writer dropped without commit removes its temporary file.
 */
#include "tpo_file.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iostream>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "output_files.h"

namespace tpo {

namespace fs = std::filesystem;

void say(std::initializer_list<textfmt::Value> values) {
  std::cout << textfmt::list_line(values) << std::flush;
}

std::string shortest(float value) {
  std::array<char, 64> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
  return std::string(text.data(), end);
}

bool fits_fixed(double value, int width, int decimals) {
  if (!std::isfinite(value)) return false;
  // Any failure of to_chars, such as the buffer being too small, counts as not fitting. For
  // example, -100.00000 needs 10 columns and fails width 9, while -99.99999 fits.
  std::array<char, 400> text{};
  const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value,
                                          std::chars_format::fixed, decimals);
  return error == std::errc() && end - text.data() <= width;
}

std::optional<std::string> misfit(float x, float y, float z, const ColumnNames& names) {
  // The columns are checked in the order x, y, z, and only the first misfit is reported.
  if (!fits_fixed(x, 9, 5)) return std::string(names.x) + shortest(x);
  if (!fits_fixed(y, 9, 5)) return std::string(names.y) + shortest(y);
  if (!fits_fixed(z, 9, 1)) return std::string(names.z) + shortest(z);
  return std::nullopt;
}

std::string point_line(float x, float y, float z) {
  std::string line = textfmt::format_f(x, 9, 5);
  line += textfmt::format_f(y, 9, 5);
  line += textfmt::format_f(z, 9, 1);
  line += '\n';
  return line;
}

fs::path output_path_for(const std::string& input) {
  fs::path output(input);
  output.replace_extension(".tpo");
  std::error_code error;
  // Equality catches the same spelling; equivalent catches other spellings of the same existing
  // file. An error there, such as the output not existing, counts as not equivalent.
  if (output == fs::path(input) || fs::equivalent(output, fs::path(input), error)) {
    throw ToolError("The point file would replace its own input: " + input);
  }
  return output;
}

std::string longitude_hint(float x) {
  // For example, -120.5 needs 10 columns but 239.5 fits in 9, so a hint is given; a non-negative
  // value, a value that fits, or one still too wide after adding 360 gives "".
  if (!(x < 0.0f) || fits_fixed(x, 9, 5) || !fits_fixed(x + 360.0f, 9, 5)) return "";
  return "; give longitudes from 0 to 360 degrees (" + shortest(x) + " is " +
         shortest(x + 360.0f) + ")";
}

void check_output(const fs::path& target) {
  const std::string reason = output_files::refusal(target.string(), "");
  if (!reason.empty()) {
    throw ToolError("Cannot write the point file " + target.string() + ": " + reason +
                    "; nothing written");
  }
}

WholeFile::WholeFile(const fs::path& target) : target_(target) {
  check_output(target);
  // A fresh name beside the target, never an existing file and never through a link.
  const std::string base = target.string() + ".tmp" + std::to_string(::getpid());
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary_ = attempt == 0 ? base : base + "." + std::to_string(attempt);
    fd = output_files::create_fresh(temporary_);
    // Only a name clash moves on to the next suffix (base, base.1 up to base.99); any other error
    // stops the search at once.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) throw ToolError("Cannot create " + temporary_ + ": " + std::strerror(errno));
  stream_ = ::fdopen(fd, "w");
  // The descriptor is closed and the temporary file removed here, because the destructor does not
  // run when the constructor throws.
  if (stream_ == nullptr) {
    ::close(fd);
    std::remove(temporary_.c_str());
    output_files::release(temporary_);
    throw ToolError("Cannot write " + target.string());
  }
}

WholeFile::~WholeFile() {
  if (stream_ != nullptr) std::fclose(stream_);
  if (!committed_) std::remove(temporary_.c_str());
  output_files::release(temporary_);
}

void WholeFile::write(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) fail();
}

void WholeFile::commit() {
  // Flush and ferror are checked before fclose, so buffered write errors are caught; stream_ is
  // cleared before fail so the destructor does not close the stream twice.
  const bool flushed = std::fflush(stream_) == 0 && !std::ferror(stream_);
  const bool closed = std::fclose(stream_) == 0;
  stream_ = nullptr;
  if (!flushed || !closed) fail();
  // What may have appeared at the target while the file was written is looked at again.
  check_output(target_);
  // The temporary file lies in the target's own folder, so rename replaces the target in one step.
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) fail();
  committed_ = true;
}

void WholeFile::fail() const {
  throw ToolError("Cannot write " + target_.string() + ": " + std::strerror(errno));
}

}  // namespace tpo
