// Cross-section surveys: the file reader (headers of 2 or 6 tokens, points over several
// lines, CR-LF, refusals naming file, line and section), the line geometry of parallel and
// radial sections, and the levels and beds the nodes of a straight reach and of a bend take.
#include "survey_interpolation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "console.h"
#include "flow2d_state.h"
#include "flow2d_test_support.h"

namespace {

using namespace flow2d;
using flow2d_test::ScratchFolder;
using flow2d_test::write_file;

struct Captured {
  std::string out, err;
  bool stopped = false;
};

template <class F>
Captured capture(F f) {
  std::ostringstream out, err;
  std::streambuf* const o = std::cout.rdbuf(out.rdbuf());
  std::streambuf* const e = std::cerr.rdbuf(err.rdbuf());
  Captured c;
  try {
    f();
  } catch (const SolverStop&) {
    c.stopped = true;
  }
  std::cout.rdbuf(o);
  std::cerr.rdbuf(e);
  c.out = out.str();
  c.err = err.str();
  return c;
}

SurveySection section(double x1, double y1, double x2, double y2, std::vector<double> s,
                      std::vector<double> z) {
  SurveySection sec;
  sec.x1 = x1;
  sec.y1 = y1;
  sec.x2 = x2;
  sec.y2 = y2;
  const int n = static_cast<int>(s.size());
  sec.b1 = sec.b2 = 1;
  sec.b3 = sec.b4 = n;
  sec.s = std::move(s);
  sec.z = std::move(z);
  return sec;
}

// Nodes at the given points, all in survey 1, bed `bed`.
void nodes_at(const std::vector<std::pair<double, double>>& points, double bed) {
  reset_state_tables();
  mesh.node_count = static_cast<int>(points.size());
  for (int i = 1; i <= mesh.node_count; ++i) {
    mesh.node_x(i) = points[static_cast<std::size_t>(i - 1)].first;
    mesh.node_y(i) = points[static_cast<std::size_t>(i - 1)].second;
    mesh.bed_elevation(i) = bed;
    mesh.survey_index_of_node(i) = 1;
  }
}

// Two sections 100 m apart across a reach along x (x = 0 and x = 100, 50 m wide).
Survey straight_reach(int type, double rise) {
  Survey s;
  s.type = type;
  s.level = 1.0;
  s.rise = rise;
  s.file = "reach.txt";
  s.sections = {section(0, 0, 0, 50, {0, 25, 50}, {0.0, -2.0, 0.0}),
                section(100, 0, 100, 50, {0, 25, 50}, {-1.0, -3.0, -1.0})};
  return s;
}

TEST(SurveyInterpolation, ParallelSectionsLevelsAndDepths) {
  struct Case {
    const char* name;
    double rise;
    double bed;
    std::vector<double> depth;  // nodes at x = 0, 25, 50, 100
  };
  const std::vector<Case> cases = {
      // "DSX_00" 1000: the level rises by 0.1 over the 100 m, t = x / 100.
      {"rise_1000", 1000.0, 0.5, {0.5, 0.525, 0.55, 0.6}},
      {"rise_0", 0.0, 0.5, {0.5, 0.5, 0.5, 0.5}},
      // Less than 0.05 m of water (the single-precision 0.05) gives a dry node.
      {"shallow", 0.0, 0.96, {0.0, 0.0, 0.0, 0.0}},
      {"just_enough", 0.0, 0.9499, {0.0501, 0.0501, 0.0501, 0.0501}},
  };
  for (const Case& c : cases) {
    nodes_at({{0, 10}, {25, 10}, {50, 25}, {100, 40}}, c.bed);
    surveys = {straight_reach(1, c.rise)};
    const Captured run = capture([] { interpolate_survey_sections(); });
    ASSERT_FALSE(run.stopped) << c.name << run.out << run.err;
    for (int i = 1; i <= 4; ++i) {
      EXPECT_NEAR(mesh.initial_depth(i), c.depth[static_cast<std::size_t>(i - 1)], 1e-12)
          << c.name << " node " << i;
      EXPECT_EQ(mesh.bed_elevation(i), c.bed) << c.name;  // a level survey keeps the bed
    }
  }
}

// A bed survey: nodes on a section take its profile, midway nodes the mean of the two.
TEST(SurveyInterpolation, StraightReachBedFromProfiles) {
  nodes_at({{0, 12.5}, {50, 12.5}, {100, 25}, {50, 50}, {25, 0}}, 0.0);
  surveys = {straight_reach(2, 0.0)};
  const Captured run = capture([] { interpolate_survey_sections(); });
  ASSERT_FALSE(run.stopped) << run.out << run.err;
  EXPECT_NEAR(mesh.bed_elevation(1), -1.0, 1e-12);   // section 1, a quarter across
  EXPECT_NEAR(mesh.bed_elevation(2), -1.5, 1e-12);   // midway: mean of -1 and -2
  EXPECT_NEAR(mesh.bed_elevation(3), -3.0, 1e-12);   // section 2, mid-channel
  EXPECT_NEAR(mesh.bed_elevation(4), -0.5, 1e-12);   // midway, right bank
  EXPECT_NEAR(mesh.bed_elevation(5), -0.25, 1e-12);  // a quarter along, left bank
  EXPECT_NEAR(mesh.initial_depth(2), 2.5, 1e-12);
}

// Radial sections of a bend turning by 60 degrees: a node at angle theta gets t = theta / 60.
TEST(SurveyInterpolation, BendFractionIsTheAngle) {
  const double phi = std::acos(-1.0) / 3.0;
  const std::vector<double> angles = {5.0, 20.0, 30.0, 55.0};
  std::vector<std::pair<double, double>> points;
  for (const double a : angles) {
    const double r = a * std::acos(-1.0) / 180.0;
    points.push_back({20.0 * std::cos(r), 20.0 * std::sin(r)});
  }
  nodes_at(points, 0.0);
  Survey s;
  s.type = 1;
  s.level = 10.0;
  s.rise = 100.0;
  s.file = "bend.txt";
  s.sections = {section(10, 0, 30, 0, {0, 20}, {0, 0}),
                section(10 * std::cos(phi), 10 * std::sin(phi), 30 * std::cos(phi),
                        30 * std::sin(phi), {0, 20}, {0, 0})};
  surveys = {s};
  const LineGeometry g = section_line_geometry(
      {{10, 0, 30, 0},
       {10 * std::cos(phi), 10 * std::sin(phi), 30 * std::cos(phi), 30 * std::sin(phi)}});
  ASSERT_FALSE(g.parallel(0));
  EXPECT_NEAR(g.cross_x[0], 0.0, 1e-9);
  EXPECT_NEAR(g.cross_y[0], 0.0, 1e-9);
  EXPECT_NEAR(g.turn[0], phi, 1e-12);
  // Arc: the turn times the distance from the centre to the mean of the four ends (15, 8.66).
  EXPECT_NEAR(g.arc[1], phi * std::hypot(15.0, 5.0 * std::sqrt(3.0)), 1e-9);
  const Captured run = capture([] { interpolate_survey_sections(); });
  ASSERT_FALSE(run.stopped) << run.out << run.err;
  for (std::size_t k = 0; k < angles.size(); ++k) {
    const double t = (mesh.initial_depth(static_cast<int>(k) + 1) - 10.0) * 100.0 / g.arc[1];
    EXPECT_NEAR(t, angles[k] / 60.0, 1e-9) << angles[k];
  }
}

TEST(SurveyInterpolation, ParallelLineGeometry) {
  // Sections 100 m apart along their common normal, sloping lines.
  const LineGeometry g = section_line_geometry({{0, 0, 30, 40}, {80, -60, 110, -20}});
  EXPECT_TRUE(g.parallel(0));
  EXPECT_EQ(g.turn[0], 0.0);
  EXPECT_EQ(g.arc[0], 0.0);
  EXPECT_NEAR(g.arc[1], 100.0, 1e-12);
}

TEST(SurveyInterpolation, OneSectionStopsWithTheParameterError) {
  nodes_at({{5, 5}, {6, 6}}, 0.0);
  Survey s = straight_reach(1, 0.0);
  s.sections.pop_back();
  surveys = {s};
  const Captured run = capture([] { interpolate_survey_sections(); });
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.err, "\n     NODE NUMBER =     1  IPAT =     0\n FTORYU PARAMETER ERROR \n");
  EXPECT_EQ(run.out, "");
}

