/*
 * Looks up DataArray_t children of the current CGNS node, by position or by name, and checks
 * whether a node's stored HDF5 data match the type label and dimensions that the low-level CGNS
 * interface reports for it. find walks positions 1 to n through at and stops at the first matching
 * name or the first failed look-up. stored_as_labelled compares the label's class and byte width,
 * and the product of the dimensions, against the type and extent of the group's " data" data set.
 * The path overload resolves a node id, runs that check and then releases the id.
 */
#include "cgns_array.h"

#include <cstring>
#include <string_view>

#include <cgns_io.h>
#include <hdf5.h>

namespace cgns_array {

std::optional<Info> at(int index, std::array<char, 33>& name) {
  Info info;
  // The buffer is cleared first, so a shorter name leaves no bytes of an earlier one.
  name.fill('\0');
  if (cg_array_info(index, name.data(), &info.type, &info.rank, info.dims.data()) != CG_OK)
    return std::nullopt;
  info.index = index;
  return info;
}

std::optional<Info> find(std::string_view name) {
  int n = 0;
  if (cg_narrays(&n) != CG_OK) return std::nullopt;
  for (int i = 1; i <= n; ++i) {
    std::array<char, 33> found{};
    const auto info = at(i, found);
    // A position that cannot be read ends the search with nothing; it is not skipped.
    if (!info) return std::nullopt;
    // The comparison stops at the first NUL; 33 bytes hold a 32-character name and its terminator.
    if (name == found.data()) return info;
  }
  return std::nullopt;
}

namespace {

// The HDF5 class and width in bytes of one value of a labelled data type.
struct Width {
  H5T_class_t kind;
  std::size_t bytes;
};

// Signed and unsigned labels share one width; a label not listed gives nothing, which
// stored_as_labelled treats as a mismatch.
std::optional<Width> width_of(std::string_view label) {
  if (label == "I4" || label == "U4") return Width{H5T_INTEGER, 4};
  if (label == "I8" || label == "U8") return Width{H5T_INTEGER, 8};
  if (label == "R4") return Width{H5T_FLOAT, 4};
  if (label == "R8") return Width{H5T_FLOAT, 8};
  if (label == "C1" || label == "B1") return Width{H5T_INTEGER, 1};
  return std::nullopt;
}

}  // namespace

// The file's nodes are HDF5 groups whose data lie in a data set " data"; the low-level
// node id is the group's HDF5 id, carried in a double's bytes.
bool stored_as_labelled(int cgio, double id) {
  std::array<char, CGIO_MAX_DATATYPE_LENGTH + 1> label{};
  int rank = 0;
  std::array<cgsize_t, CGIO_MAX_DIMENSIONS> dims{};
  if (cgio_get_data_type(cgio, id, label.data()) != CGIO_ERR_NONE) return false;
  const std::string_view type(label.data());
  // A node labelled "MT" holds no data, so there is nothing to mismatch.
  if (type == "MT") return true;
  const auto width = width_of(type);
  if (!width || cgio_get_dimensions(cgio, id, &rank, dims.data()) != CGIO_ERR_NONE || rank < 1 ||
      rank > CGIO_MAX_DIMENSIONS)
    return false;
  long long count = 1;
  for (int d = 0; d < rank; ++d) {
    // Every dimension must be at least 1 and the product must not overflow; dims {3, 4} give a
    // count of 12.
    if (dims[static_cast<std::size_t>(d)] < 1 ||
        __builtin_mul_overflow(count, static_cast<long long>(dims[static_cast<std::size_t>(d)]),
                               &count))
      return false;
  }
  hid_t group = 0;
  static_assert(sizeof group <= sizeof id);
  // The bits of the double are copied as they are, not converted as a number.
  std::memcpy(&group, &id, sizeof group);
  H5E_auto2_t report = nullptr;
  void* report_data = nullptr;
  H5Eget_auto2(H5E_DEFAULT, &report, &report_data);
  // HDF5's automatic error printing is off while probing, so a missing data set fails quietly;
  // every path from here passes the restore below.
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  bool same = false;
  const hid_t data = H5Dopen2(group, " data", H5P_DEFAULT);
  if (data >= 0) {
    const hid_t stored = H5Dget_type(data);
    const hid_t space = H5Dget_space(data);
    // For example, label R4 with dims {10} needs a 4-byte float data set of 10 points; 8-byte
    // floats or 11 points fail.
    same = stored >= 0 && space >= 0 && H5Tget_class(stored) == width->kind &&
           H5Tget_size(stored) == width->bytes &&
           H5Sget_simple_extent_npoints(space) == static_cast<hssize_t>(count);
    if (space >= 0) H5Sclose(space);
    if (stored >= 0) H5Tclose(stored);
    H5Dclose(data);
  }
  H5Eset_auto2(H5E_DEFAULT, report, report_data);
  return same;
}

bool stored_as_labelled(int fn, const std::string& node_path) {
  int cgio = 0;
  double root = 0.0;
  double id = 0.0;
  if (cg_get_cgio(fn, &cgio) != CG_OK || cg_root_id(fn, &root) != CG_OK ||
      cgio_get_node_id(cgio, root, node_path.c_str(), &id) != CGIO_ERR_NONE)
    return false;
  const bool same = stored_as_labelled(cgio, id);
  // The id is released whether the check passed or not.
  cgio_release_id(cgio, id);
  return same;
}

}  // namespace cgns_array
