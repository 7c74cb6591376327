// Console and file text in the two layouts the programs use: fixed formats driven by
// edit descriptors, and free ("list-directed") lines; plus a free-format record reader.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <optional>
#include <span>
#include <stdexcept>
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
//
// Rules followed (those of the Fortran run-time library):
// - Iw right-aligns the integer; Fw.d and Ew.d round to nearest at the last digit shown, a
//   tie on the exact binary value going to the even digit (2.5 -> "2.", 0.125 -> "0.12").
// - Fw.d writes "0" before the point only when it fits ("0.500" in F5.3, ".500" in F4.3;
//   with d = 0 the zero is required, "0."). A negative value that rounds to zero keeps its
//   minus sign ("-0.00"); so does -0.0.
// - Ew.d writes 0.ddddE+xx (the leading "0" dropped when the field is too narrow); with a
//   three-digit exponent the E is dropped (0.1000+101); Ew.dEe writes exactly e exponent
//   digits. Zero has exponent 0.
// - kP scales what follows until the next kP, across group ends and reversions: E keeps the
//   value and puts k digits before the point (k > 0) or k zeros after it (k <= 0); F shows
//   value * 10^k. Ew.d needs -d < k < d + 2, otherwise std::invalid_argument.
// - Infinity and NaN are written right-aligned as "Infinity"/"Inf"/"NaN" (with "-" for -Inf),
//   the long form when the field is wide enough.
// - nX leaves n blanks; blanks left at the end of a record are not written.
// - Aw writes the leftmost w characters, or the string right-aligned in w; A writes it whole.
// - Output ends at the first data descriptor that has no value left (literals, "/" and X
//   before it are still processed) or at the end of the format once the values are used up.
//   While values remain at the end of the format, a new record starts and control reverts to
//   the last top-level parenthesised group with its repeat count (the whole format if none).
// - Each Value must suit its descriptor (integer for I, double for F/E, string for A);
//   otherwise, and on a malformed format, std::invalid_argument is thrown.
std::string format(std::string_view format, std::span<const Value> values);
std::string format(std::string_view format, std::initializer_list<Value> values);

// Single edit descriptors, for callers that build records piece by piece.
std::string format_i(std::int64_t v, int w);
std::string format_f(double v, int w, int d);
std::string format_e(double v, int w, int d, int scale = 0, int exponent_digits = 0);

// Free ("list-directed") output: a line that begins with one blank, then each value in
// its list-directed form separated by blanks. Returns the line ended by '\n'.
//
// Exact spacing (that of the Fortran run-time library for list-directed output):
// - The line starts with one blank. Between two items one blank is written, except between
//   two strings, which are written back to back. An empty list gives an empty line ("\n").
// - A string is written as it is, with no quotes and nothing trimmed.
// - An integer in the 32-bit range is right-aligned in 11 columns (so with its separator it
//   takes 12); an integer outside that range in 20 columns (the 64-bit width).
// - A double is rounded to 17 significant digits. If the rounded magnitude lies in
//   [0.1, 1e17), or the value is zero, it is written in fixed form with 17 significant
//   digits ("1.0000000000000000", "0.10000000000000001", "10000000000000000.", zero as
//   "0.0000000000000000"), right-aligned in 20 columns and followed by 5 blanks. Otherwise
//   it is written as d.ddddddddddddddddE+xxx (16 decimals, sign and three exponent digits)
//   right-aligned in 25 columns. A negative value or -0.0 gets "-". Infinity and NaN are
//   right-aligned in 25 columns as "Infinity", "-Infinity" and "NaN".
std::string list_line(std::span<const Value> values);
std::string list_line(std::initializer_list<Value> values);

// A record that cannot be read: what() is "line N: ...", line() that line (1-based), and
// end_of_file() tells a record cut short by the end of the file from a value that is not a
// number.
class RecordError : public std::runtime_error {
public:
  RecordError(long line, bool end_of_file, const std::string& what);
  long line() const { return line_; }
  bool end_of_file() const { return end_of_file_; }

private:
  long line_;
  bool end_of_file_;
};

// Where two readers of free-format files must differ; the defaults are those of the
// record reader below.
struct RecordOptions {
  // A comma right after another comma (blanks and line ends between them count for
  // nothing), or before a record's first value, marks an empty value, and an empty value is
  // refused. By default a run of separators counts as one.
  bool refuse_empty_values = false;
  // Infinity and NaN are refused as not a number.
  bool finite_only = false;
};

// Free-format record reader over a text stream: numbers separated by blanks, commas or
// line ends; each record starts on a new line and may continue over several lines; the
// rest of its last line is dropped. Accepts D exponents (1.5D3).
//
// Details: tabs and carriage returns also separate values (so CR-LF files read as LF
// files); a run of separators counts as one (an empty value between two commas is not
// recognised, unless RecordOptions say to refuse it); blank lines inside or before a record
// are skipped. A real is [sign] digits [. digits] [exponent], the exponent letter E, e, D or
// d (or just its sign, "1.5+3"), or Infinity/Inf/NaN in any case. An integer is [sign]
// digits within 64 bits. Repeat counts (3*1.5), quoted strings and the "/" terminator of
// Fortran list input are not recognised: such a token is reported as not a number.
//
// Values are read as they come: a value that cannot be read stops the record at once with a
// RecordError naming its line, and the rest of that line is dropped, so the next read starts
// on the line after it.
class RecordReader {
public:
  enum class Field { integer, real };

  explicit RecordReader(std::istream& in, RecordOptions options = {});
  // Reads the next record of `count` numbers. Returns nothing at end of file before the
  // first number; throws RecordError (naming the line number) on a value that is not a
  // number or on end of file inside the record. With count 0 one line is skipped.
  std::optional<std::vector<double>> read(std::size_t count);
  // As read(), for a record of integers read exactly; "3.0" is not an integer.
  std::optional<std::vector<std::int64_t>> read_ints(std::size_t count);
  // As read(), for a record mixing integers and reals: one value per field, holding an
  // std::int64_t for Field::integer and a double for Field::real.
  std::optional<std::vector<Value>> read_fields(std::span<const Field> fields);
  // Line number (1-based) of the last line read.
  long line_number() const { return line_number_; }

private:
  // Reads a record of `count` values, handing each token to take(k, token, line) as it is
  // met; false at end of file before the first value.
  template <class Take>
  bool read_record(std::size_t count, Take take);
  double to_real(std::string_view token, long line) const;
  std::int64_t to_integer(std::string_view token, long line) const;

  std::istream& in_;
  RecordOptions options_;
  long line_number_ = 0;
};

}  // namespace textfmt
