// The host library's case reads: calculation conditions, grouped conditions, boundary
// conditions and the 2-D grid with its attributes, all from base 1 and zone 1 of the bound
// project file. Every failure gives a non-zero status and leaves the caller's output
// untouched, so a solver that does not test the status keeps the value it had.

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <cgnslib.h>

#include "cgns_array.h"
#include "neltolib.h"
#include "neltolib_internal.h"
#include "project_layout.h"

using namespace neltolib_internal;

namespace {

// Why the last read failed (NELTO_READ_PROBLEM); each public read sets it.
std::string_view read_problem;

constexpr std::string_view missing = "is missing";
constexpr std::string_view wrong_type = "has the wrong type";
constexpr std::string_view wrong_size = "has the wrong size";
constexpr std::string_view too_long = "is longer than the buffer";
constexpr std::string_view unreadable = "cannot be read";

int refuse(std::string_view problem) {
  read_problem = problem;
  return failed;
}

// The status of a read that found nothing to read at all (unbound, bad name, no parent).
int absent() { return refuse(missing); }

// --- Values held as the conditions are: under the node at `parent`. ---

// True when the data of the array `name` under `parent` are what its labels say (type and
// count): a node whose data are wider or longer than labelled would overflow the buffer the
// read sizes from the labels, so such a node is refused as of the wrong type.
bool stored_as_labelled(const std::string& parent, const std::string& name) {
  return cgns_array::stored_as_labelled(bound.fid, parent + "/" + name);
}

// One integer or real value: an array of exactly one element. An integer is read from an
// integer only; a real from a real or, as its exact value, from an integer (a case file may
// give a whole-number real without its decimal point). Any other type is refused.
template <typename T>
int read_scalar_at(const std::string& parent, std::string_view key, T& value) {
  const auto name = node_name(key);
  if (!is_bound() || !name || !go_to(parent)) {
    return absent();
  }
  const auto info = cgns_array::find(*name);
  if (!info) {
    return refuse(missing);
  }
  const bool integer = info->type == CGNS_ENUMV(Integer);
  const bool accepted = std::is_same_v<T, int> ? integer : integer || info->type == CGNS_ENUMV(RealDouble);
  if (!accepted || info->count() != 1 || !stored_as_labelled(parent, *name)) {
    return refuse(wrong_type);
  }
  if (integer) {
    int read = 0;
    if (cg_array_read(info->index, &read) != CG_OK) {
      return refuse(unreadable);
    }
    value = static_cast<T>(read);
    return 0;
  }
  double read = 0.0;
  if (cg_array_read(info->index, &read) != CG_OK) {
    return refuse(unreadable);
  }
  value = static_cast<T>(read);
  return 0;
}

// The text without its trailing blanks must fit the buffer; the rest is blank-filled.
int read_string_at(const std::string& parent, std::string_view key, std::span<char> buffer) {
  const auto name = node_name(key);
  if (!is_bound() || !name || !go_to(parent)) {
    return absent();
  }
  const auto info = cgns_array::find(*name);
  if (!info) {
    return refuse(missing);
  }
  if (info->type != CGNS_ENUMV(Character) || info->count() < 1 ||
      !stored_as_labelled(parent, *name)) {
    return refuse(wrong_type);
  }
  std::string text(static_cast<std::size_t>(info->count()), ' ');
  if (cg_array_read(info->index, text.data()) != CG_OK) {
    return refuse(unreadable);
  }
  const std::string_view value = trim_right(text);
  if (value.size() > buffer.size()) {
    return refuse(too_long);
  }
  std::fill(std::copy(value.begin(), value.end(), buffer.begin()), buffer.end(), ' ');
  return 0;
}

// A functional table: a UserDefinedData_t `item` under `parent` with one RealDouble
// column per name, all of one length.
std::optional<std::string> table_path(const std::string& parent, std::string_view item) {
  const auto name = node_name(item);
  if (!is_bound() || !name || !go_to(parent) || !has_user_data(*name)) {
    return std::nullopt;
  }
  return parent + "/" + *name;
}

std::optional<long> table_rows() {
  int n = 0;
  if (cg_narrays(&n) != CG_OK || n < 1) {
    return std::nullopt;
  }
  long rows = -1;
  for (int i = 1; i <= n; ++i) {
    std::array<char, 33> found{};
    const auto info = cgns_array::at(i, found);
    if (!info || info->type != CGNS_ENUMV(RealDouble) || info->rank != 1) {
      return std::nullopt;
    }
    if (rows >= 0 && info->count() != rows) {
      return std::nullopt;
    }
    rows = info->count();
  }
  return rows;
}

int functional_size_at(const std::string& parent, std::string_view item, int& n) {
  const auto path = table_path(parent, item);
  if (!path || !go_to(*path)) {
    return absent();
  }
  const auto rows = table_rows();
  if (!rows) {
    return refuse(wrong_type);
  }
  n = static_cast<int>(*rows);
  return 0;
}

int functional_column_at(const std::string& parent, std::string_view item, std::string_view column,
                         std::span<double> values) {
  const auto path = table_path(parent, item);
  const auto name = node_name(column);
  if (!path || !name || !go_to(*path)) {
    return absent();
  }
  const auto info = cgns_array::find(*name);
  if (!info) {
    return refuse(missing);
  }
  if (info->type != CGNS_ENUMV(RealDouble) || info->rank != 1 ||
      !stored_as_labelled(*path, *name)) {
    return refuse(wrong_type);
  }
  if (info->count() != static_cast<long>(values.size())) {
    return refuse(wrong_size);
  }
  std::vector<double> read(values.size());
  if (cg_array_read(info->index, read.data()) != CG_OK) {
    return refuse(unreadable);
  }
  std::copy(read.begin(), read.end(), values.begin());
  return 0;
}

// --- Boundary conditions: BC_t `<type>_<kkkk>` under ZoneBC of zone 1. ---

// What the file says of one BC_t of zone 1.
struct Boco {
  int index = 0;
  std::string name;
  PointSetType_t point_set = CGNS_ENUMV(PointSetTypeNull);
  cgsize_t points = 0;
  cgsize_t normal_size = 0;
};

std::optional<Boco> boco_info(int bc) {
  std::array<char, 33> name{};
  BCType_t bctype{};
  Boco info;
  std::array<int, 3> normal_index{};
  DataType_t normal_type{};
  int ndataset = 0;
  if (cg_boco_info(bound.fid, 1, 1, bc, name.data(), &bctype, &info.point_set, &info.points,
                   normal_index.data(), &info.normal_size, &normal_type, &ndataset) != CG_OK) {
    return std::nullopt;
  }
  info.index = bc;
  info.name = name.data();
  return info;
}

// Condition k of a type: the BC_t named `<type>_<kkkk>`.
std::optional<Boco> find_boco(std::string_view type, int k) {
  const auto name = node_name(type);
  int n = 0;
  if (!is_bound() || !name || k < 1 || cg_nbocos(bound.fid, 1, 1, &n) != CG_OK) {
    return std::nullopt;
  }
  const std::string wanted = layout::boundary_name(*name, k);
  for (int bc = 1; bc <= n; ++bc) {
    auto info = boco_info(bc);
    if (info && info->name == wanted) {
      return info;
    }
  }
  return std::nullopt;
}

std::optional<std::string> boco_items_path(std::string_view type, int k) {
  const auto bc = find_boco(type, k);
  if (!bc) {
    return std::nullopt;
  }
  return layout::boundary_items_path(bound.base, bound.zone, bc->name);
}

// The nodes of a boundary condition as 1-based node numbers (i fastest in a structured
// zone, where the file holds {i, j} pairs).
std::optional<std::vector<int>> boco_nodes(std::string_view type, int k) {
  const auto bc = find_boco(type, k);
  if (!bc || bc->point_set != CGNS_ENUMV(PointList) || bc->points < 1) {
    return std::nullopt;
  }
  const cgsize_t npnts = bc->points;
  const cgsize_t normal_size = bc->normal_size;
  const std::size_t per_point = bound.structured ? 2 : 1;
  std::vector<cgsize_t> points(static_cast<std::size_t>(npnts) * per_point);
  // Room for a normal list, should a file carry one (the layout has none).
  std::vector<double> normals(static_cast<std::size_t>(std::max<cgsize_t>(normal_size, 1)) * 3);
  if (cg_boco_read(bound.fid, 1, 1, bc->index, points.data(), normals.data()) != CG_OK) {
    return std::nullopt;
  }
  std::vector<int> nodes(static_cast<std::size_t>(npnts));
  for (std::size_t p = 0; p < nodes.size(); ++p) {
    if (bound.structured) {
      const cgsize_t i = points[2 * p];
      const cgsize_t j = points[2 * p + 1];
      if (i < 1 || i > bound.ni || j < 1 || j > bound.nj) {
        return std::nullopt;
      }
      nodes[p] = static_cast<int>(i + (j - 1) * bound.ni);
    } else {
      if (points[p] < 1 || points[p] > bound.nodes) {
        return std::nullopt;
      }
      nodes[p] = static_cast<int>(points[p]);
    }
  }
  return nodes;
}

// --- Grid attributes: DataArray_t under NodeAttributes / CellAttributes of zone 1. ---

template <typename T>
int read_attribute(const char* holder, std::string_view key, DataType_t type, long expected,
                   std::span<T> values) {
  const auto name = node_name(key);
  const std::string parent = layout::path({bound.base, bound.zone, holder});
  if (!is_bound() || !name || !go_to(parent)) {
    return absent();
  }
  const auto info = cgns_array::find(*name);
  if (!info) {
    return refuse(missing);
  }
  if (info->type != type || !stored_as_labelled(parent, *name)) {
    return refuse(wrong_type);
  }
  if (info->count() != expected || static_cast<long>(values.size()) != expected) {
    return refuse(wrong_size);
  }
  std::vector<T> read(values.size());
  if (cg_array_read(info->index, read.data()) != CG_OK) {
    return refuse(unreadable);
  }
  std::copy(read.begin(), read.end(), values.begin());
  return 0;
}

}  // namespace

