/*
 * Turns numbers and strings into text in two layouts and reads numbers back from free-format text.
 * For fixed formats, FormatParser turns a descriptor string into a tree of Items. FormatWriter
 * then walks that tree, taking values in order and passing each one to i_edit, f_edit or e_edit;
 * these get their digits from snprintf-based helpers and either right-align the result or fill the
 * field with asterisks. The writer keeps its state across the walk: the next value index, the kP
 * scale factor, blanks still owed by X, the open record and the finished output.
 * RecordReader::read_record splits input lines into tokens and hands each one to a callback, which
 * converts it with parse_real or parse_integer.
 */
#include "text_format.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <istream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace textfmt {

namespace {

// ---------------------------------------------------------------------------------------
// Decimal digits of a double, rounded to nearest (ties to even on the exact binary value,
// as the C library's conversions do).

std::string stars(int w) { return std::string(static_cast<std::size_t>(w > 0 ? w : 0), '*'); }

// Pads on the left up to w and never truncates, so a string longer than w comes back whole; "12"
// in width 5 gives "   12".
std::string right_align(std::string_view s, int w) {
  std::string out;
  if (static_cast<int>(s.size()) < w) out.assign(static_cast<std::size_t>(w) - s.size(), ' ');
  out += s;
  return out;
}

// Rounds the exact decimal expansion `digits` (integer digits `int_len`, then fraction)
// to `keep` fraction digits, ties to even. Returns integer and fraction digits joined.
std::string round_exact(std::string digits, std::size_t int_len, std::size_t keep) {
  // When the expansion is no longer than the cut, it is padded with zeros and nothing is rounded.
  // For example, "125" with int_len 2 and keep 0 keeps "12", because the dropped digit is exactly
  // 5 and 2 is even; "135" gives "14".
  const std::size_t cut = int_len + keep;
  if (cut >= digits.size()) {
    digits.append(cut - digits.size(), '0');
    return digits;
  }
  const char first_dropped = digits[cut];
  bool rest_nonzero = false;
  for (std::size_t i = cut + 1; i < digits.size(); ++i)
    rest_nonzero = rest_nonzero || digits[i] != '0';
  std::string kept = digits.substr(0, cut);
  // With keep 0 and int_len 0, kept is empty and counts as even, so only a dropped digit above 5,
  // or 5 followed by a nonzero digit, rounds up to "1".
  const bool last_odd = !kept.empty() && ((kept.back() - '0') % 2 == 1);
  const bool up = first_dropped > '5' || (first_dropped == '5' && (rest_nonzero || last_odd));
  if (up) {
    std::size_t i = kept.size();
    while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
    if (i == 0)
      kept.insert(kept.begin(), '1');
    else
      ++kept[i - 1];
  }
  return kept;
}

// Digits D of |a| rounded at 10^-p, so that |a| ~ D * 10^-p (p may be negative).
// Returns at least one digit; leading zeros are kept only as far as the C conversion gives them.
std::string fixed_digits(double a, int p) {
  // When p >= 0, the C library's %.*f rounding is used directly and the point is removed, so 0.125
  // with p = 2 prints "0.12" and gives "012".
  a = std::fabs(a);
  if (p >= 0) {
    const int n = std::snprintf(nullptr, 0, "%.*f", p, a);
    if (n <= 0) throw std::runtime_error("fixed-point conversion failed");
    std::string s(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(s.data(), s.size(), "%.*f", p, a);
    s.resize(static_cast<std::size_t>(n));
    std::string d;
    for (char c : s)
      if (c != '.') d += c;
    return d;
  }
  // Rounding left of the units digit: work on the exact expansion (at most 1074 fraction digits).
  const int n = std::snprintf(nullptr, 0, "%.1100f", a);
  if (n <= 0) throw std::runtime_error("fixed-point conversion failed");
  std::string s(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(s.data(), s.size(), "%.1100f", a);
  s.resize(static_cast<std::size_t>(n));
  const std::size_t point = s.find('.');
  std::string intpart = s.substr(0, point);
  const std::size_t shift = static_cast<std::size_t>(-p);
  // Left-pads the integer part so at least one digit stays left of the cut. For example, a = 5
  // with p = -2 becomes "005", rounds at int_len 1 to "0", and so means 0 hundreds.
  if (intpart.size() < shift + 1) intpart.insert(0, shift + 1 - intpart.size(), '0');
  const std::string all = intpart + s.substr(point + 1);
  return round_exact(all, intpart.size() - shift, 0);
}

// Holds the result of sci_digits: the significant digits without a point, plus the power of ten of
// the first digit.
struct Sci {
  std::string digits;  // n significant digits
  int exponent = 0;    // decimal exponent of the first digit (value = d.ddd * 10^exponent)
};

// |a| rounded to n >= 1 significant digits.
Sci sci_digits(double a, int n) {
  a = std::fabs(a);
  // %.*e with n-1 decimals yields exactly n significant digits. For example, 1234.5 with n = 3
  // prints "1.23e+03", giving digits "123" and exponent 3; zero gives exponent 0.
  const int len = std::snprintf(nullptr, 0, "%.*e", n - 1, a);
  std::string buf(static_cast<std::size_t>(len) + 1, '\0');
  std::snprintf(buf.data(), buf.size(), "%.*e", n - 1, a);
  Sci r;
  const char* p = buf.c_str();
  for (; *p != 'e'; ++p)
    if (*p != '.') r.digits += *p;
  r.exponent = std::atoi(p + 1);
  return r;
}

// Infinity and NaN in a field of width w.
std::string inf_nan(double v, int w) {
  // Minimum widths are 3 for "NaN" and "Inf", 4 for "-Inf", 8 for "Infinity" and 9 for
  // "-Infinity". A narrower field gets asterisks, and the short form is used until the long one
  // fits.
  if (std::isnan(v)) return w < 3 ? stars(w) : right_align("NaN", w);
  if (std::signbit(v)) {
    if (w < 4) return stars(w);
    return right_align(w < 9 ? "-Inf" : "-Infinity", w);
  }
  if (w < 3) return stars(w);
  return right_align(w < 8 ? "Inf" : "Infinity", w);
}

std::string f_edit(double v, int w, int d, int scale) {
  if (w <= 0 || d < 0) throw std::invalid_argument("F edit descriptor needs w > 0 and d >= 0");
  if (!std::isfinite(v)) return inf_nan(v, w);
  // With a scale factor k the field shows v * 10^k: round at 10^-(d+k), then place the point d
  // digits from the right.
  std::string digits = fixed_digits(v, d + scale);
  // A negative scale can round to fewer than d digits. For example, 3.14 in F?.2 with k = -3
  // rounds to "0", which is padded to "00" and written "0.00".
  if (static_cast<int>(digits.size()) < d)
    digits.insert(0, static_cast<std::size_t>(d) - digits.size(), '0');
  std::string int_part = digits.substr(0, digits.size() - static_cast<std::size_t>(d));
  const std::string frac = digits.substr(digits.size() - static_cast<std::size_t>(d));
  const std::size_t nz = int_part.find_first_not_of('0');
  // Drops the leading zeros that fixed_digits keeps ("012" for 0.12), so an int_part of zero value
  // becomes empty and the optional-zero rule below decides.
  int_part = nz == std::string::npos ? std::string() : int_part.substr(nz);
  // signbit rather than v < 0, so -0.0 and negatives that round to zero keep the minus sign.
  const std::string sign = std::signbit(v) ? "-" : "";
  std::string text = sign + int_part + "." + frac;
  if (int_part.empty()) {
    // The zero before the point is written when there is room; without decimals it is the
    // only digit and cannot be dropped.
    const std::string with_zero = sign + "0." + frac;
    // For 0.5 in F4.3, "0.500" needs 5 columns, so ".500" is used instead.
    if (static_cast<int>(with_zero.size()) <= w || d == 0) text = with_zero;
  }
  if (static_cast<int>(text.size()) > w) return stars(w);
  return right_align(text, w);
}

std::string e_edit(double v, int w, int d, int scale, int exponent_digits) {
  if (w <= 0 || d < 0 || exponent_digits < 0)
    throw std::invalid_argument("E edit descriptor needs w > 0, d >= 0 and e >= 0");
  // Outside -d < k < d+2 the number of significant digits computed below would be zero or less, or
  // the digits before the point would outnumber those produced.
  if (scale <= -d || scale >= d + 2)
    throw std::invalid_argument("scale factor out of range for the E edit descriptor");
  if (!std::isfinite(v)) return inf_nan(v, w);
  // For k <= 0 the mantissa shows -k zeros and then d+k digits; for k > 0 it shows k digits before
  // the point and d-k+1 after it. For example, E12.4 with k = 1 needs 5 digits.
  const int n = scale > 0 ? d + 1 : d + scale;  // significant digits shown
  const Sci s = sci_digits(v, n);
  // 0.ddd form: value = 0.D * 10^(exponent+1); the scale factor moves k digits left of the point.
  const int expo = v == 0.0 ? 0 : s.exponent + 1 - scale;
  const std::string sign = std::signbit(v) ? "-" : "";
  std::string lead;  // text before the point, the optional zero excluded
  std::string mantissa_tail;
  bool optional_zero = false;
  if (scale > 0) {
    lead = s.digits.substr(0, static_cast<std::size_t>(scale));
    mantissa_tail = ".";
    mantissa_tail += s.digits.substr(static_cast<std::size_t>(scale));
  } else {
    optional_zero = true;
    mantissa_tail = "." + std::string(static_cast<std::size_t>(-scale), '0') + s.digits;
  }
  const int mag = expo < 0 ? -expo : expo;
  std::string exp_text = expo < 0 ? "-" : "+";
  // Without Ee, exponents up to 99 are written as E±xx, exponents 100 to 999 drop the letter
  // (+101), and larger exponents overflow the field.
  if (exponent_digits == 0) {
    if (mag <= 99) {
      exp_text = "E" + exp_text + (mag < 10 ? "0" : "") + std::to_string(mag);
    } else if (mag <= 999) {
      exp_text += std::to_string(mag);
    } else {
      return stars(w);
    }
  } else {
    std::string m = std::to_string(mag);
    // With Ee, an exponent that needs more than e digits overflows the field, and a shorter one is
    // zero-padded to exactly e digits.
    if (static_cast<int>(m.size()) > exponent_digits) return stars(w);
    exp_text =
        "E" + exp_text + std::string(static_cast<std::size_t>(exponent_digits) - m.size(), '0') + m;
  }
  std::string text = sign + lead + (optional_zero ? "0" : "") + mantissa_tail + exp_text;
  // The leading zero is the first thing given up when the field is too narrow; the asterisks only
  // come after that.
  if (static_cast<int>(text.size()) > w && optional_zero) text = sign + mantissa_tail + exp_text;
  if (static_cast<int>(text.size()) > w) return stars(w);
  return right_align(text, w);
}

std::string i_edit(std::int64_t v, int w) {
  if (w <= 0) throw std::invalid_argument("I edit descriptor needs w > 0");
  const std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) > w) return stars(w);
  return right_align(s, w);
}

// ---------------------------------------------------------------------------------------
// Fixed-format descriptor lists.

struct Item {
  // group holds nested items under its repeat count. literal keeps its text and is the kind a
  // quoted string leaves by default.
  enum class Kind { literal, integer, fixed, exponential, characters, skip, slash, scale, group };
  Kind kind = Kind::literal;
  int repeat = 1;
  // For X the parser moves the count here and resets repeat to 1; for P the signed factor is
  // stored here.
  int w = 0;  // width; for `scale` the scale factor, for `skip` the blank count
  int d = 0;
  int e = 0;
  // Only A may omit its width; this flag tells that apart from an explicit width.
  bool has_width = false;
  std::string text;
  std::vector<Item> items;
};

// A group counts as data if any nested item is. The writer uses this to refuse a reversion that
// could never consume a value and would therefore loop forever.
bool is_data(const Item& it) {
  switch (it.kind) {
    case Item::Kind::integer:
    case Item::Kind::fixed:
    case Item::Kind::exponential:
    case Item::Kind::characters:
      return true;
    case Item::Kind::group:
      for (const Item& sub : it.items)
        if (is_data(sub)) return true;
      return false;
    default:
      return false;
  }
}

// A recursive-descent parser over f_, with pos_ as the cursor. peek skips blanks and uppercases,
// so descriptors are case-insensitive and blanks between tokens are ignored.
class FormatParser {
public:
  explicit FormatParser(std::string_view f) : f_(f) {}

