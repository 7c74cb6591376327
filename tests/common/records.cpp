/*
 * Reads a project file through the CGNS library. The grid is the first zone of the first base;
 * times and scalars come from that base's BaseIterativeData; record fields come from record_path_,
 * the first zone of the second base when that base has a zone, otherwise the grid zone. A field
 * read looks up its solution node by record number in FlowSolutionPointers, then finds the array
 * by name. The file stays open from construction to destruction.
 */
#include "records.h"

#include <cstdlib>
#include <stdexcept>

#include <cgnslib.h>

namespace testing_support {

namespace {

// index is the 1-based array number under the node last reached with cg_gopath, 0 for none; size
// multiplies the dims, giving 1 for rank 0.
struct ArrayRef {
  int index = 0;
  CGNS_ENUMT(DataType_t) type = CGNS_ENUMV(DataTypeNull);
  std::vector<cgsize_t> dims;
  std::size_t size() const {
    std::size_t n = 1;
    for (const cgsize_t d : dims) n *= static_cast<std::size_t>(d);
    return n;
  }
};

// The array `name` under the node at `path`; index 0 when the node or array is missing.
ArrayRef find_array(int fn, const std::string& path, const std::string& name) {
  ArrayRef ref;
  // cg_gopath sets the library's current node, so read_reals reads right after find_array with no
  // other navigation in between.
  if (cg_gopath(fn, path.c_str()) != CG_OK) return ref;
  int n = 0;
  if (cg_narrays(&n) != CG_OK) return ref;
  for (int a = 1; a <= n; ++a) {
    // 33 bytes hold a 32-character CGNS name plus its terminator.
    char aname[33] = {};
    int rank = 0;
    cgsize_t dims[12] = {};
    if (cg_array_info(a, aname, &ref.type, &rank, dims) != CG_OK) continue;
    if (name == aname) {
      ref.index = a;
      ref.dims.assign(dims, dims + rank);
      return ref;
    }
  }
  return ref;
}

std::vector<double> read_reals(int fn, const std::string& path, const std::string& name) {
  const ArrayRef ref = find_array(fn, path, name);
  if (ref.index == 0) throw std::runtime_error("no array " + path + "/" + name);
  // Read as doubles whatever the stored type is, converted by cg_array_read_as.
  std::vector<double> values(ref.size());
  if (cg_array_read_as(ref.index, CGNS_ENUMV(RealDouble), values.data()) != CG_OK)
    throw std::runtime_error("cannot read " + path + "/" + name + ": " + cg_get_error());
  return values;
}

// Only zone 1 of the base is read; the result is "/base/zone", the form cg_gopath takes.
std::string zone_path(int fn, int base) {
  char bname[33] = {};
  char zname[33] = {};
  int cell_dim = 0;
  int phys_dim = 0;
  cgsize_t size[9] = {};
  if (cg_base_read(fn, base, bname, &cell_dim, &phys_dim) != CG_OK ||
      cg_zone_read(fn, base, 1, zname, size) != CG_OK)
    throw std::runtime_error(std::string("cannot read a zone: ") + cg_get_error());
  return std::string("/") + bname + "/" + zname;
}

}  // namespace

ProjectRecords::ProjectRecords(const std::filesystem::path& project) {
  // A solver may hold the file open: read without HDF5's file lock (set before an open).
  ::setenv("HDF5_USE_FILE_LOCKING", "FALSE", 1);
  if (cg_open(project.c_str(), CG_MODE_READ, &fn_) != CG_OK) {
    fn_ = -1;
    throw std::runtime_error("cannot open " + project.string() + ": " + cg_get_error());
  }
  try {
    int nbases = 0;
    if (cg_nbases(fn_, &nbases) != CG_OK || nbases < 1)
      throw std::runtime_error(project.string() + " has no base");
    grid_path_ = zone_path(fn_, 1);
    // The search for '/' starts at 1 to skip the leading slash: "/B/Z" gives "/B".
    time_base_ = grid_path_.substr(0, grid_path_.find('/', 1));
    record_path_ = grid_path_;
    int nzones = 0;
    if (nbases >= 2 && cg_nzones(fn_, 2, &nzones) == CG_OK && nzones >= 1) {
      record_base_ = 2;
      record_path_ = zone_path(fn_, 2);
    }
  } catch (...) {
    cg_close(fn_);
    throw;
  }
}

ProjectRecords::~ProjectRecords() {
  if (fn_ >= 0) cg_close(fn_);
}

int ProjectRecords::count() const {
  char name[33] = {};
  int steps = 0;
  // A file without BaseIterativeData makes this call fail, which counts as zero records.
  if (cg_biter_read(fn_, 1, name, &steps) != CG_OK) return 0;
  return steps;
}

std::vector<double> ProjectRecords::times() const {
  // The node may not exist before the first record, so nothing is read.
  if (count() == 0) return {};
  return read_reals(fn_, time_base_ + "/BaseIterativeData", "TimeValues");
}

std::vector<double> ProjectRecords::scalar(const std::string& name) const {
  return read_reals(fn_, time_base_ + "/BaseIterativeData", name);
}

std::vector<std::string> ProjectRecords::solution_names() const {
  const std::string path = record_path_ + "/ZoneIterativeData";
  const ArrayRef ref = find_array(fn_, path, "FlowSolutionPointers");
  if (ref.index == 0) return {};
  if (ref.dims.size() != 2) throw std::runtime_error("FlowSolutionPointers is not 2-D");
  // A 2-D character array, one column of dims[0] characters per record: width 32 and 3 records
  // give 96 characters and 3 names.
  std::string text(ref.size(), ' ');
  if (cg_array_read(ref.index, text.data()) != CG_OK)
    throw std::runtime_error(std::string("cannot read FlowSolutionPointers: ") + cg_get_error());
  std::vector<std::string> names;
  const auto width = static_cast<std::size_t>(ref.dims[0]);
  for (std::size_t k = 0; k + width <= text.size(); k += width) {
    std::string name = text.substr(k, width);
    // Trailing blanks and NULs are cut; an all-blank name gives npos, and npos + 1 wraps to 0,
    // leaving an empty name.
    name.erase(name.find_last_not_of(std::string(" \0", 2)) + 1);
    names.push_back(name);
  }
  return names;
}

std::vector<std::string> ProjectRecords::field_names(int record) const {
  const std::vector<std::string> solutions = solution_names();
  // Records are numbered from 1.
  if (record < 1 || static_cast<std::size_t>(record) > solutions.size())
    throw std::runtime_error("no record " + std::to_string(record));
  const std::string path = record_path_ + "/" + solutions[static_cast<std::size_t>(record - 1)];
  if (cg_gopath(fn_, path.c_str()) != CG_OK) throw std::runtime_error("no node " + path);
  int n = 0;
  cg_narrays(&n);
  std::vector<std::string> names;
  for (int a = 1; a <= n; ++a) {
    char name[33] = {};
    CGNS_ENUMT(DataType_t) type;
    int rank = 0;
    cgsize_t dims[12] = {};
    if (cg_array_info(a, name, &type, &rank, dims) == CG_OK) names.emplace_back(name);
  }
  return names;
}

std::vector<double> ProjectRecords::field(int record, const std::string& name) const {
  const std::vector<std::string> solutions = solution_names();
  if (record < 1 || static_cast<std::size_t>(record) > solutions.size())
    throw std::runtime_error("no record " + std::to_string(record));
  return read_reals(fn_, record_path_ + "/" + solutions[static_cast<std::size_t>(record - 1)],
                    name);
}

std::vector<double> ProjectRecords::attribute(const std::string& name) const {
  // A node attribute hides a cell attribute of the same name.
  for (const char* holder : {"/NodeAttributes", "/CellAttributes"}) {
    if (find_array(fn_, grid_path_ + holder, name).index != 0)
      return read_reals(fn_, grid_path_ + holder, name);
  }
  throw std::runtime_error("no attribute " + name);
}

std::vector<double> ProjectRecords::coordinate(const std::string& name) const {
  // Coordinates are taken from the record zone, not the grid zone.
  return read_reals(fn_, record_path_ + "/GridCoordinates", name);
}

}  // namespace testing_support