std::string_view NELTO_READ_PROBLEM() { return read_problem; }

// ---------------------------------------------------------------------------------------
// Calculation conditions.

void CG_NELTO_READ_INTEGER_F(std::string_view key, int& value, int& ier) {
  settle_open_record();
  read_problem = {};
  ier = is_bound() ? read_scalar_at(layout::conditions_path(bound.base), key, value) : absent();
}

void CG_NELTO_READ_REAL_F(std::string_view key, double& value, int& ier) {
  settle_open_record();
  read_problem = {};
  ier = is_bound() ? read_scalar_at(layout::conditions_path(bound.base), key, value) : absent();
}

void CG_NELTO_READ_STRING_F(std::string_view key, std::span<char> buffer, int& ier) {
  settle_open_record();
  read_problem = {};
  ier = is_bound() ? read_string_at(layout::conditions_path(bound.base), key, buffer) : absent();
}

// ---------------------------------------------------------------------------------------
// Grouped conditions.

void CG_NELTO_READ_COMPLEX_COUNT_F(std::string_view group, int& n, int& ier) {
  settle_open_record();
  ier = absent();
  const auto name = node_name(group);
  if (!is_bound() || !name || !go_to(layout::grouped_path(bound.base, *name))) {
    return;
  }
  int count = 0;
  if (cg_nuser_data(&count) != CG_OK) {
    return;
  }
  n = count;
  read_problem = {};
  ier = 0;
}