  std::vector<Item> parse() {
    std::size_t first = f_.find_first_not_of(" \t");
    std::size_t last = f_.find_last_not_of(" \t");
    if (first == std::string_view::npos) return {};
    // The outer parentheses are stripped only when the first "(" closes at the last non-blank
    // character; "(I5),(F5.2)" is parsed as a list of two groups instead.
    if (f_[first] == '(' && matching_paren(first) == last) {
      pos_ = first + 1;
      std::vector<Item> items = parse_list();
      expect(')');
      skip_blanks();
      if (pos_ != f_.size()) fail("text after the closing parenthesis");
      return items;
    }
    pos_ = 0;
    std::vector<Item> items = parse_list();
    // parse_list stops at an unmatched ")", so any unread text here means the parentheses did not
    // balance.
    if (pos_ != f_.size()) fail("unbalanced parenthesis");
    return items;
  }

private:
  [[noreturn]] void fail(const std::string& why) const {
    // The column is 1-based and points at pos_ when the error is detected.
    throw std::invalid_argument("bad format \"" + std::string(f_) + "\" at column " +
                                std::to_string(pos_ + 1) + ": " + why);
  }

  // Quoted literals are skipped so that parentheses inside them are not counted. The result is
  // npos when the opening parenthesis never closes.
  std::size_t matching_paren(std::size_t open) const {
    int depth = 0;
    for (std::size_t i = open; i < f_.size(); ++i) {
      const char c = f_[i];
      if (c == '\'' || c == '"') {
        // Skip the literal, doubled quotes included.
        for (++i; i < f_.size(); ++i) {
          if (f_[i] == c) {
            if (i + 1 < f_.size() && f_[i + 1] == c)
              ++i;
            else
              break;
          }
        }
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (--depth == 0) return i;
      }
    }
    return std::string_view::npos;
  }

