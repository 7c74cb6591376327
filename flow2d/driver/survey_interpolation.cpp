/*
 * Reads cross-section survey files and uses them to give the mesh nodes of each survey a water
 * level, an initial depth and, for type 2 surveys, a bed elevation. read_survey_file parses the
 * section list and each section's station and elevation points, and merge_profile bins those
 * points and places the key points A, C, D and B in plan. interpolate_one_survey builds line
 * geometry for the outer A–B lines and the inner C–D lines of neighbouring sections. It then
 * assigns each of its nodes to an interval between two sections and finds the node's fraction
 * across that interval, from which levels and beds are blended between the two end profiles.
 * Surveys are taken from the shared surveys vector and results are written into the shared mesh;
 * survey.level and survey.rise are read here but not set.
 */
#include "survey_interpolation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>

#include "console.h"
#include "flow2d_state.h"
#include "node_neighbours.h"
#include "text_format.h"

namespace flow2d {

namespace {

// Slope stored for a vertical line, which has no slope; any slope above vertical_limit is taken to
// be this vertical marker.
constexpr double vertical_slope = 9.9e7;
constexpr double vertical_limit = 9000000.0;
// These constants are single-precision values widened to double, so comparisons use the
// float-rounded amounts shown.
constexpr double parallel_slope_gap = static_cast<double>(0.001f);   // 0.0010000000474974513
constexpr double parallel_cosine = static_cast<double>(0.99999f);    // 0.9999899864196777
constexpr double radius_factor = static_cast<double>(1.1f);          // 1.100000023841858
constexpr double bin_start_minimum = static_cast<double>(99999.9f);  // 99999.8984375
constexpr double profile_tolerance = static_cast<double>(0.0001f);   // 9.999999747378752e-05
constexpr double survey_min_depth = static_cast<double>(0.05f);      // 0.05000000074505806
// Intersection coordinates recorded for a parallel pair, which has no intersection.
constexpr double no_cross = 9.9e7;
// Starting best sum for the nearest-interval search; a node whose corner-distance sum is at least
// this for every interval gets no nearest interval.
constexpr double largest_sum = 100000000.0;

struct Point {
  double x = 0.0, y = 0.0;
};
double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Reports a survey error with file, line and section (0 while the section list is read) and does
// not return.
[[noreturn]] void refuse_survey(const std::string& file, long line, int section,
                                const std::string& what) {
  refuse_input({"SURVEY FILE " + file + " LINE " + std::to_string(line) + " SECTION " +
                std::to_string(section) + " : " + what});
}

// Splits on space, tab, CR and LF, and also on commas when comma is set; a run of separators
// yields no empty token, so "1,,2" gives two tokens.
std::vector<std::string> tokens_of(const std::string& line, bool comma) {
  std::vector<std::string> out;
  std::string token;
  for (const char c : line) {
    const bool separator = c == ' ' || c == '\t' || c == '\r' || c == '\n' || (comma && c == ',');
    if (separator) {
      if (!token.empty()) out.push_back(token);
      token.clear();
    } else {
      token += c;
    }
  }
  if (!token.empty()) out.push_back(token);
  return out;
}

// Accepts Fortran D exponents by turning every d or D into e, so "1.5D3" reads as 1500; the whole
// token must be consumed, so "12abc" fails.
bool to_real(const std::string& t, double& v) {
  std::string s = t;
  for (char& c : s) {
    if (c == 'd' || c == 'D') c = 'e';
  }
  std::istringstream in(s);
  in >> v;
  return !in.fail() && in.peek() == std::char_traits<char>::eof();
}

// The whole token must parse and fit in 32 bits; stoll throws when there are no digits or the
// value is beyond long long, and both count as failure.
bool to_int(const std::string& t, int& v) {
  std::size_t used = 0;
  try {
    const long long x = std::stoll(t, &used);
    if (used != t.size() || x < INT32_MIN || x > INT32_MAX) return false;
    v = static_cast<int>(x);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// One section's merged profile and key points in plan.
struct Profile {
  // s holds each bin's starting station and z the lowest elevation in that bin.
  std::vector<double> s, z;  // bins
  // One-based numbers of the bins that hold points b1 to b4.
  int i1 = 0, i2 = 0, i3 = 0, i4 = 0;
  // Plan positions of those bins: a for b1, c for b2, d for b3, b for b4.
  Point a, b, c, d;
  // Stations measured from A, with their elevations, for bins i1 through i4 only.
  std::vector<double> w, wz;  // profile from A
  // Widths of the left part A to C, the middle part C to D and the right part D to B along the
  // profile.
  double wl = 0.0, wm = 0.0, wr = 0.0;
};

// A point less than 1.0 beyond the first station of the current bin joins that bin, which keeps
// the first station and the lowest elevation; for example, stations 0, 0.4, 1.2, 1.9, 2.5 give
// bins at 0, 1.2 and 2.5. A station lower than its bin's start also joins that bin, so bins start
// at least 1.0 apart.
Profile merge_profile(const SurveySection& sec) {
  Profile p;
  const int n = static_cast<int>(sec.s.size());
  double first = 0.0;
  for (int k = 1; k <= n; ++k) {
    const double s = sec.s[static_cast<std::size_t>(k - 1)];
    if (k == 1 || s >= first + 1.0) {
      p.s.push_back(s);
      // A new bin starts at bin_start_minimum, so the min below keeps any lower surveyed
      // elevation.
      p.z.push_back(bin_start_minimum);
      first = s;
    }
    p.z.back() = std::min(p.z.back(), sec.z[static_cast<std::size_t>(k - 1)]);
    const int bin = static_cast<int>(p.s.size());
    if (k == sec.b1) p.i1 = bin;
    if (k == sec.b2) p.i2 = bin;
    if (k == sec.b3) p.i3 = bin;
    if (k == sec.b4) p.i4 = bin;
  }
  // A section along an axis keeps its points exactly on its line: cos(pi/2) and sin(pi) are
  // not exactly 0 in floating point, and a vertical line a hair off would meet its parallel
  // neighbour.
  const double theta = edge_angle(sec.y2 - sec.y1, sec.x2 - sec.x1);
  const double cos_theta = sec.x2 == sec.x1 ? 0.0 : std::cos(theta);
  const double sin_theta = sec.y2 == sec.y1 ? 0.0 : std::sin(theta);
  // Plan position of a bin: its station measured from end 1 of the section along the section's
  // direction.
  const auto at = [&](int bin) {
    const double s = p.s[static_cast<std::size_t>(bin - 1)];
    return Point{sec.x1 + s * cos_theta, sec.y1 + s * sin_theta};
  };
  p.a = at(p.i1);
  p.c = at(p.i2);
  p.d = at(p.i3);
  p.b = at(p.i4);
  const double s1 = p.s[static_cast<std::size_t>(p.i1 - 1)];
  for (int k = p.i1; k <= p.i4; ++k) {
    p.w.push_back(p.s[static_cast<std::size_t>(k - 1)] - s1);
    p.wz.push_back(p.z[static_cast<std::size_t>(k - 1)]);
  }
  p.wl = p.s[static_cast<std::size_t>(p.i2 - 1)] - s1;
  p.wm = p.s[static_cast<std::size_t>(p.i3 - 1)] - p.s[static_cast<std::size_t>(p.i2 - 1)];
  p.wr = p.s[static_cast<std::size_t>(p.i4 - 1)] - p.s[static_cast<std::size_t>(p.i3 - 1)];
  return p;
}

// Side of P from the line A -> B of the given slope.
double side_value(Point p, Point a, Point b, double slope) {
  // For a vertical line the side is the x offset; otherwise it is P's height above the line at P's
  // x. For example, slope 2 through A(0,0) puts P(1,3) at +1.
  if (b.x == a.x) return p.x - a.x;
  return p.y - (slope * (p.x - a.x) + a.y);
}

// True when the direction A to B falls outside [-half_pi, half_pi); two sections whose A to B run
// opposite ways give opposite side signs, which the caller corrects.
bool points_back(Point a, Point b) {
  const double angle = edge_angle(b.y - a.y, b.x - a.x);
  return !(angle >= -half_pi && angle < half_pi);
}

// Angle about the intersection (intersecting pair) or distance from line m (parallel pair).
double line_coordinate(const LineGeometry& g, const std::vector<SectionLine>& lines, int m,
                       Point p) {
  // Pair m joins line m (index m-1) to line m+1.
  const int pair = m - 1;
  const std::size_t mi = static_cast<std::size_t>(m - 1);
  // For an intersecting pair the coordinate is the angle at the intersection between the ray to
  // line m's start and the ray to P; a zero-length ray gives cosine 0 and so an angle of pi/2.
  if (!g.parallel(pair)) {
    const Point i{g.cross_x[static_cast<std::size_t>(pair)],
                  g.cross_y[static_cast<std::size_t>(pair)]};
    const double gx = lines[mi].x1 - i.x;
    const double gy = lines[mi].y1 - i.y;
    const double vx = p.x - i.x;
    const double vy = p.y - i.y;
    const double denominator = std::hypot(gx, gy) * std::hypot(vx, vy);
    double c = denominator == 0.0 ? 0.0 : (gx * vx + gy * vy) / denominator;
    // Rounding can push the cosine just past ±1, where acos would return NaN.
    c = std::clamp(c, -1.0, 1.0);
    return std::acos(c);
  }
  const double a = g.slope[mi];
  // A horizontal line uses the y offset from its midpoint and a vertical line the x offset; any
  // other line uses the perpendicular distance from y = a x + intercept.
  if (a == 0.0) return std::abs(p.y - g.mid_y[mi]);
  if (a > vertical_limit) return std::abs(p.x - g.mid_x[mi]);
  return std::abs(a * p.x + g.intercept[mi] - p.y) / std::sqrt(a * a + 1.0);
}

double interval_fraction(const LineGeometry& g, const std::vector<SectionLine>& lines, int m,
                         Point p) {
  const double coordinate = line_coordinate(g, lines, m, p);
  const std::size_t pair = static_cast<std::size_t>(m - 1);
  // Dividing by the pair's span makes the fraction 0 on line m and about 1 on line m+1. The span
  // is the midpoint distance for a parallel pair and the turn angle otherwise; a turn of 0.2 rad
  // and a node at 0.05 rad give 0.25.
  return g.parallel(static_cast<int>(pair)) ? coordinate / g.arc[pair + 1]
                                            : coordinate / g.turn[pair];
}

// A point of the section through P between the ends e0 (section m) and e1 (section m + 1).
Point section_point(const LineGeometry& g, int m, Point e0, Point e1, double t, Point p) {
  const std::size_t pair = static_cast<std::size_t>(m - 1);
  const double f = std::abs(t);
  // A parallel pair interpolates straight between the two ends. An intersecting pair puts the
  // point on the ray from the intersection through P, at a radius interpolated between the ends'
  // radii; radii 100 and 120 at f = 0.25 give 105.
  if (g.parallel(static_cast<int>(pair))) {
    return {e0.x + f * (e1.x - e0.x), e0.y + f * (e1.y - e0.y)};
  }
  const Point i{g.cross_x[pair], g.cross_y[pair]};
  const double angle = edge_angle(p.y - i.y, p.x - i.x);
  const double r0 = distance(e0, i);
  const double r = r0 + f * (distance(e1, i) - r0);
  return {i.x + r * std::cos(angle), i.y + r * std::sin(angle)};
}

// Interpolates elevation linearly at station sigma from A; the tolerance lets a sigma on a bin
// boundary match, and when two segments match the later one is used. Outside the profile the
// nearer end's elevation is returned.
double profile_elevation(const Profile& pr, double sigma) {
  const std::size_t r_count = pr.w.size();
  double z = 0.0;
  bool found = false;
  for (std::size_t r = 0; r + 1 < r_count; ++r) {
    if (pr.w[r] <= sigma + profile_tolerance && sigma - profile_tolerance <= pr.w[r + 1]) {
      z = pr.wz[r] + (sigma - pr.w[r]) * (pr.wz[r + 1] - pr.wz[r]) / (pr.w[r + 1] - pr.w[r]);
      found = true;
    }
  }
  if (found) return z;
  // Beyond the profile: the nearer end.
  return sigma <= pr.w.front() ? pr.wz.front() : pr.wz.back();
}

// Maps the node's distance q from A on the cross line to a station on this profile, part by part:
// A to C scales onto wl, the last dbd before B onto wr, and the rest onto wm. For example, wl 10,
// wm 30, dac 12, dbd 6, length 50 and q 31 with db 19 give 10 + 30 * 19 / 32 = 27.8125.
double profile_position(const Profile& pr, double q, double dac, double db, double dbd,
                        double length) {
  if (dac > q) return pr.wl * q / dac;
  // Near B: db equal to dbd gives D's station and db of 0 gives B's.
  if (db < dbd) return pr.wl + pr.wm + pr.wr * (dbd - std::min(db, dbd)) / dbd;
  return pr.wl + pr.wm * (q - dac) / (length - dac - dbd);
}

}  // namespace

SurveySection parse_section_header(const std::string& line, const std::string& file, long line_no,
                                   int section) {
  // Header tokens are split on whitespace only, unlike the other survey lines, which also split on
  // commas.
  const std::vector<std::string> t = tokens_of(line, false);
  SurveySection sec;
  int n = 0;
  if (t.size() != 2 && t.size() != 6) {
    refuse_survey(file, line_no, section,
                  "THE HEADER HOLDS " + std::to_string(t.size()) + " TOKENS (2 OR 6 EXPECTED)");
  }
  if (!to_real(t[0], sec.label) || !to_int(t[1], n)) {
    refuse_survey(file, line_no, section, "THE HEADER IS NOT A LABEL AND A POINT COUNT");
  }
  if (n < 2) refuse_survey(file, line_no, section, "FEWER THAN 2 POINTS");
  if (n > max_survey_points) {
    refuse_survey(file, line_no, section,
                  "MORE THAN " + std::to_string(max_survey_points) + " POINTS");
  }
  // With only a label and a count, b1 = b2 = 1 and b3 = b4 = n, so C falls on A, D falls on B, and
  // the whole section is the middle part.
  if (t.size() == 2) {
    sec.b1 = sec.b2 = 1;
    sec.b3 = sec.b4 = n;
  } else if (!to_int(t[2], sec.b1) || !to_int(t[3], sec.b2) || !to_int(t[4], sec.b3) ||
             !to_int(t[5], sec.b4)) {
    refuse_survey(file, line_no, section, "POINT NUMBERS B1 TO B4 ARE NOT INTEGERS");
  }
  if (sec.b1 < 1 || sec.b4 > n || sec.b1 > sec.b2 || sec.b2 > sec.b3 || sec.b3 > sec.b4) {
    refuse_survey(file, line_no, section,
                  "POINT NUMBERS B1 TO B4 MUST RISE WITHIN 1 TO " + std::to_string(n));
  }
  // s and z are sized here so the reader can fill them with the section's points.
  sec.s.resize(static_cast<std::size_t>(n));
  sec.z.resize(static_cast<std::size_t>(n));
  return sec;
}

Survey read_survey_file(const std::string& path, const std::string& shown_name, int type) {
  // Binary mode, with next_line stripping a trailing CR, reads LF and CRLF files alike; a file
  // that cannot be opened is refused as having no title line.
  std::ifstream in(path, std::ios::binary);
  Survey survey;
  survey.type = type;
  survey.file = shown_name;
  console_text("\n " + shown_name + "\n");
  long line_no = 0;
  std::string line;
  const auto next_line = [&]() {
    if (!std::getline(in, line)) return false;
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  };
  // The first line is a title and is not read further.
  if (!next_line()) refuse_survey(shown_name, 1, 0, "NO TITLE LINE");
  while (true) {
    // In the section list, each non-blank line before a line starting with '#' is one section.
    if (!next_line()) {
      refuse_survey(shown_name, line_no + 1, 0, "THE SECTION LIST HAS NO END LINE \"#\"");
    }
    if (!line.empty() && line[0] == '#') break;
    const std::vector<std::string> t = tokens_of(line, true);
    if (t.empty()) continue;
    const int section = static_cast<int>(survey.sections.size()) + 1;
    if (section > max_survey_sections) {
      refuse_survey(shown_name, line_no, section,
                    "MORE THAN " + std::to_string(max_survey_sections) + " SECTIONS");
    }
    // Five numbers are checked; the second to fifth give the section's end points x1, y1, x2, y2.
    double v[5] = {};
    if (t.size() < 5) refuse_survey(shown_name, line_no, section, "FEWER THAN 5 NUMBERS");
    for (int k = 0; k < 5; ++k) {
      if (!to_real(t[static_cast<std::size_t>(k)], v[k])) {
        refuse_survey(shown_name, line_no, section,
                      "\"" + t[static_cast<std::size_t>(k)] + "\" IS NOT A NUMBER");
      }
    }
    SurveySection sec;
    sec.x1 = v[1];
    sec.y1 = v[2];
    sec.x2 = v[3];
    sec.y2 = v[4];
    survey.sections.push_back(sec);
  }
  // After the list come, in list order, each section's header and then its 2n numbers as station
  // and elevation pairs, spread over as many lines as needed.
  for (std::size_t k = 0; k < survey.sections.size(); ++k) {
    const int section = static_cast<int>(k) + 1;
    if (!next_line()) refuse_survey(shown_name, line_no + 1, section, "NO HEADER LINE");
    SurveySection header = parse_section_header(line, shown_name, line_no, section);
    SurveySection& sec = survey.sections[k];
    sec.label = header.label;
    sec.b1 = header.b1;
    sec.b2 = header.b2;
    sec.b3 = header.b3;
    sec.b4 = header.b4;
    sec.s = std::move(header.s);
    sec.z = std::move(header.z);
    const std::size_t wanted = 2 * sec.s.size();
    std::vector<double> values;
    while (values.size() < wanted) {
      if (!next_line()) {
        refuse_survey(shown_name, line_no + 1, section, "THE FILE ENDS INSIDE THE POINTS");
      }
      for (const std::string& token : tokens_of(line, true)) {
        if (values.size() == wanted) break;  // the rest of the line is not read
        double x = 0.0;
        if (!to_real(token, x)) {
          refuse_survey(shown_name, line_no, section, "\"" + token + "\" IS NOT A NUMBER");
        }
        values.push_back(x);
      }
    }
    for (std::size_t p = 0; p < sec.s.size(); ++p) {
      sec.s[p] = values[2 * p];
      sec.z[p] = values[2 * p + 1];
    }
    // The section is binned here only to check A against B; interpolation bins it again.
    const Profile check = merge_profile(sec);
    if (check.a.x == check.b.x && check.a.y == check.b.y) {
      refuse_survey(shown_name, line_no, section, "ITS OUTER ENDS A AND B COINCIDE");
    }
    console_format("('Crosssection : ',F10.3,'  k')", {sec.label});
  }
  return survey;
}

LineGeometry section_line_geometry(const std::vector<SectionLine>& lines) {
  LineGeometry g;
  const std::size_t n = lines.size();
  for (const SectionLine& l : lines) {
    g.mid_x.push_back((l.x1 + l.x2) / 2.0);
    g.mid_y.push_back((l.y1 + l.y2) / 2.0);
    if (l.x2 == l.x1) {
      g.slope.push_back(vertical_slope);
      g.intercept.push_back(l.x1);
    } else {
      const double a = (l.y2 - l.y1) / (l.x2 - l.x1);
      g.slope.push_back(a);
      g.intercept.push_back(l.y1 - l.x1 * a);
    }
  }
  g.arc.assign(n, 0.0);
  for (std::size_t m = 0; m + 1 < n; ++m) {
    const double am = g.slope[m], an = g.slope[m + 1];
    const double bm = g.intercept[m], bn = g.intercept[m + 1];
    bool parallel = std::abs(am - an) < parallel_slope_gap;
    Point i;
    double cosine = 0.0;
    if (!parallel) {
      // Two vertical lines share vertical_slope and so count as parallel; when only one is
      // vertical, it fixes x and the other line gives y.
      if (am > vertical_limit) {
        i = {lines[m].x1, an * lines[m].x1 + bn};
      } else if (an > vertical_limit) {
        i = {lines[m + 1].x1, am * lines[m + 1].x1 + bm};
      } else {
        // For example, y = x and y = -x + 10 meet at x = 10 / 2 = 5, y = 10 / 2 = 5.
        i = {(bn - bm) / (am - an), (am * bn - an * bm) / (am - an)};
      }
      const double gx = lines[m].x1 - i.x, gy = lines[m].y1 - i.y;
      const double hx = lines[m + 1].x1 - i.x, hy = lines[m + 1].y1 - i.y;
      cosine = (gx * hx + gy * hy) / (std::hypot(gx, gy) * std::hypot(hx, hy));
      if (std::abs(cosine) >= parallel_cosine) parallel = true;
    }
    if (parallel) {
      g.cross_x.push_back(no_cross);
      g.cross_y.push_back(no_cross);
      g.turn.push_back(0.0);
      g.arc[m + 1] = std::hypot(g.mid_x[m + 1] - g.mid_x[m], g.mid_y[m + 1] - g.mid_y[m]);
    } else {
      const double phi = std::acos(cosine);
      const double cx = (lines[m].x1 + lines[m].x2 + lines[m + 1].x1 + lines[m + 1].x2) / 4.0;
      const double cy = (lines[m].y1 + lines[m].y2 + lines[m + 1].y1 + lines[m + 1].y2) / 4.0;
      g.cross_x.push_back(i.x);
      g.cross_y.push_back(i.y);
      g.turn.push_back(phi);
      g.arc[m + 1] = phi * std::hypot(cx - i.x, cy - i.y);
    }
  }
  return g;
}

namespace {

// The bed of the nodes of a bed survey, interval by interval.
void locate_nodes_between_sections(const std::vector<Profile>& profiles, const LineGeometry& outer,
                                   const LineGeometry& inner,
                                   const std::vector<std::vector<int>>& interval_nodes,
                                   const std::vector<double>& t_of,
                                   const std::vector<double>& ti_of) {
  // Interval m lies between sections m and m+1, which are profiles m0 and m0 + 1.
  for (std::size_t m0 = 0; m0 < interval_nodes.size(); ++m0) {
    const int m = static_cast<int>(m0) + 1;
    const Profile& p0 = profiles[m0];
    const Profile& p1 = profiles[m0 + 1];
    for (const int node : interval_nodes[m0]) {
      const Point p{mesh.node_x(node), mesh.node_y(node)};
      const double t = t_of[static_cast<std::size_t>(node)];
      const double ti = ti_of[static_cast<std::size_t>(node)];
      // The cross line through the node runs from A to B, with C and D on it, each interpolated
      // between the two sections: the outer ends use the outer geometry with t, and the inner
      // points use the inner geometry with ti.
      const Point a = section_point(outer, m, p0.a, p1.a, t, p);
      const Point b = section_point(outer, m, p0.b, p1.b, t, p);
      const Point c = section_point(inner, m, p0.c, p1.c, ti, p);
      const Point d = section_point(inner, m, p0.d, p1.d, ti, p);
      const double length = distance(a, b);
      const double da = distance(p, a);
      double db = distance(p, b);
      const double dac = distance(a, c);
      const double dbd = distance(b, d);
      // Beyond B's side (da above length), db becomes 0 so the node takes B's station; beyond A's
      // side, q becomes 0 and db the full length, so the node takes A's station.
      double q = std::min(da, length);
      if (length < da) db = 0.0;
      if (length < db) {
        q = 0.0;
        db = length;
      }
      // Each end profile maps the same cross-line position to its own station, and the two
      // elevations are blended by the fraction t.
      const double z0 = profile_elevation(p0, profile_position(p0, q, dac, db, dbd, length));
      const double z1 = profile_elevation(p1, profile_position(p1, q, dac, db, dbd, length));
      mesh.bed_elevation(node) = z0 + std::abs(t) * (z1 - z0);
    }
  }
}

void interpolate_one_survey(int number, const Survey& survey) {
  const int n_sections = static_cast<int>(survey.sections.size());
  std::vector<int> nodes;
  // Nodes are numbered from 1, and only those tagged with this survey's number are handled.
  for (int i = 1; i <= mesh.node_count; ++i) {
    if (mesh.survey_index_of_node(i) == number) nodes.push_back(i);
  }
  std::vector<Profile> profiles;
  std::vector<SectionLine> outer_lines, inner_lines;
  for (const SurveySection& sec : survey.sections) {
    profiles.push_back(merge_profile(sec));
    const Profile& p = profiles.back();
    outer_lines.push_back({p.a.x, p.a.y, p.b.x, p.b.y});
    inner_lines.push_back({p.c.x, p.c.y, p.d.x, p.d.y});
  }
  const int intervals = n_sections - 1;
  // The search radius of an interval is 1.1 times the perimeter of quadrilateral A0 B0 B1 A1; a
  // 100 by 100 square gives 440, while its centre's corner-distance sum is about 283.
  std::vector<double> radius(static_cast<std::size_t>(std::max(intervals, 0)));
  for (int m = 0; m < intervals; ++m) {
    const Profile& p0 = profiles[static_cast<std::size_t>(m)];
    const Profile& p1 = profiles[static_cast<std::size_t>(m) + 1];
    radius[static_cast<std::size_t>(m)] =
        radius_factor *
        (distance(p0.a, p0.b) + distance(p0.b, p1.b) + distance(p1.b, p1.a) + distance(p1.a, p0.a));
  }
  const LineGeometry outer = section_line_geometry(outer_lines);
  const LineGeometry inner = section_line_geometry(inner_lines);

  // Interval of each node.
  std::vector<int> interval_of(static_cast<std::size_t>(mesh.node_count) + 1, 0);
  // A node goes to an interval when its corner-distance sum is under the radius and it lies
  // between the two outer lines, with side values of opposite sign or zero. The last such interval
  // wins; when there is none, the interval with the smallest sum is used.
  for (const int node : nodes) {
    const Point p{mesh.node_x(node), mesh.node_y(node)};
    int chosen = 0;
    double best = largest_sum;
    int nearest = 0;
    for (int m = 1; m <= intervals; ++m) {
      const Profile& p0 = profiles[static_cast<std::size_t>(m - 1)];
      const Profile& p1 = profiles[static_cast<std::size_t>(m)];
      const double sum =
          distance(p, p0.a) + distance(p, p0.b) + distance(p, p1.b) + distance(p, p1.a);
      if (sum < best) {
        best = sum;
        nearest = m;
      }
      if (!(sum < radius[static_cast<std::size_t>(m - 1)])) continue;
      const double d0 = side_value(p, p0.a, p0.b, outer.slope[static_cast<std::size_t>(m - 1)]);
      double d1 = side_value(p, p1.a, p1.b, outer.slope[static_cast<std::size_t>(m)]);
      // Flipping d1 when the two sections run opposite ways makes "between the lines" mean
      // opposite signs for both orientations.
      if (points_back(p0.a, p0.b) != points_back(p1.a, p1.b)) d1 = -d1;
      if (d0 * d1 <= 0.0) chosen = m;
    }
    // With a single section there are no intervals, so chosen and nearest stay 0 and the run stops
    // below.
    interval_of[static_cast<std::size_t>(node)] = chosen != 0 ? chosen : nearest;
  }
  std::vector<std::vector<int>> interval_nodes(static_cast<std::size_t>(std::max(intervals, 0)));
  for (const int node : nodes) {
    const int m = interval_of[static_cast<std::size_t>(node)];
    // A node left without an interval prints its number and interval and stops the run.
    if (m < 1 || m > intervals) {
      std::cerr << textfmt::format("(/5X,'NODE NUMBER = ',I5,'  IPAT = ',I5)",
                                   {std::int64_t{node}, std::int64_t{m}})
                << " FTORYU PARAMETER ERROR \n"
                << std::flush;
      stop_run();
    }
    interval_nodes[static_cast<std::size_t>(m - 1)].push_back(node);
  }

  // Fractions in the interval and water levels.
  std::vector<double> wl(static_cast<std::size_t>(n_sections), survey.level);
  // The water level starts at survey.level on the first section and rises by each interval's outer
  // arc divided by survey.rise; a rise of 1000 over an arc of 250 adds 0.25. A rise of 0 keeps
  // every section at survey.level.
  for (int k = 2; k <= n_sections; ++k) {
    wl[static_cast<std::size_t>(k - 1)] =
        survey.rise == 0.0 ? survey.level
                           : wl[static_cast<std::size_t>(k - 2)] +
                                 outer.arc[static_cast<std::size_t>(k - 1)] / survey.rise;
  }
  std::vector<double> t_of(static_cast<std::size_t>(mesh.node_count) + 1, 0.0);
  std::vector<double> ti_of(static_cast<std::size_t>(mesh.node_count) + 1, 0.0);
  std::vector<double> level_of(static_cast<std::size_t>(mesh.node_count) + 1, 0.0);
  for (int m = 1; m <= intervals; ++m) {
    for (const int node : interval_nodes[static_cast<std::size_t>(m - 1)]) {
      const Point p{mesh.node_x(node), mesh.node_y(node)};
      // t from the outer lines drives both the level and the A and B positions; ti from the inner
      // lines only places C and D.
      const double t = interval_fraction(outer, outer_lines, m, p);
      t_of[static_cast<std::size_t>(node)] = t;
      ti_of[static_cast<std::size_t>(node)] = interval_fraction(inner, inner_lines, m, p);
      const double w0 = wl[static_cast<std::size_t>(m - 1)];
      const double w1 = wl[static_cast<std::size_t>(m)];
      level_of[static_cast<std::size_t>(node)] = w0 + t * (w1 - w0);
    }
  }
  // Only type 2 surveys set the bed; other types keep the bed the mesh already holds and take only
  // the level.
  if (survey.type == 2) {
    locate_nodes_between_sections(profiles, outer, inner, interval_nodes, t_of, ti_of);
  }
  for (const int node : nodes) {
    const double level = level_of[static_cast<std::size_t>(node)];
    const double bed = mesh.bed_elevation(node);
    // Non-finite values from degenerate section geometry are refused here instead of reaching the
    // depth.
    if (!std::isfinite(level) || !std::isfinite(bed)) {
      refuse_input({"SURVEY FILE " + survey.file + " : NODE " + std::to_string(node) +
                    " IN THE INTERVAL AFTER SECTION " +
                    std::to_string(interval_of[static_cast<std::size_t>(node)]) +
                    " GETS NO FINITE LEVEL OR BED (SECTIONS THAT MEET OR COINCIDE)"});
    }
    const double h = level - bed;
    // A depth below survey_min_depth becomes 0, so a node 0.03 under the level starts dry.
    mesh.initial_depth(node) = h >= survey_min_depth ? h : 0.0;
  }
}

}  // namespace

// Surveys are numbered from 1 by their position in surveys, the number that nodes carry in
// survey_index_of_node.
void interpolate_survey_sections() {
  for (std::size_t k = 0; k < surveys.size(); ++k) {
    interpolate_one_survey(static_cast<int>(k) + 1, surveys[k]);
  }
}

}  // namespace flow2d