namespace {
std::optional<std::string> group_item_parent(std::string_view group, int k) {
  const auto name = node_name(group);
  if (!is_bound() || !name || k < 1) {
    return std::nullopt;
  }
  return layout::group_path(bound.base, *name, k);
}
}  // namespace

void CG_NELTO_READ_COMPLEX_INTEGER_F(std::string_view group, int k, std::string_view item,
                                     int& value, int& ier) {
  settle_open_record();
  read_problem = {};
  const auto parent = group_item_parent(group, k);
  ier = parent ? read_scalar_at(*parent, item, value) : absent();
}

void CG_NELTO_READ_COMPLEX_REAL_F(std::string_view group, int k, std::string_view item,
                                  double& value, int& ier) {
  settle_open_record();
  read_problem = {};
  const auto parent = group_item_parent(group, k);
  ier = parent ? read_scalar_at(*parent, item, value) : absent();
}

void CG_NELTO_READ_COMPLEX_STRING_F(std::string_view group, int k, std::string_view item,
                                    std::span<char> buffer, int& ier) {
  settle_open_record();
  read_problem = {};
  const auto parent = group_item_parent(group, k);
  ier = parent ? read_string_at(*parent, item, buffer) : absent();
}

void CG_NELTO_READ_COMPLEX_FUNCTIONALSIZE_F(std::string_view group, int k, std::string_view item,
                                            int& n, int& ier) {
  settle_open_record();
  read_problem = {};
  const auto parent = group_item_parent(group, k);
  ier = parent ? functional_size_at(*parent, item, n) : absent();
}

void CG_NELTO_READ_COMPLEX_FUNCTIONALWITHNAME_F(std::string_view group, int k,
                                                std::string_view item, std::string_view column,
                                                std::span<double> values, int& ier) {
  settle_open_record();
  read_problem = {};
  const auto parent = group_item_parent(group, k);
  ier = parent ? functional_column_at(*parent, item, column, values) : absent();
}

// ---------------------------------------------------------------------------------------
// Boundary conditions.

// The number of conditions of a type: BC_t `<type>_0001`, `<type>_0002`, ... counted
// from 1 up to the first one missing. A type without conditions, or no file, gives 0.
void CG_NELTO_READ_BC_COUNT_F(std::string_view type, int& n) {
  settle_open_record();
  read_problem = {};
  int count = 0;
  while (find_boco(type, count + 1)) {
    ++count;
  }
  n = count;
}

void CG_NELTO_READ_BC_INDICESSIZE_F(std::string_view type, int k, int& n, int& ier) {
  settle_open_record();
  read_problem = {};
  const auto nodes = boco_nodes(type, k);
  if (!nodes) {
    ier = absent();
    return;
  }
  n = static_cast<int>(nodes->size());
  ier = 0;
}