// Profile bins: points at 0, 0.4, 0.9, 1.0 and 2.5 form bins at 0 (the lowest of the first
// three), 1.0 and 2.5; a bed survey over a flat pair of such sections shows them.
TEST(SurveyInterpolation, ProfileBins) {
  nodes_at({{50, 0.0}, {50, 0.5}, {50, 1.0}, {50, 2.5}}, 0.0);
  Survey s = straight_reach(2, 0.0);
  for (SurveySection& sec : s.sections) {
    sec.y2 = 2.5;
    sec.s = {0, 0.4, 0.9, 1.0, 2.5};
    sec.z = {-1.0, -3.0, -2.0, -4.0, -5.0};
    sec.b1 = sec.b2 = 1;
    sec.b3 = sec.b4 = 5;
  }
  surveys = {s};
  const Captured run = capture([] { interpolate_survey_sections(); });
  ASSERT_FALSE(run.stopped) << run.out << run.err;
  EXPECT_NEAR(mesh.bed_elevation(1), -3.0, 1e-12);
  EXPECT_NEAR(mesh.bed_elevation(2), -3.5, 1e-12);
  EXPECT_NEAR(mesh.bed_elevation(3), -4.0, 1e-12);
  EXPECT_NEAR(mesh.bed_elevation(4), -5.0, 1e-12);
}