  void skip_blanks() {
    while (pos_ < f_.size() && (f_[pos_] == ' ' || f_[pos_] == '\t')) ++pos_;
  }

  char peek() {
    skip_blanks();
    return pos_ < f_.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(f_[pos_])))
                            : '\0';
  }

  void expect(char c) {
    if (peek() != c) fail(std::string("expected '") + c + "'");
    ++pos_;
  }

  // Blanks between digits are skipped, so "1 0" reads as 10. The cap at 1000000 keeps the
  // accumulator from overflowing int. The return value is true only if a digit was consumed.
  bool number(int& value) {
    skip_blanks();
    std::size_t start = pos_;
    long v = 0;
    while (pos_ < f_.size() && std::isdigit(static_cast<unsigned char>(f_[pos_]))) {
      v = v * 10 + (f_[pos_] - '0');
      if (v > 1000000) fail("number too large");
      ++pos_;
      skip_blanks();
    }
    value = static_cast<int>(v);
    return pos_ != start;
  }

  int required_number(const char* what) {
    int v = 0;
    if (!number(v)) fail(std::string("expected ") + what);
    return v;
  }

  // Commas are optional separators and are skipped. A ")" is left unread for the caller's expect.
  std::vector<Item> parse_list() {
    std::vector<Item> items;
    for (;;) {
      const char c = peek();
      if (c == '\0' || c == ')') return items;
      if (c == ',') {
        ++pos_;
        continue;
      }
      items.push_back(parse_item());
    }
  }

  Item parse_item() {
    Item it;
    char c = peek();
    // A doubled quote inside the literal stands for one quote, so 'it''s' gives it's. The literal
    // branch runs before any count is read.
    if (c == '\'' || c == '"') {
      const char q = f_[pos_++];
      for (;;) {
        if (pos_ >= f_.size()) fail("unterminated literal");
        if (f_[pos_] == q) {
          if (pos_ + 1 < f_.size() && f_[pos_ + 1] == q) {
            it.text += q;
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        it.text += f_[pos_++];
      }
      return it;
    }
    bool negative = false;
    // A sign is only meaningful before P; any other descriptor after it is refused further down.
    if (c == '-' || c == '+') {
      negative = c == '-';
      ++pos_;
    }
    int count = 0;
    const bool has_count = number(count);
    if ((negative || c == '+') && !has_count) fail("sign without a number");
    c = peek();
    // P returns at once, so "1PE12.4" works without a comma: the E is parsed as the next item.
    if (c == 'P') {
      ++pos_;
      if (!has_count) fail("scale factor without a number");
      it.kind = Item::Kind::scale;
      it.w = negative ? -count : count;
      return it;
    }
    if (negative) fail("negative repeat count");
    if (has_count && count == 0) fail("zero repeat count");
    it.repeat = has_count ? count : 1;
    // Consumes the descriptor letter that peek reported.
    ++pos_;
    switch (c) {
      case '(':
        it.kind = Item::Kind::group;
        it.items = parse_list();
        expect(')');
        return it;
      case '/':
        it.kind = Item::Kind::slash;
        return it;
      // nX uses the count as its blank count, and a bare X means one blank.
      case 'X':
        it.kind = Item::Kind::skip;
        it.w = it.repeat;
        it.repeat = 1;
        return it;
      case 'I':
        it.kind = Item::Kind::integer;
        it.w = required_number("a field width");
        break;
      case 'F':
        it.kind = Item::Kind::fixed;
        it.w = required_number("a field width");
        expect('.');
        it.d = required_number("a digit count");
        break;
      case 'E':
        it.kind = Item::Kind::exponential;
        it.w = required_number("a field width");
        expect('.');
        it.d = required_number("a digit count");
        // The exponent digit count is optional; when it is absent, e stays 0, which e_edit treats
        // as the default exponent form.
        if (peek() == 'E') {
          ++pos_;
          it.e = required_number("an exponent digit count");
          if (it.e == 0) fail("zero exponent digits");
        }
        break;
      case 'A':
        it.kind = Item::Kind::characters;
        it.has_width = number(it.w);
        if (it.has_width && it.w == 0) fail("zero width");
        return it;
      default:
        // Steps back so that the reported column points at the unknown letter.
        --pos_;
        fail("unknown edit descriptor");
    }
    // I, F and E reach this point and must have a nonzero width.
    if (it.w == 0) fail("zero width");
    return it;
  }

  std::string_view f_;
  std::size_t pos_ = 0;
};

// Consumes values_ strictly in order through next_. scale_ persists across groups and reversions;
// blanks from X are held in pending_blanks_ until text follows them.
class FormatWriter {
public:
  explicit FormatWriter(std::span<const Value> values) : values_(values) {}

  std::string write(const std::vector<Item>& items) {
    // The reversion point is the last top-level group, or index 0, meaning the whole format, when
    // there is none.
    std::size_t reversion = 0;
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i].kind == Item::Kind::group) reversion = i;
    bool reversion_has_data = false;
    for (std::size_t i = reversion; i < items.size(); ++i)
      reversion_has_data = reversion_has_data || is_data(items[i]);

    // run returns false as soon as a data descriptor finds no value, which ends the output even in
    // the middle of a record.
    bool going = run(items, 0);
    while (going && next_ < values_.size()) {
      if (!reversion_has_data)
        throw std::invalid_argument("format has no edit descriptor for the remaining values");
      end_record();
      going = run(items, reversion);
    }
    // The open record is always flushed, so the result ends with '\n'; an empty format with no
    // values gives just "\n".
    end_record();
    return out_;
  }

