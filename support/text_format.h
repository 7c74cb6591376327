// Console and file text in the two layouts the programs use: fixed formats driven by
// edit descriptors, and free ("list-directed") lines; plus a free-format record reader.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace textfmt {

// One value of an output list.
using Value = std::variant<std::int64_t, double, std::string>;

// Fixed format. `format` is the descriptor list without its parentheses or with them,
// e.g. "(1X,I5,F10.3,1P,E12.4,3X,A)": Iw, Fw.d, Ew.d, Ew.dEe, kP scale factors, nX,
// Aw and A, quoted literals ('..' or ".."), "/" record breaks and repeat counts (k(...)
// and kI5). When the list outlasts the descriptors the format reverts to the last
// top-level group. A value too wide for its field fills the field with asterisks.
// Returns the records, each ended by '\n'.
std::string format(std::string_view format, std::span<const Value> values);
std::string format(std::string_view format, std::initializer_list<Value> values);

// Single edit descriptors, for callers that build records piece by piece.
std::string format_i(std::int64_t v, int w);
std::string format_f(double v, int w, int d);
std::string format_e(double v, int w, int d, int scale = 0, int exponent_digits = 0);

// Free ("list-directed") output: a line that begins with one blank, then each value in
// its list-directed form separated by blanks. Returns the line ended by '\n'.
std::string list_line(std::span<const Value> values);
std::string list_line(std::initializer_list<Value> values);

// Free-format record reader over a text stream: numbers separated by blanks, commas or
// line ends; each record starts on a new line and may continue over several lines; the
// rest of its last line is dropped. Accepts D exponents (1.5D3).
class RecordReader {
public:
  explicit RecordReader(std::istream& in);
  // Reads the next record of `count` numbers. Returns nothing at end of file before the
  // first number; throws std::runtime_error (naming the line number) on a value that is
  // not a number or on end of file inside the record.
  std::optional<std::vector<double>> read(std::size_t count);
  // Line number (1-based) of the last line read.
  long line_number() const { return line_number_; }

private:
  std::istream& in_;
  long line_number_ = 0;
};

}  // namespace textfmt
