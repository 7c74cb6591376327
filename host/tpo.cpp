#include "tpo.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>

#include <fmt/core.h>

namespace nelto {
namespace {

// Splits a line at blanks and tabs (and drops a CR left by a CR-LF end).
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    std::size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

bool to_double(std::string_view w, double& v) {
  auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
  return ec == std::errc() && p == w.data() + w.size() && std::isfinite(v);
}

// A value that fills its whole field (a latitude of -10 or less in F9.5) leaves no blank
// before it: such a line is read by its columns, 1-9, 10-18 and 19-27.
bool fixed_columns(std::string_view line, double v[3]) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
  if (line.size() != 27) return false;
  for (int k = 0; k < 3; ++k) {
    std::string_view field = line.substr(static_cast<std::size_t>(9 * k), 9);
    while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
    if (field.empty() || !to_double(field, v[k])) return false;
  }
  return true;
}

}  // namespace

TpoPoints read_tpo(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw TpoError(0, fmt::format("cannot open \"{}\"", file.string()));

  TpoPoints pts;
  std::string line;
  int lineno = 0;
  long long count = -1;
  while (std::getline(in, line)) {
    ++lineno;
    const auto w = words(line);
    if (w.empty()) continue;
    if (count < 0) {
      auto [p, ec] = std::from_chars(w[0].data(), w[0].data() + w[0].size(), count);
      if (w.size() != 1 || ec != std::errc() || p != w[0].data() + w[0].size() || count < 1)
        throw TpoError(lineno, "the first line must hold the number of points (at least 1)");
      if (count > std::numeric_limits<int>::max())
        throw TpoError(lineno, "too many points");
      continue;
    }
    if (static_cast<long long>(pts.x.size()) == count)
      throw TpoError(lineno, fmt::format("more points than the count {} says", count));
    double v[3];
    if ((w.size() != 3 || !to_double(w[0], v[0]) || !to_double(w[1], v[1]) ||
         !to_double(w[2], v[2])) &&
        !fixed_columns(line, v))
      throw TpoError(lineno, "a point line must hold three numbers X Y Z");
    pts.x.push_back(v[0]);
    pts.y.push_back(v[1]);
    pts.z.push_back(v[2]);
  }
  if (count < 0) throw TpoError(0, "the file is empty");
  if (static_cast<long long>(pts.x.size()) != count)
    throw TpoError(lineno, fmt::format("the count says {} points but the file holds {}", count,
                                       pts.x.size()));
  return pts;
}

NearestPoint::NearestPoint(const std::vector<double>& x, const std::vector<double>& y)
    : x_(x), y_(y), order_(x.size()) {
  for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = i;
  build(0, order_.size(), 0);
}

void NearestPoint::build(std::size_t lo, std::size_t hi, int axis) {
  if (hi - lo <= 1) return;
  const std::size_t mid = lo + (hi - lo) / 2;
  std::nth_element(order_.begin() + static_cast<std::ptrdiff_t>(lo),
                   order_.begin() + static_cast<std::ptrdiff_t>(mid),
                   order_.begin() + static_cast<std::ptrdiff_t>(hi),
                   [&](std::size_t a, std::size_t b) { return coord(a, axis) < coord(b, axis); });
  build(lo, mid, 1 - axis);
  build(mid + 1, hi, 1 - axis);
}

// Points left of the root of a range lie at or below its coordinate on the splitting axis,
// points right of it at or above; the far side can hold the answer only while the squared
// distance to the splitting line does not exceed the best squared distance so far (equal
// counts, for the earlier point of two at the same distance may lie there).
void NearestPoint::search(std::size_t lo, std::size_t hi, int axis, double qx, double qy,
                          std::size_t& best, double& best_d2) const {
  if (lo >= hi) return;
  const std::size_t mid = lo + (hi - lo) / 2;
  const std::size_t p = order_[mid];
  const double dx = x_[p] - qx;
  const double dy = y_[p] - qy;
  const double d2 = dx * dx + dy * dy;
  if (d2 < best_d2 || (d2 == best_d2 && p < best)) {
    best = p;
    best_d2 = d2;
  }
  const double diff = (axis == 0 ? qx : qy) - coord(p, axis);
  const bool left_first = diff < 0.0;
  if (left_first) {
    search(lo, mid, 1 - axis, qx, qy, best, best_d2);
    if (diff * diff <= best_d2) search(mid + 1, hi, 1 - axis, qx, qy, best, best_d2);
  } else {
    search(mid + 1, hi, 1 - axis, qx, qy, best, best_d2);
    if (diff * diff <= best_d2) search(lo, mid, 1 - axis, qx, qy, best, best_d2);
  }
}

std::size_t NearestPoint::nearest(double qx, double qy) const {
  std::size_t best = std::numeric_limits<std::size_t>::max();
  double best_d2 = std::numeric_limits<double>::infinity();
  search(0, order_.size(), 0, qx, qy, best, best_d2);
  return best;
}

}  // namespace nelto