private:
  void put(std::string_view s) {
    // Blanks owed by X are written only when something follows them in the same record.
    record_.append(static_cast<std::size_t>(pending_blanks_), ' ');
    pending_blanks_ = 0;
    record_ += s;
  }

  void end_record() {
    out_ += record_;
    out_ += '\n';
    record_.clear();
    pending_blanks_ = 0;  // positioning at the end of a record writes nothing
  }

  template <class T>
  const T& take(const char* descriptor, const char* wanted) {
    // next_ is advanced before the type check, so the item number in the message is the 1-based
    // position of the offending value.
    const Value& v = values_[next_++];
    if (const T* p = std::get_if<T>(&v)) return *p;
    throw std::invalid_argument(std::string(descriptor) + " edit descriptor needs " + wanted +
                                " value (item " + std::to_string(next_) + ")");
  }

  // Returns false when output stops at a data descriptor without a value.
  bool run(const std::vector<Item>& items, std::size_t from) {
    for (std::size_t i = from; i < items.size(); ++i) {
      const Item& it = items[i];
      // Each repetition of a group re-runs it from its start, and a data descriptor inside it
      // still stops all output when no value is left.
      for (int r = 0; r < it.repeat; ++r) {
        switch (it.kind) {
          case Item::Kind::literal:
            put(it.text);
            break;
          case Item::Kind::slash:
            end_record();
            break;
          case Item::Kind::skip:
            pending_blanks_ += it.w;
            break;
          case Item::Kind::scale:
            scale_ = it.w;
            break;
          case Item::Kind::group:
            if (!run(it.items, 0)) return false;
            break;
          case Item::Kind::integer:
            // The check comes before take, so literals, "/" and X before a data descriptor have
            // already been written when output stops.
            if (next_ >= values_.size()) return false;
            put(i_edit(take<std::int64_t>("I", "an integer"), it.w));
            break;
          case Item::Kind::fixed:
            if (next_ >= values_.size()) return false;
            put(f_edit(take<double>("F", "a real"), it.w, it.d, scale_));
            break;
          case Item::Kind::exponential:
            if (next_ >= values_.size()) return false;
            put(e_edit(take<double>("E", "a real"), it.w, it.d, scale_, it.e));
            break;
          case Item::Kind::characters: {
            if (next_ >= values_.size()) return false;
            const std::string& s = take<std::string>("A", "a character");
            if (!it.has_width)
              put(s);
            else if (static_cast<int>(s.size()) >= it.w)
              put(std::string_view(s).substr(0, static_cast<std::size_t>(it.w)));
            else
              put(right_align(s, it.w));
            break;
          }
        }
      }
    }
    return true;
  }

  std::span<const Value> values_;
  std::size_t next_ = 0;
  int scale_ = 0;
  int pending_blanks_ = 0;
  std::string record_;
  std::string out_;
};

