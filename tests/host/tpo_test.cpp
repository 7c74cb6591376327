// The nearest-point attribute from a .tpo file agrees with a plain scan of every point.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "cgns_read.h"
#include "host_process.h"
#include "tpo.h"

namespace host_test {
namespace {

// The scan: least squared distance, the earlier point on a tie.
std::size_t brute_nearest(const std::vector<double>& x, const std::vector<double>& y,
                          double qx, double qy) {
  std::size_t best = 0;
  double best_d2 = std::numeric_limits<double>::infinity();
  for (std::size_t p = 0; p < x.size(); ++p) {
    const double dx = x[p] - qx;
    const double dy = y[p] - qy;
    const double d2 = dx * dx + dy * dy;
    if (d2 < best_d2) {
      best = p;
      best_d2 = d2;
    }
  }
  return best;
}

struct PointSet {
  const char* name;
  int points;
  bool on_lattice;  // coordinates on a coarse lattice: many duplicates and equal distances
};

void PrintTo(const PointSet& c, std::ostream* os) { *os << c.name; }

class NearestAgainstScan : public ::testing::TestWithParam<PointSet> {};

TEST_P(NearestAgainstScan, SameAnswerForEveryQuery) {
  const PointSet& s = GetParam();
  std::mt19937 gen(12345u + static_cast<unsigned>(s.points));
  std::uniform_real_distribution<double> u(-5.0, 5.0);
  std::uniform_int_distribution<int> lattice(-4, 4);
  std::vector<double> x, y;
  for (int k = 0; k < s.points; ++k) {
    x.push_back(s.on_lattice ? 0.5 * lattice(gen) : u(gen));
    y.push_back(s.on_lattice ? 0.5 * lattice(gen) : u(gen));
  }
  const nelto::NearestPoint index(x, y);
  for (int q = 0; q < 3000; ++q) {
    // Queries inside, outside and (on the lattice) exactly between points.
    const double qx = s.on_lattice ? 0.25 * lattice(gen) * 3 : 1.5 * u(gen);
    const double qy = s.on_lattice ? 0.25 * lattice(gen) : 1.5 * u(gen);
    ASSERT_EQ(index.nearest(qx, qy), brute_nearest(x, y, qx, qy)) << qx << " " << qy;
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, NearestAgainstScan,
                         ::testing::Values(PointSet{"OnePoint", 1, false},
                                           PointSet{"TwoPoints", 2, false},
                                           PointSet{"Random", 777, false},
                                           PointSet{"Lattice", 400, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TpoAttribute, ProjectValuesMatchAScanOfTheFile) {
  TempDir dir;
  std::mt19937 gen(99u);
  std::uniform_real_distribution<double> lon(139.9, 141.1), lat(29.9, 31.1), z(-6000.0, 500.0);
  const int n = 600;
  std::string text = std::to_string(n) + "\r\n";  // CR-LF line ends are read too
  for (int k = 0; k < n; ++k) {
    char line[64];
    std::snprintf(line, sizeof line, "%9.5f%9.5f%9.1f\r\n", lon(gen), lat(gen), z(gen));
    text += line;
    if (k == 10) text += "\r\n";  // a blank line is skipped
  }
  dir.write("bathy.tpo", text);
  dir.write("case.toml",
            "[grid]\ntype = \"structured\"\nni = 31\nnj = 21\n"
            "x = { start = 140.0, step = 0.03 }\ny = { start = 30.0, step = 0.05 }\n"
            "[node_attributes]\nElevation = { tpo = \"bathy.tpo\" }\n");
  const Result r = run({nelto(), "make", "case.toml"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;

  // The oracle reads the file its own way.
  std::vector<double> px, py, pz;
  std::FILE* f = std::fopen((dir / "bathy.tpo").c_str(), "r");
  ASSERT_NE(f, nullptr);
  int count = 0;
  ASSERT_EQ(std::fscanf(f, "%d", &count), 1);
  double a = 0, b = 0, c = 0;
  while (std::fscanf(f, "%lf %lf %lf", &a, &b, &c) == 3) {
    px.push_back(a);
    py.push_back(b);
    pz.push_back(c);
  }
  std::fclose(f);
  ASSERT_EQ(px.size(), static_cast<std::size_t>(n));

  CgnsFile project((dir / "case.cgn").string());
  ASSERT_TRUE(project.ok());
  const auto gx = project.array("/Case/Zone1/GridCoordinates", "CoordinateX").real;
  const auto gy = project.array("/Case/Zone1/GridCoordinates", "CoordinateY").real;
  const auto elev = project.array("/Case/Zone1/NodeAttributes", "Elevation").real;
  ASSERT_EQ(elev.size(), 31u * 21u);
  for (std::size_t k = 0; k < elev.size(); ++k)
    ASSERT_EQ(elev[k], pz[brute_nearest(px, py, gx[k], gy[k])]) << "node " << k + 1;
}

TEST(TpoFile, ReadsNumbersByBlanksOrByColumns) {
  TempDir dir;
  // F9.5 of -12.5 fills its 9 columns and touches the value before it.
  dir.write("a.tpo",
            "  3\n-99.12345 35.00000  -1234.5\n140.00000-12.50000      0.0\r\n"
            "  1.5  -2.25  7\n\n");
  const nelto::TpoPoints p = nelto::read_tpo(dir / "a.tpo");
  EXPECT_EQ(p.x, (std::vector<double>{-99.12345, 140.0, 1.5}));
  EXPECT_EQ(p.y, (std::vector<double>{35.0, -12.5, -2.25}));
  EXPECT_EQ(p.z, (std::vector<double>{-1234.5, 0.0, 7.0}));
}

TEST(TpoFile, RefusesWhatIsNotAPointFile) {
  TempDir dir;
  const std::vector<std::pair<std::string, int>> bad{
      {"", 0},                                        // empty
      {"x\n1 2 3\n", 1},                              // no count
      {"0\n", 1},                                     // no points
      {"2\n1 2 3\n", 2},                              // fewer points than the count
      {"1\n1 2 3\n4 5 6\n", 3},                       // more points than the count
      {"1\n1 2\n", 2},                                // two numbers
      {"1\n1 2 nan\n", 2},                            // not a finite number
      {"1\n140.00000-12.5000x      0.0\n", 2},        // columns that are no numbers
  };
  for (const auto& [text, line] : bad) {
    dir.write("bad.tpo", text);
    try {
      nelto::read_tpo(dir / "bad.tpo");
      ADD_FAILURE() << "accepted: " << text;
    } catch (const nelto::TpoError& e) {
      EXPECT_EQ(e.line, line) << text << ": " << e.what();
    }
  }
  EXPECT_THROW(nelto::read_tpo(dir / "missing.tpo"), nelto::TpoError);
}

}  // namespace
}  // namespace host_test
