// The host library's run housekeeping: binding a project file (and removing an earlier
// run's results from it), the state the parts share, and the run-control checks.
//
// The solver opens the file with the CGNS library and binds it here with
// CG_NELTO_INIT_F. Every read goes to base 1 and zone 1 by node name (case_reads.cpp);
// records go through record_series.cpp.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <cgnslib.h>
#include <hdf5.h>
#include <sys/stat.h>

#include "neltolib.h"
#include "neltolib_internal.h"
#include "project_layout.h"

namespace neltolib_internal {

Binding bound;
RecordSeries series;

std::string_view trim_right(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) {
    text.remove_suffix(1);
  }
  return text;
}

// A node name as the caller gives it (trailing blanks of a fixed-length text dropped):
// empty, longer than 32 characters or holding '/' is refused, never cut.
std::optional<std::string> node_name(std::string_view text) {
  const std::string_view name = trim_right(text);
  if (name.empty() || name.size() > layout::max_name || name.find('/') != std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(name);
}

bool go_to(const std::string& path) { return cg_gopath(bound.fid, path.c_str()) == CG_OK; }

// True when the current node has a UserDefinedData_t child of that name.
bool has_user_data(const std::string& name) {
  int n = 0;
  if (cg_nuser_data(&n) != CG_OK) {
    return false;
  }
  for (int i = 1; i <= n; ++i) {
    std::array<char, 33> found{};
    if (cg_user_data_read(i, found.data()) == CG_OK && name == found.data()) {
      return true;
    }
  }
  return false;
}

void unbind() {
  bound = Binding{};
  series = RecordSeries{};
}

}  // namespace neltolib_internal

using namespace neltolib_internal;