// ---------------------------------------------------------------------------------------
// List-directed items.

std::string list_integer(std::int64_t v) {
  // Integers in the 32-bit range get 11 columns and all others get 20.
  const bool narrow = v >= INT32_MIN && v <= INT32_MAX;
  return right_align(std::to_string(v), narrow ? 11 : 20);
}

std::string list_real(double v) {
  constexpr int width = 25;
  if (!std::isfinite(v)) return inf_nan(v, width);
  // The exponent of the 17-digit rounding decides the form. For example, 0.1 gives digits
  // "10000000000000001" with x = -1, so it is written "0.10000000000000001".
  const Sci s = sci_digits(v, 17);
  const std::string sign = std::signbit(v) ? "-" : "";
  const int x = v == 0.0 ? 0 : s.exponent;
  // Fixed form is used for x from -1 to 16. Integer digits are x+1, so 1.0 with x = 0 splits into
  // "1" and "0000000000000000".
  if (x >= -1 && x <= 16) {
    std::string text;
    if (x == -1)
      text = "0." + s.digits;
    else
      text = s.digits.substr(0, static_cast<std::size_t>(x) + 1) + "." +
             s.digits.substr(static_cast<std::size_t>(x) + 1);
    return right_align(sign + text, width - 5) + "     ";
  }
  const int mag = x < 0 ? -x : x;
  std::string e = std::to_string(mag);
  // The exponent always has at least three digits, so 1e20 is written "1.0000000000000000E+020".
  if (e.size() < 3) e.insert(0, 3 - e.size(), '0');
  return right_align(
      sign + s.digits.substr(0, 1) + "." + s.digits.substr(1) + "E" + (x < 0 ? "-" : "+") + e,
      width);
}

