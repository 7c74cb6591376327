// `.tpo` bathymetry point files and the nearest-point search that turns them into a node
// attribute.
#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace nelto {

struct TpoPoints {
  std::vector<double> x;
  std::vector<double> y;
  std::vector<double> z;
};

// A .tpo file that cannot be read; `line` is the 1-based line of the fault (0 for the
// file as a whole).
class TpoError : public std::runtime_error {
 public:
  TpoError(int line, const std::string& what) : std::runtime_error(what), line(line) {}
  int line;
};

// Reads a .tpo file: a count line, then that many lines of X Y Z (fixed columns F9.5 F9.5
// F9.1, read as numbers separated by blanks, or by their columns where a value fills its
// field and touches the one before). Blank lines are skipped, CR-LF ends accepted.
TpoPoints read_tpo(const std::filesystem::path& file);

// A 2-d tree over a set of points. The nearest point of a query is the one at the least
// Euclidean distance in (x, y); among points at the same distance the one that comes
// first in the file wins, so the answer is the same as that of a scan.
class NearestPoint {
 public:
  NearestPoint(const std::vector<double>& x, const std::vector<double>& y);
  std::size_t nearest(double qx, double qy) const;

 private:
  void build(std::size_t lo, std::size_t hi, int axis);
  void search(std::size_t lo, std::size_t hi, int axis, double qx, double qy,
              std::size_t& best, double& best_d2) const;
  double coord(std::size_t p, int axis) const { return axis == 0 ? x_[p] : y_[p]; }

  const std::vector<double>& x_;
  const std::vector<double>& y_;
  std::vector<std::size_t> order_;  // the tree, implicit: the median of a range is its root
};

}  // namespace nelto