void CG_NELTO_READ_BC_INDICES_F(std::string_view type, int k, std::span<int> indices, int& ier) {
  settle_open_record();
  read_problem = {};
  const auto nodes = boco_nodes(type, k);
  if (!nodes) {
    ier = absent();
    return;
  }
  if (nodes->size() != indices.size()) {
    ier = refuse(wrong_size);
    return;
  }
  std::copy(nodes->begin(), nodes->end(), indices.begin());
  ier = 0;
}

void CG_NELTO_READ_BC_INTEGER_F(std::string_view type, int k, std::string_view item, int& value,
                                int& ier) {
  settle_open_record();
  read_problem = {};
  const auto parent = boco_items_path(type, k);
  ier = parent ? read_scalar_at(*parent, item, value) : absent();
}

void CG_NELTO_READ_BC_REAL_F(std::string_view type, int k, std::string_view item, double& value,
                             int& ier) {
  settle_open_record();
  read_problem = {};
  const auto parent = boco_items_path(type, k);
  ier = parent ? read_scalar_at(*parent, item, value) : absent();
}

void CG_NELTO_READ_BC_FUNCTIONALSIZE_F(std::string_view type, int k, std::string_view item, int& n,
                                       int& ier) {
  settle_open_record();
  read_problem = {};
  const auto parent = boco_items_path(type, k);
  ier = parent ? functional_size_at(*parent, item, n) : absent();
}

void CG_NELTO_READ_BC_FUNCTIONALWITHNAME_F(std::string_view type, int k, std::string_view item,
                                           std::string_view column, std::span<double> values,
                                           int& ier) {
  settle_open_record();
  read_problem = {};
  const auto parent = boco_items_path(type, k);
  ier = parent ? functional_column_at(*parent, item, column, values) : absent();
}

// ---------------------------------------------------------------------------------------
// Grid.

// Node counts of a structured 2-D grid; a triangle mesh has none.
void CG_NELTO_GOTOGRIDCOORD2D_F(int& ni, int& nj, int& ier) {
  settle_open_record();
  read_problem = {};
  if (!is_bound() || !bound.structured) {
    ier = failed;
    return;
  }
  ni = bound.ni;
  nj = bound.nj;
  ier = 0;
}

void CG_NELTO_GETGRIDCOORD2D_F(std::span<double> x, std::span<double> y, int& ier) {
  settle_open_record();
  read_problem = {};
  ier = failed;
  if (!is_bound() || !bound.structured || static_cast<long>(x.size()) != bound.nodes ||
      static_cast<long>(y.size()) != bound.nodes) {
    return;
  }
  std::array<cgsize_t, 2> first{1, 1};
  std::array<cgsize_t, 2> last{bound.ni, bound.nj};
  std::vector<double> read_x(x.size());
  std::vector<double> read_y(y.size());
  if (cg_coord_read(bound.fid, 1, 1, layout::coordinate_x, CGNS_ENUMV(RealDouble), first.data(),
                    last.data(), read_x.data()) != CG_OK ||
      cg_coord_read(bound.fid, 1, 1, layout::coordinate_y, CGNS_ENUMV(RealDouble), first.data(),
                    last.data(), read_y.data()) != CG_OK) {
    return;
  }
  std::copy(read_x.begin(), read_x.end(), x.begin());
  std::copy(read_y.begin(), read_y.end(), y.begin());
  ier = 0;
}

void CG_NELTO_READ_GRID_REAL_NODE_F(std::string_view name, std::span<double> values, int& ier) {
  settle_open_record();
  read_problem = {};
  ier = read_attribute(layout::node_attributes, name, CGNS_ENUMV(RealDouble), bound.nodes, values);
}

void CG_NELTO_READ_GRID_REAL_CELL_F(std::string_view name, std::span<double> values, int& ier) {
  settle_open_record();
  read_problem = {};
  ier = read_attribute(layout::cell_attributes, name, CGNS_ENUMV(RealDouble), bound.cells, values);
}

void CG_NELTO_READ_GRID_COMPLEX_NODE_F(std::string_view group, std::span<int> values, int& ier) {
  settle_open_record();
  read_problem = {};
  ier = read_attribute(layout::node_attributes, group, CGNS_ENUMV(Integer), bound.nodes, values);
}

void CG_NELTO_READ_GRID_COMPLEX_CELL_F(std::string_view group, std::span<int> values, int& ier) {
  settle_open_record();
  read_problem = {};
  ier = read_attribute(layout::cell_attributes, group, CGNS_ENUMV(Integer), bound.cells, values);
}

// The 3-D grid goes into base "Grid3D" as structured zone "Zone1"; every later record of
// the run is written to that zone. It must come before the first record.