// ---------------------------------------------------------------------------------------
// Free-format input.

bool is_separator(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\r' || c == '\n'; }

// Prefixes the line number to the message so that what() reads "line N: ...".
[[noreturn]] void input_error(long line, const std::string& what, bool end_of_file = false) {
  throw RecordError(line, end_of_file, "line " + std::to_string(line) + ": " + what);
}

bool iequals(std::string_view a, std::string_view b) {
  // Strings of different lengths never match; otherwise the characters are compared ignoring ASCII
  // case.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// A real in free form: [sign] digits [. digits] [exponent], the exponent being E or D (either
// case) with an optional sign, or a bare sign, followed by digits. Also Infinity and NaN.
std::optional<double> parse_real(std::string_view t) {
  std::size_t i = 0;
  bool negative = false;
  // The sign is read first, so "-inf" and "+Infinity" work; NaN's sign is dropped.
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  const std::string_view body = t.substr(i);
  if (iequals(body, "inf") || iequals(body, "infinity")) return negative ? -HUGE_VAL : HUGE_VAL;
  if (iequals(body, "nan")) return std::nan("");
  // from_chars does not accept a leading '+', so only a minus sign is copied into the normalized
  // text.
  std::string norm = negative ? "-" : "";
  // Copies a run of digits into `norm`; returns how many there were.
  const auto copy_digits = [&] {
    std::size_t n = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
      norm += t[i++];
      ++n;
    }
    return n;
  };
  std::size_t mantissa_digits = copy_digits();
  if (i < t.size() && t[i] == '.') {
    norm += t[i++];
    mantissa_digits += copy_digits();
  }
  // At least one mantissa digit is required: ".5" and "5." are accepted, while "." and "E3" are
  // not.
  if (mantissa_digits == 0) return std::nullopt;
  if (i < t.size()) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(t[i])));
    // D is accepted as an exponent letter, and so is a bare sign, so "1.5+3" becomes "1.5e+3". Any
    // other trailing character refuses the token.
    if (c == 'E' || c == 'D')
      ++i;
    else if (c != '+' && c != '-')
      return std::nullopt;
    norm += 'e';
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) norm += t[i++];
    // The exponent needs digits and must end the token.
    if (copy_digits() == 0 || i != t.size()) return std::nullopt;
  }
  double v = 0.0;
  const auto [end, ec] = std::from_chars(norm.data(), norm.data() + norm.size(), v);
  // A value outside double's range makes from_chars return an error code such as
  // result_out_of_range, so "1e400" is refused.
  if (ec != std::errc() || end != norm.data() + norm.size()) return std::nullopt;
  return v;
}

