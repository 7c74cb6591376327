// Writing a case into a project file with the CGNS library (layout in hostlib/LAYOUT.md).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/core.h>

#include <cgnslib.h>

#include "case.h"
#include "output_files.h"
#include "project_layout.h"

namespace nelto {
namespace {

namespace fs = std::filesystem;

// Stops on the first failing CGNS call with the library's message.
void check(int status, std::string_view what) {
  if (status != CG_OK) throw std::runtime_error(fmt::format("CGNS: {}: {}", what, cg_get_error()));
}

void go(int fn, const std::string& path) { check(cg_gopath(fn, path.c_str()), path); }

// Writes the items at `path` (a UserDefinedData_t node): one DataArray_t per scalar or
// string, one UserDefinedData_t of columns per table.
void write_items(int fn, const std::string& path, const std::vector<Item>& items) {
  for (const Item& item : items) {
    go(fn, path);
    const char* name = item.name.c_str();
    if (const int* i = std::get_if<int>(&item.value)) {
      const cgsize_t dim = 1;
      check(cg_array_write(name, Integer, 1, &dim, i), item.name);
    } else if (const double* d = std::get_if<double>(&item.value)) {
      const cgsize_t dim = 1;
      check(cg_array_write(name, RealDouble, 1, &dim, d), item.name);
    } else if (const std::string* s = std::get_if<std::string>(&item.value)) {
      // An empty array is refused: an empty string is stored as one blank.
      const std::string text = s->empty() ? std::string(" ") : *s;
      const cgsize_t dim = static_cast<cgsize_t>(text.size());
      check(cg_array_write(name, Character, 1, &dim, text.data()), item.name);
    } else {
      const Table& t = std::get<Table>(item.value);
      check(cg_user_data_write(name), item.name);
      const std::string table_path = path + "/" + item.name;
      for (std::size_t c = 0; c < t.columns.size(); ++c) {
        go(fn, table_path);
        const cgsize_t dim = static_cast<cgsize_t>(t.values[c].size());
        check(cg_array_write(t.columns[c].c_str(), RealDouble, 1, &dim, t.values[c].data()),
              item.name + "." + t.columns[c]);
      }
    }
  }
}

void write_zone(int fn, int base, const Grid& g, int& zone) {
  if (g.structured) {
    const cgsize_t size[6] = {g.ni, g.nj, g.ni - 1, g.nj - 1, 0, 0};
    check(cg_zone_write(fn, base, layout::zone_name, size, Structured, &zone), layout::zone_name);
  } else {
    const cgsize_t size[3] = {g.node_count(), g.cell_count(), 0};
    check(cg_zone_write(fn, base, layout::zone_name, size, Unstructured, &zone), layout::zone_name);
  }
  int c = 0;
  check(cg_coord_write(fn, base, zone, RealDouble, layout::coordinate_x, g.x.data(), &c),
        layout::coordinate_x);
  check(cg_coord_write(fn, base, zone, RealDouble, layout::coordinate_y, g.y.data(), &c),
        layout::coordinate_y);
  if (!g.structured) {
    int s = 0;
    std::vector<cgsize_t> conn(g.triangles.begin(), g.triangles.end());
    check(cg_section_write(fn, base, zone, layout::triangles, TRI_3, 1, g.cell_count(), 0,
                           conn.data(), &s),
          layout::triangles);
  }
}

// Node or cell attributes as a DiscreteData_t whose arrays carry the zone's index
// dimensions (a one-dimensional size under a structured zone makes the file unopenable).
void write_attributes(int fn, int base, int zone, const Grid& g, const char* name,
                      CGNS_ENUMT(GridLocation_t) location, const std::vector<Attribute>& attrs) {
  if (attrs.empty()) return;
  int d = 0;
  check(cg_discrete_write(fn, base, zone, name, &d), name);
  check(cg_goto(fn, base, "Zone_t", zone, "DiscreteData_t", d, "end"), name);
  check(cg_gridlocation_write(location), name);
  const bool vertex = location == Vertex;
  cgsize_t dims[2];
  int rank = 1;
  if (g.structured) {
    rank = 2;
    dims[0] = vertex ? g.ni : g.ni - 1;
    dims[1] = vertex ? g.nj : g.nj - 1;
  } else {
    dims[0] = vertex ? g.node_count() : g.cell_count();
  }
  for (const Attribute& a : attrs) {
    check(cg_goto(fn, base, "Zone_t", zone, "DiscreteData_t", d, "end"), name);
    if (a.integer)
      check(cg_array_write(a.name.c_str(), Integer, rank, dims, a.ints.data()), a.name);
    else
      check(cg_array_write(a.name.c_str(), RealDouble, rank, dims, a.real.data()), a.name);
  }
}

void write_groups(int fn, const std::vector<GroupKind>& kinds) {
  if (kinds.empty()) return;
  go(fn, layout::path({layout::case_base}));
  check(cg_user_data_write(layout::grouped_conditions), layout::grouped_conditions);
  for (const GroupKind& kind : kinds) {
    go(fn, layout::path({layout::case_base, layout::grouped_conditions}));
    check(cg_user_data_write(kind.name.c_str()), kind.name);
    const std::string kind_path = layout::grouped_path(layout::case_base, kind.name);
    for (std::size_t k = 0; k < kind.groups.size(); ++k) {
      const std::string group = layout::group_name(static_cast<int>(k + 1));
      go(fn, kind_path);
      check(cg_user_data_write(group.c_str()), group);
      write_items(fn, kind_path + "/" + group, kind.groups[k]);
    }
  }
}

void write_boundaries(int fn, int base, int zone, bool structured,
                      const std::vector<Boundary>& bcs) {
  std::vector<std::string> families;
  std::vector<int> counts;
  for (const Boundary& b : bcs) {
    std::size_t f = 0;
    while (f < families.size() && families[f] != b.type) ++f;
    if (f == families.size()) {
      families.push_back(b.type);
      counts.push_back(0);
      int fam = 0;
      check(cg_family_write(fn, base, b.type.c_str(), &fam), b.type);
    }
    const std::string name = layout::boundary_name(b.type, ++counts[f]);
    const cgsize_t npts = static_cast<cgsize_t>(b.nodes.size() / (structured ? 2 : 1));
    std::vector<cgsize_t> pts(b.nodes.begin(), b.nodes.end());
    int bc = 0;
    check(cg_boco_write(fn, base, zone, name.c_str(), BCTypeUserDefined, PointList, npts,
                        pts.data(), &bc),
          name);
    check(cg_boco_gridlocation_write(fn, base, zone, bc, Vertex), name);
    check(cg_goto(fn, base, "Zone_t", zone, "ZoneBC_t", 1, "BC_t", bc, "end"), name);
    check(cg_famname_write(b.type.c_str()), name);
    check(cg_user_data_write(layout::items), name);
    write_items(fn, layout::boundary_items_path(layout::case_base, layout::zone_name, name),
                b.items);
  }
}

void write_case(int fn, const Case& c) {
  int base = 0;
  check(cg_base_write(fn, layout::case_base, 2, 2, &base), layout::case_base);
  go(fn, layout::path({layout::case_base}));
  check(cg_user_data_write(layout::conditions), layout::conditions);
  write_items(fn, layout::conditions_path(layout::case_base), c.conditions);
  write_groups(fn, c.groups);
  int zone = 0;
  write_zone(fn, base, c.grid, zone);
  write_attributes(fn, base, zone, c.grid, layout::node_attributes, Vertex, c.node_attributes);
  write_attributes(fn, base, zone, c.grid, layout::cell_attributes, CellCenter, c.cell_attributes);
  write_boundaries(fn, base, zone, c.grid.structured, c.boundaries);
}

// A close that fails (no room for the last flush) leaves the file open inside the HDF5
// library, whose own clean-up at exit then crashes on it: once the error is reported the
// process ends before that clean-up, as the error stop it is.
void end_before_hdf5_cleanup() {
  std::fflush(nullptr);
  std::_Exit(EXIT_FAILURE);
}

bool close_project(int fn) {
  if (cg_close(fn) == CG_OK) return true;
  std::atexit(end_before_hdf5_cleanup);
  return false;
}

// Why the CGNS library could not create or write the temporary file: the system's own reason
// where writing more to the file it made fails (a full disk, the file-size limit), else the
// library's. The library makes the file anew under its name, so the file is opened by name;
// `fd`, the file first made for that name, stands in when the library made none. The file is
// discarded afterwards.
std::string why_not_written(const fs::path& tmp, int fd, const std::string& library) {
  const int made = ::open(tmp.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  const int probe = made >= 0 ? made : fd;
  std::string why = library;
  struct stat file {};
  if (probe >= 0 && ::fstat(probe, &file) == 0) {
    const std::array<char, 4096> block{};
    off_t at = file.st_size;
    // A write that reaches the limit is cut short first; the one after it fails.
    for (int attempt = 0; attempt < 16; ++attempt) {
      const ssize_t put = ::pwrite(probe, block.data(), block.size(), at);
      if (put < 0) {
        why = std::strerror(errno);
        break;
      }
      at += put;
    }
  }
  if (made >= 0) ::close(made);
  return why;
}

}  // namespace

void write_project(const Case& c, const fs::path& output) {
  // The temporary file sits beside the output so that the rename stays on one file system; its
  // name is taken by a file made fresh (never over a file or through a link), and it is
  // removed when a signal ends nelto. One left by a make that was killed is removed first.
  output_files::clear_stale(output.string());
  const fs::path tmp = output_files::temporary_name(output.string());
  const int fd = output_files::create_fresh(tmp.string(), 0644);
  if (fd < 0)
    throw std::runtime_error(
        fmt::format("cannot create \"{}\": {}", tmp.string(), std::strerror(errno)));
  const auto discard = [&] {
    std::error_code ec;
    fs::remove(tmp, ec);
    output_files::release(tmp.string());
  };
  int fn = 0;
  if (cg_open(tmp.c_str(), CG_MODE_WRITE, &fn) != CG_OK) {
    const std::string why = why_not_written(tmp, fd, cg_get_error());
    ::close(fd);
    discard();
    // The library may hold what it could not write; its clean-up at exit must not run.
    std::atexit(end_before_hdf5_cleanup);
    throw std::runtime_error(fmt::format("cannot create \"{}\": {}", tmp.string(), why));
  }
  try {
    write_case(fn, c);
  } catch (const std::exception& e) {
    // A write that failed for want of room says so, rather than the library's own words.
    const std::string why = why_not_written(tmp, fd, "");
    close_project(fn);
    ::close(fd);
    discard();
    if (why.empty()) throw;
    throw std::runtime_error(fmt::format("cannot write \"{}\": {}", tmp.string(), why));
  }
  if (!close_project(fn)) {
    const std::string why = why_not_written(tmp, fd, cg_get_error());
    ::close(fd);
    discard();
    throw std::runtime_error(fmt::format("cannot write \"{}\": {}", tmp.string(), why));
  }
  ::close(fd);
  // What is at the output's path may have changed since it was looked at.
  if (const std::string reason = output_files::project_refusal(output.string()); !reason.empty()) {
    discard();
    throw std::runtime_error(fmt::format("cannot write \"{}\": {}", output.string(), reason));
  }
  std::error_code ec;
  fs::rename(tmp, output, ec);
  if (ec) {
    discard();
    throw std::runtime_error(
        fmt::format("cannot rename to \"{}\": {}", output.string(), ec.message()));
  }
  output_files::release(tmp.string());
}

}  // namespace nelto
