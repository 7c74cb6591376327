/*
 * Turns the fixed-column sounding text into parallel vectors of latitude, longitude, depth and
 * source line. read_soundings splits the text into lines, skips blank ones and hands each to
 * read_record. read_record first checks that the line reaches the longitude and depth columns,
 * then cuts fixed column ranges and parses them with read_real_field and read_integer_field. Both
 * field readers first drop every space, so "1 23" reads as 123. A RecordError from any line ends
 * the whole read, and no partial result is returned.
 */
#include "soundings.h"

#include <charconv>
#include <limits>
#include <utility>

namespace soundings {
namespace {

// Only the space character is dropped; a tab stays in the field and makes it fail to parse.
std::string without_blanks(std::string_view field) {
  std::string kept;
  for (const char c : field) {
    if (c != ' ') kept += c;
  }
  return kept;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads a run of digits at `pos` into `value` (saturating far above any useful size).
std::size_t digits_at(std::string_view text, std::size_t pos, long long& value) {
  std::size_t end = pos;
  value = 0;
  while (end < text.size() && is_digit(text[end])) {
    // Past 1e9 the digits are still counted but no longer added, so the value cannot overflow and
    // the returned length still spans the whole run.
    if (value < 1'000'000'000LL) value = value * 10 + (text[end] - '0');
    ++end;
  }
  return end - pos;
}

// Columns first..last (1-based, inclusive) of a line, short lines padded with blanks.
std::string_view columns(std::string_view line, std::size_t first, std::size_t last) {
  // substr clamps the length, so a line ending inside the range gives the shorter tail, and one
  // ending before it gives an empty field, which the readers take as zero.
  if (line.size() < first) return {};
  return line.substr(first - 1, last - first + 1);
}

std::string quoted(std::string_view field) { return "\"" + std::string(field) + "\""; }

}  // namespace

RecordError::RecordError(long line, const std::string& reason)
    : std::runtime_error("Line " + std::to_string(line) + " cannot be read: " + reason),
      line_(line) {}

// Builds a decimal string of mantissa and exponent and lets from_chars round it once. For example,
// "12345" with 5 implied decimals becomes "12345e-5", which is 0.12345.
std::optional<float> read_real_field(std::string_view field, int implied_decimals) {
  const std::string text = without_blanks(field);
  if (text.empty()) return 0.0f;
  std::size_t pos = 0;
  bool negative = false;
  if (text[pos] == '+' || text[pos] == '-') negative = text[pos++] == '-';

  std::string mantissa;
  bool has_point = false;
  std::size_t mantissa_digits = 0;
  while (pos < text.size() && (is_digit(text[pos]) || (text[pos] == '.' && !has_point))) {
    if (text[pos] == '.') {
      has_point = true;
    } else {
      ++mantissa_digits;
    }
    mantissa += text[pos++];
  }
  if (mantissa_digits == 0) return std::nullopt;

  long long exponent = 0;
  if (pos < text.size()) {
    const char c = text[pos];
    // A sign straight after the mantissa is an exponent without a letter. For example, "12345-2"
    // gives exponent -2, then -7 after the implied decimals, so it reads as 12345e-7. Any other
    // character rejects the field.
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') ++pos;
    else if (c != '+' && c != '-') return std::nullopt;
    bool negative_exponent = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      negative_exponent = text[pos++] == '-';
    }
    const std::size_t count = digits_at(text, pos, exponent);
    // The exponent digits must run to the end of the field; any trailing character rejects it.
    if (count == 0 || pos + count != text.size()) return std::nullopt;
    if (negative_exponent) exponent = -exponent;
  }
  // Implied decimals apply whenever the point is absent, even when an exponent is given.
  if (!has_point) exponent -= implied_decimals;

  const std::string number = mantissa + "e" + std::to_string(exponent);
  float value = 0.0f;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // A value beyond float range comes back as result_out_of_range and is refused.
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return negative ? -value : value;
}

std::optional<std::int32_t> read_integer_field(std::string_view field) {
  const std::string text = without_blanks(field);
  if (text.empty()) return 0;
  std::size_t pos = 0;
  bool negative = false;
  if (text[pos] == '+' || text[pos] == '-') negative = text[pos++] == '-';
  // A lone sign is refused, unlike an all-blank field, which reads as zero.
  if (pos == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; pos < text.size(); ++pos) {
    if (!is_digit(text[pos])) return std::nullopt;
    value = value * 10 + (text[pos] - '0');
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

Record read_record(std::string_view line, long line_number) {
  // A blank field reads as zero, but a line that ends before the longitude or the depth
  // begins is cut short, not a sounding at longitude 0 or of depth 0.
  for (const auto& [first, what] : {std::pair<std::size_t, std::string_view>{13, "longitude"},
                                    std::pair<std::size_t, std::string_view>{22, "depth"}}) {
    if (line.size() < first) {
      throw RecordError(line_number, "it ends after column " + std::to_string(line.size()) +
                                         ", before the " + std::string(what) + " (columns " +
                                         std::to_string(first) + "-" +
                                         std::to_string(first == 13 ? 21 : 27) + ")");
    }
  }
  // Columns 1-3 must parse as an integer, though the value is dropped; a blank field passes.
  const std::string_view ignored = columns(line, 1, 3);
  if (!read_integer_field(ignored)) {
    throw RecordError(line_number, "columns 1-3 " + quoted(ignored) + " are not an integer");
  }
  Record record;
  const std::string_view y = columns(line, 4, 12);
  const auto YC = read_real_field(y, 5);
  if (!YC) throw RecordError(line_number, "columns 4-12 " + quoted(y) + " are not a number");
  const std::string_view x = columns(line, 13, 21);
  const auto XC = read_real_field(x, 5);
  if (!XC) throw RecordError(line_number, "columns 13-21 " + quoted(x) + " are not a number");
  const std::string_view depth = columns(line, 22, 27);
  const auto DEPTH = read_integer_field(depth);
  if (!DEPTH) {
    throw RecordError(line_number, "columns 22-27 " + quoted(depth) + " are not an integer");
  }
  // The record is filled only after all four fields have parsed.
  record.YC = *YC;
  record.XC = *XC;
  record.DEPTH = *DEPTH;
  return record;
}

Soundings read_soundings(std::string_view text) {
  Soundings result;
  long line_number = 0;
  while (!text.empty()) {
    // A line ends at LF, at CR LF, or at a lone CR (older desktop systems and some
    // spreadsheet exports end lines so).
    const auto end = text.find_first_of("\r\n");
    const std::string_view line = text.substr(0, end);
    // The line number counts every line, blank ones included, so messages and result.line name the
    // real line of the file.
    std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    // A CR LF pair is consumed as one line end, so it does not count as an extra empty line.
    if (end != std::string_view::npos && text[end] == '\r' && next < text.size() &&
        text[next] == '\n') {
      ++next;
    }
    text.remove_prefix(next);
    ++line_number;
    // Lines holding only spaces and tabs are skipped after the counter has advanced.
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    const Record record = read_record(line, line_number);
    result.YC.push_back(record.YC);
    result.XC.push_back(record.XC);
    result.DEPTH.push_back(record.DEPTH);
    result.line.push_back(line_number);
  }
  return result;
}

}  // namespace soundings