std::optional<std::int64_t> parse_integer(std::string_view t) {
  std::size_t i = 0;
  if (!t.empty() && t[0] == '+') i = 1;
  // One leading '+' is skipped because from_chars does not accept it; a lone "+" or "++5" is
  // refused.
  if (i == t.size() || t[i] == '+') return std::nullopt;
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(t.data() + i, t.data() + t.size(), v);
  // The token must be used up completely, so "3.0" stops at the point and is refused. A value that
  // overflows 64 bits fails in from_chars.
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

}  // namespace

// ---------------------------------------------------------------------------------------

std::string format(std::string_view format, std::span<const Value> values) {
  // The whole format is parsed first, so a malformed format throws before any value is examined.
  const std::vector<Item> items = FormatParser(format).parse();
  return FormatWriter(values).write(items);
}

std::string format(std::string_view format, std::initializer_list<Value> values) {
  return textfmt::format(format, std::span<const Value>(values.begin(), values.size()));
}

std::string format_i(std::int64_t v, int w) { return i_edit(v, w); }
std::string format_f(double v, int w, int d) { return f_edit(v, w, d, 0); }
std::string format_e(double v, int w, int d, int scale, int exponent_digits) {
  return e_edit(v, w, d, scale, exponent_digits);
}

std::string list_line(std::span<const Value> values) {
  std::string line;
  bool previous_text = false;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const Value& v = values[i];
    const bool text = std::holds_alternative<std::string>(v);
    // Example: {"a", "b", 1} gives " ab" followed by a blank and the 11-column integer, because
    // two strings in a row get no blank between them.
    if (i == 0 || !(text && previous_text)) line += ' ';
    if (const auto* n = std::get_if<std::int64_t>(&v))
      line += list_integer(*n);
    else if (const auto* x = std::get_if<double>(&v))
      line += list_real(*x);
    else
      line += std::get<std::string>(v);
    previous_text = text;
  }
  line += '\n';
  return line;
}