const std::string good_file =
    "Survey title\n"
    "1, 0.0, 0.0, 0.0, 50.0\n"
    "2\t100.0 0.0 100.0 50.0\n"
    "# end of list\n"
    "1.0 3\n"
    "0.0 0.0 25.0\n"
    "-2.0\n"
    "50.0 0.0\n"
    "2.5 3 1 1 3 3\n"
    "0.0 -1.0 25.0 -3.0 50.0 -1.0 99.0\n";

TEST(SurveyInterpolation, ReadsTheFileLfOrCrLf) {
  ScratchFolder dir;
  std::string crlf;
  for (const char c : good_file) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  for (const std::string& text : {good_file, crlf}) {
    write_file(dir / "s.txt", text);
    Survey s;
    const Captured run =
        capture([&] { s = read_survey_file((dir / "s.txt").string(), "s.txt", 2); });
    ASSERT_FALSE(run.stopped) << run.out;
    EXPECT_EQ(run.out, "\n s.txt\nCrosssection :      1.000  k\nCrosssection :      2.500  k\n");
    ASSERT_EQ(s.sections.size(), 2u);
    EXPECT_EQ(s.sections[1].x1, 100.0);
    EXPECT_EQ(s.sections[0].s, (std::vector<double>{0.0, 25.0, 50.0}));
    EXPECT_EQ(s.sections[0].z, (std::vector<double>{0.0, -2.0, 0.0}));
    EXPECT_EQ(s.sections[1].z, (std::vector<double>{-1.0, -3.0, -1.0}));
    EXPECT_EQ(s.sections[0].b4, 3);
  }
}

TEST(SurveyInterpolation, MalformedSurveysAreRefused) {
  struct Case {
    const char* name;
    std::string header2;  // the second section's header
    std::string message;
  };
  const std::vector<Case> cases = {
      {"three_tokens", "2.5 3 1", "LINE 9 SECTION 2 : THE HEADER HOLDS 3 TOKENS (2 OR 6 EXPECTED)"},
      {"one_point", "2.5 1", "LINE 9 SECTION 2 : FEWER THAN 2 POINTS"},
      {"b_outside", "2.5 3 0 1 3 3",
       "LINE 9 SECTION 2 : POINT NUMBERS B1 TO B4 MUST RISE WITHIN 1 TO 3"},
      {"b_decreasing", "2.5 3 1 3 2 3",
       "LINE 9 SECTION 2 : POINT NUMBERS B1 TO B4 MUST RISE WITHIN 1 TO 3"},
      {"too_many_points", "2.5 501", "LINE 9 SECTION 2 : MORE THAN 500 POINTS"},
      {"a_equals_b", "2.5 3 2 2 2 2", "LINE 10 SECTION 2 : ITS OUTER ENDS A AND B COINCIDE"},
  };
  for (const Case& c : cases) {
    ScratchFolder dir;
    std::string text = good_file;
    text.replace(text.find("2.5 3 1 1 3 3"), 13, c.header2);
    write_file(dir / "s.txt", text);
    const Captured run = capture([&] { read_survey_file((dir / "s.txt").string(), "s.txt", 2); });
    EXPECT_TRUE(run.stopped) << c.name;
    EXPECT_NE(run.out.find(" SURVEY FILE s.txt " + c.message + "\n"), std::string::npos)
        << c.name << "\n"
        << run.out;
  }
  // More than 100 sections.
  ScratchFolder dir;
  std::string text = "title\n";
  for (int k = 1; k <= 101; ++k) text += std::to_string(k) + " 0 0 0 50\n";
  write_file(dir / "s.txt", text + "#\n");
  const Captured run = capture([&] { read_survey_file((dir / "s.txt").string(), "s.txt", 1); });
  EXPECT_TRUE(run.stopped);
  EXPECT_NE(run.out.find(" SURVEY FILE s.txt LINE 102 SECTION 101 : MORE THAN 100 SECTIONS"),
            std::string::npos)
      << run.out;
}

}  // namespace
