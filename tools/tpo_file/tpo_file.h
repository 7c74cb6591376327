// The .tpo point file written by the bathymetry tools: a count line, then one line per point
// of longitude, latitude and elevation in fixed columns (F9.5, F9.5, F9.1).
//
// Also the pieces both tools need around it: the error that stops a run, the console line,
// the check that a point fits its columns, the point file's path beside its input and the
// writer that puts the file in place only when it is complete.

#ifndef TPO_FILE_H
#define TPO_FILE_H

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "text_format.h"

namespace tpo {

// A failure that stops the run; its text is the message shown to the user.
class ToolError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Writes one list-directed console line and flushes it.
void say(std::initializer_list<textfmt::Value> values);

// The shortest text that reads back as `value`.
std::string shortest(float value);

// True when `value` written with `decimals` decimals needs no more than `width` columns.
bool fits_fixed(double value, int width, int decimals);

// The words naming the three columns of a point in a message, each followed by its value.
struct ColumnNames {
  std::string_view x;
  std::string_view y;
  std::string_view z;
};

// The first column of the point that is too wide for its field, as its name and its value,
// or nothing when the whole point fits.
std::optional<std::string> misfit(float x, float y, float z, const ColumnNames& names);

// One point line, newline included: x and y in F9.5, z in F9.1.
std::string point_line(float x, float y, float z);

// What a refusal of a longitude that does not fit its column adds: a longitude of -100
// degrees or less has no room in it, and the same meridian from 0 to 360 degrees has. Empty
// for any other value.
std::string longitude_hint(float x);

// The point file beside the input: its extension replaced by ".tpo". Refuses a path that
// would be the input itself.
std::filesystem::path output_path_for(const std::string& input);

// Refuses (ToolError) a point-file path that holds anything but a regular file or nothing:
// a folder, FIFO, device or socket, or a symbolic link (never written through).
void check_output(const std::filesystem::path& target);

// Writes the point file under a fresh temporary name beside it (never over an existing file
// or through a link; removed on a catchable signal) and renames it when complete; the
// temporary file is removed when the writer is dropped uncommitted. The target is checked
// with check_output when the writer is made and again just before the rename.
class WholeFile {
public:
  explicit WholeFile(const std::filesystem::path& target);
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;
  ~WholeFile();
  void write(std::string_view text);
  void commit();

private:
  [[noreturn]] void fail() const;
  std::filesystem::path target_;
  std::string temporary_;
  std::FILE* stream_ = nullptr;
  bool committed_ = false;
};

}  // namespace tpo

#endif