std::string list_line(std::initializer_list<Value> values) {
  return list_line(std::span<const Value>(values.begin(), values.size()));
}

RecordError::RecordError(long line, bool end_of_file, const std::string& what)
    : std::runtime_error(what), line_(line), end_of_file_(end_of_file) {}

// Only a reference to the stream is kept, so the stream must outlive the reader.
RecordReader::RecordReader(std::istream& in, RecordOptions options) : in_(in), options_(options) {}

template <class Take>
bool RecordReader::read_record(std::size_t count, Take take) {
  std::size_t taken = 0;
  bool any_line = false;
  // An empty value is a comma with no value since the last comma or the record's start.
  bool after_comma = true;
  std::string line;
  // The !any_line condition makes count 0 read one line, and it also lets the first value come
  // from any later line.
  while (taken < count || !any_line) {
    if (!std::getline(in_, line)) {
      // End of file before the first value, even after blank lines, is a clean end rather than an
      // error.
      if (taken == 0) return false;
      input_error(line_number_,
                  "end of file inside a record (" + std::to_string(taken) + " of " +
                      std::to_string(count) + " values read)",
                  true);
    }
    ++line_number_;
    any_line = true;
    std::size_t i = 0;
    // Stops once count values are taken, leaving the rest of the current line unread; the next
    // record starts on a new line.
    while (taken < count && i < line.size()) {
      if (line[i] == ',') {
        // after_comma starts true and survives line ends, so a comma at the start of a record, or
        // two commas separated only by blanks or line ends, marks an empty value.
        if (options_.refuse_empty_values && after_comma) input_error(line_number_, "empty value");
        after_comma = true;
        ++i;
      } else if (is_separator(line[i])) {
        ++i;
      } else {
        std::size_t j = i;
        while (j < line.size() && !is_separator(line[j])) ++j;
        // A token is a maximal run of non-separators. take may throw, and because the line was
        // already consumed, the next read starts on the following line.
        take(taken, std::string_view(line).substr(i, j - i), line_number_);
        ++taken;
        after_comma = false;
        i = j;
      }
    }
  }
  return true;
}

double RecordReader::to_real(std::string_view token, long line) const {
  const auto v = parse_real(token);
  // With finite_only, Inf and NaN are parsed but then reported as not a number.
  if (!v || (options_.finite_only && !std::isfinite(*v))) {
    input_error(line, "\"" + std::string(token) + "\" is not a number");
  }
  return *v;
}

std::int64_t RecordReader::to_integer(std::string_view token, long line) const {
  const auto v = parse_integer(token);
  if (!v) input_error(line, "\"" + std::string(token) + "\" is not an integer");
  return *v;
}

std::optional<std::vector<double>> RecordReader::read(std::size_t count) {
  std::vector<double> values;
  values.reserve(count);
  // The index argument is not needed here because values arrive in order.
  const auto take = [&](std::size_t, std::string_view token, long line) {
    values.push_back(to_real(token, line));
  };
  if (!read_record(count, take)) return std::nullopt;
  return values;
}

std::optional<std::vector<std::int64_t>> RecordReader::read_ints(std::size_t count) {
  std::vector<std::int64_t> values;
  values.reserve(count);
  const auto take = [&](std::size_t, std::string_view token, long line) {
    values.push_back(to_integer(token, line));
  };
  if (!read_record(count, take)) return std::nullopt;
  return values;
}

std::optional<std::vector<Value>> RecordReader::read_fields(std::span<const Field> fields) {
  std::vector<Value> values;
  values.reserve(fields.size());
  // Token k is converted according to fields[k], so the kinds in the record follow the order of
  // fields.
  const auto take = [&](std::size_t k, std::string_view token, long line) {
    if (fields[k] == Field::integer) {
      values.emplace_back(to_integer(token, line));
    } else {
      values.emplace_back(to_real(token, line));
    }
  };
  if (!read_record(fields.size(), take)) return std::nullopt;
  return values;
}

}  // namespace textfmt
