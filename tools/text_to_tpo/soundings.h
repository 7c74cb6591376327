// The fixed-column list of depth soundings: columns 1-3 an integer that is ignored, 4-12 the
// latitude `YC`, 13-21 the longitude `XC` (both with 5 implied decimals when the field has
// no decimal point), 22-27 the depth (integer, positive downwards). A line that ends inside
// the depth field reads as if padded with blanks, and an all-blank field as zero; a line that
// ends before column 22 (before the longitude or the depth begins) is refused. Anything after
// column 27 is ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace soundings {

struct Soundings {
  std::vector<float> YC;
  std::vector<float> XC;
  std::vector<std::int32_t> DEPTH;
  std::vector<long> line;  // line of the input that each sounding came from
};

// A record that cannot be read; names its line.
class RecordError : public std::runtime_error {
public:
  RecordError(long line, const std::string& reason);
  long line() const { return line_; }

private:
  long line_;
};

// A real field: blanks are ignored, an all-blank field is zero, and a field without a
// decimal point has `implied_decimals` decimals. Exponents E, D or a signed number after the
// mantissa are accepted. Nothing when the field is not a number or out of float range.
std::optional<float> read_real_field(std::string_view field, int implied_decimals);

// An integer field: blanks are ignored, an all-blank field is zero. Nothing when the field
// is not a 32-bit integer.
std::optional<std::int32_t> read_integer_field(std::string_view field);

struct Record {
  float YC = 0.0f;
  float XC = 0.0f;
  std::int32_t DEPTH = 0;
};

// One record line (without its line end). Throws RecordError naming `line_number`, also for a
// line that ends before column 22.
Record read_record(std::string_view line, long line_number);

// Every record of the text. Lines end with LF, CR-LF or a lone CR; blank lines are skipped.
Soundings read_soundings(std::string_view text);

}  // namespace soundings
