// Reading back the result records of a project file (layout: hostlib/LAYOUT.md) with the
// CGNS library itself.
//
// Use:
//   const testing_support::ProjectRecords records(project);   // throws when it does not open
//   ASSERT_EQ(records.count(), 3);
//   EXPECT_DOUBLE_EQ(records.times().back(), 60.0);
//   const std::vector<double> h = records.field(3, "Depth");   // record 3, 1-based
//   const std::vector<double> z = records.attribute("Elevation");
// Records of a solver that writes a 3-D grid are read from that grid (base 2); their
// times from base 1. The file is opened read-only without HDF5's file lock, so it can be
// read while a solver holds it open (between records; see the record-write guard in
// hostlib/LAYOUT.md for reads that may overlap a record). While a solver writes, prefer
// `nelto show` or `nelto show --copy` and read the copy: an open that fails can leave HDF5
// holding a stale picture of the file for later opens in the same process.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

class ProjectRecords {
public:
  explicit ProjectRecords(const std::filesystem::path& project);
  ProjectRecords(const ProjectRecords&) = delete;
  ProjectRecords& operator=(const ProjectRecords&) = delete;
  ~ProjectRecords();

  // NumberOfSteps of base 1 (0 when the file holds no records).
  int count() const;
  // TimeValues of base 1, one per record.
  std::vector<double> times() const;
  // A per-record scalar series of base 1 (one value per record); throws when missing.
  std::vector<double> scalar(const std::string& name) const;
  // Names of the solution nodes in FlowSolutionPointers, blank padding removed.
  std::vector<std::string> solution_names() const;
  // Names of the fields of record `record` (1-based), in file order.
  std::vector<std::string> field_names(int record) const;
  // The field `name` of record `record` (1-based), i fastest; throws when missing.
  std::vector<double> field(int record, const std::string& name) const;
  // A node or cell attribute of the case (NodeAttributes, then CellAttributes of base 1).
  std::vector<double> attribute(const std::string& name) const;
  // Node coordinates of the grid the records are on ("CoordinateX", ...).
  std::vector<double> coordinate(const std::string& name) const;
  // Index of the base that holds the records (1, or 2 for a 3-D grid).
  int record_base() const { return record_base_; }

private:
  int fn_ = -1;
  int record_base_ = 1;
  std::string grid_path_;    // "/Case/Zone1"
  std::string record_path_;  // the zone the records are on
  std::string time_base_;    // "/Case"
};

}  // namespace testing_support