namespace {

// --- Removing the results of an earlier run. ---

bool delete_child(const std::string& name) { return cg_delete_node(name.c_str()) == CG_OK; }

bool remove_zone_results(int fid, int base, int zone) {
  int nsols = 0;
  if (cg_nsols(fid, base, zone, &nsols) != CG_OK) {
    return false;
  }
  std::vector<std::string> names;
  for (int s = 1; s <= nsols; ++s) {
    std::array<char, 33> name{};
    GridLocation_t location{};
    if (cg_sol_info(fid, base, zone, s, name.data(), &location) != CG_OK) {
      return false;
    }
    names.emplace_back(name.data());
  }
  std::array<char, 33> iter_name{};
  if (cg_ziter_read(fid, base, zone, iter_name.data()) == CG_OK) {
    names.emplace_back(iter_name.data());
  }
  if (cg_goto(fid, base, "Zone_t", zone, "end") != CG_OK) {
    return false;
  }
  return std::all_of(names.begin(), names.end(), delete_child);
}

// Every FlowSolution_t, ZoneIterativeData and BaseIterativeData goes, and the zones of
// the 3-D grid's base. The base itself cannot be deleted from an open file; it stays
// empty until a solver writes its 3-D grid again, which replaces it.
bool remove_earlier_results(int fid) {
  int nbases = 0;
  if (cg_nbases(fid, &nbases) != CG_OK) {
    return false;
  }
  for (int base = 1; base <= nbases; ++base) {
    std::array<char, 33> base_name{};
    int cell_dim = 0;
    int phys_dim = 0;
    int nzones = 0;
    if (cg_base_read(fid, base, base_name.data(), &cell_dim, &phys_dim) != CG_OK ||
        cg_nzones(fid, base, &nzones) != CG_OK) {
      return false;
    }
    const bool grid3d = base > 1 && std::string_view(base_name.data()) == layout::grid3d_base;
    std::vector<std::string> zones;
    for (int zone = 1; zone <= nzones; ++zone) {
      if (!remove_zone_results(fid, base, zone)) {
        return false;
      }
      std::array<char, 33> zone_name{};
      std::array<cgsize_t, 9> size{};
      if (cg_zone_read(fid, base, zone, zone_name.data(), size.data()) != CG_OK) {
        return false;
      }
      zones.emplace_back(zone_name.data());
    }
    std::array<char, 33> iter_name{};
    int nsteps = 0;
    const bool has_iter = cg_biter_read(fid, base, iter_name.data(), &nsteps) == CG_OK;
    if (cg_goto(fid, base, "end") != CG_OK) {
      return false;
    }
    if (has_iter && !delete_child(iter_name.data())) {
      return false;
    }
    if (grid3d && !std::all_of(zones.begin(), zones.end(), delete_child)) {
      return false;
    }
  }
  return true;
}

// The path the file was opened with, from the HDF5 file behind the CGNS file id.
std::optional<std::string> opened_path(int fid) {
  double root = 0.0;
  if (cg_root_id(fid, &root) != CG_OK) {
    return std::nullopt;
  }
  hid_t hid = 0;
  static_assert(sizeof(hid) == sizeof(root));
  std::memcpy(&hid, &root, sizeof(hid));
  const ssize_t length = H5Fget_name(hid, nullptr, 0);
  if (length <= 0) {
    return std::nullopt;
  }
  std::string path(static_cast<std::size_t>(length) + 1, '\0');
  if (H5Fget_name(hid, path.data(), path.size()) != length) {
    return std::nullopt;
  }
  path.resize(static_cast<std::size_t>(length));
  return path;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Binding and options.

void CG_NELTO_INIT_F(int fid, int& ier) {
  unbind();
  ier = failed;
  int nbases = 0;
  std::array<char, 33> base_name{};
  int cell_dim = 0;
  int phys_dim = 0;
  int nzones = 0;
  if (cg_nbases(fid, &nbases) != CG_OK || nbases < 1 ||
      cg_base_read(fid, 1, base_name.data(), &cell_dim, &phys_dim) != CG_OK || cell_dim != 2 ||
      cg_nzones(fid, 1, &nzones) != CG_OK || nzones < 1) {
    return;
  }
  std::array<char, 33> zone_name{};
  std::array<cgsize_t, 9> size{};
  ZoneType_t zone_type{};
  int index_dim = 0;
  if (cg_zone_read(fid, 1, 1, zone_name.data(), size.data()) != CG_OK ||
      cg_zone_type(fid, 1, 1, &zone_type) != CG_OK ||
      cg_index_dim(fid, 1, 1, &index_dim) != CG_OK) {
    return;
  }
  const auto path = opened_path(fid);
  if (!path || !remove_earlier_results(fid)) {
    return;
  }
  bound.structured = zone_type == CGNS_ENUMV(Structured);
  if (bound.structured) {
    if (index_dim != 2) {
      return;
    }
    bound.ni = static_cast<int>(size[0]);
    bound.nj = static_cast<int>(size[1]);
    bound.nodes = static_cast<long>(size[0]) * size[1];
    bound.cells = static_cast<long>(size[2]) * size[3];
  } else {
    bound.nodes = static_cast<long>(size[0]);
    bound.cells = static_cast<long>(size[1]);
  }
  bound.fid = fid;
  bound.path = *path;
  bound.base = base_name.data();
  bound.zone = zone_name.data();
  series.base_name = bound.base;
  series.zone_name = bound.zone;
  series.nodes = bound.nodes;
  ier = 0;
}

// The only option the solvers set is 1; it changes nothing in this library.
void NELTO_INITOPTION_F(int option, int& ier) { ier = is_bound() && option == 1 ? 0 : failed; }

// ---------------------------------------------------------------------------------------
// Run control.

void NELTO_CHECK_CANCEL_F(int& flag) {
  struct stat status {};
  flag = is_bound() && stat(layout::cancel_path(bound.path).c_str(), &status) == 0 ? 1 : 0;
}

void NELTO_CHECK_LOCK_F(std::string_view path, int& flag) {
  const std::string_view project = trim_right(path);
  if (project.empty()) {
    flag = 2;
    return;
  }
  struct stat status {};
  if (stat(layout::lock_path(project).c_str(), &status) == 0) {
    flag = 1;
  } else {
    flag = errno == ENOENT ? 0 : 2;
  }
}
