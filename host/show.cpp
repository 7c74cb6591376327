// nelto show PROJECT.cgn [--record N] [--field NAME] [--csv]
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/core.h>

#include <cgnslib.h>

#include "cgns_array.h"
#include "commands.h"
#include "project_layout.h"

namespace nelto {
namespace {

namespace fs = std::filesystem;

struct ArrayInfo {
  std::string name;
  CGNS_ENUMT(DataType_t) type;
  std::vector<cgsize_t> dims;
  cgsize_t size() const {
    cgsize_t n = 1;
    for (cgsize_t d : dims) n *= d;
    return n;
  }
};

// A project file opened for reading; closed when it goes out of scope.
struct Project {
  int fn = 0;
  explicit Project(const std::string& path) {
    if (cg_open(path.c_str(), CG_MODE_READ, &fn) != CG_OK)
      throw std::runtime_error(fmt::format("cannot open \"{}\": {}", path, cg_get_error()));
  }
  ~Project() { cg_close(fn); }
  Project(const Project&) = delete;
  Project& operator=(const Project&) = delete;
};

void check(int status, std::string_view what) {
  if (status != CG_OK)
    throw std::runtime_error(fmt::format("reading {}: {}", what, cg_get_error()));
}

bool go(int fn, const std::string& path) { return cg_gopath(fn, path.c_str()) == CG_OK; }

// The DataArray_t children of the node at `path` (none when it does not exist).
std::vector<ArrayInfo> arrays_at(int fn, const std::string& path) {
  std::vector<ArrayInfo> out;
  if (!go(fn, path)) return out;
  int n = 0;
  check(cg_narrays(&n), path);
  for (int a = 1; a <= n; ++a) {
    std::array<char, 33> name{};
    const auto info = cgns_array::at(a, name);
    if (!info) check(CG_ERROR, path);
    out.push_back({name.data(), info->type,
                   std::vector<cgsize_t>(info->dims.begin(), info->dims.begin() + info->rank)});
  }
  return out;
}

// The UserDefinedData_t children of the node at `path`.
std::vector<std::string> user_data_at(int fn, const std::string& path) {
  std::vector<std::string> out;
  if (!go(fn, path)) return out;
  int n = 0;
  check(cg_nuser_data(&n), path);
  for (int k = 1; k <= n; ++k) {
    char name[33] = {};
    check(cg_user_data_read(k, name), path);
    out.emplace_back(name);
  }
  return out;
}

int array_index(int fn, const std::string& path, const std::string& name) {
  if (!go(fn, path)) return 0;
  const auto info = cgns_array::find(name);
  return info ? info->index : 0;
}

std::vector<double> read_real(int fn, const std::string& path, const ArrayInfo& info) {
  const int a = array_index(fn, path, info.name);
  if (a == 0) throw std::runtime_error(fmt::format("{}/{} is missing", path, info.name));
  std::vector<double> v(static_cast<std::size_t>(info.size()));
  check(cg_array_read_as(a, RealDouble, v.data()), path + "/" + info.name);
  return v;
}

std::string read_text(int fn, const std::string& path, const ArrayInfo& info) {
  const int a = array_index(fn, path, info.name);
  std::string s(static_cast<std::size_t>(info.size()), ' ');
  check(cg_array_read(a, s.data()), path + "/" + info.name);
  return s;
}

struct Zone {
  std::string base_name, zone_name, path;
  int base = 0, zone = 0, index_dim = 0;
  bool structured = true;
  cgsize_t size[9] = {};
  cgsize_t nodes() const {
    return structured ? (index_dim == 3 ? size[0] * size[1] * size[2] : size[0] * size[1])
                      : size[0];
  }
};

Zone read_zone(int fn, int base) {
  Zone z;
  z.base = base;
  z.zone = 1;
  char bname[33] = {}, zname[33] = {};
  int cell_dim = 0, phys_dim = 0, nzones = 0;
  check(cg_base_read(fn, base, bname, &cell_dim, &phys_dim), "base");
  check(cg_nzones(fn, base, &nzones), "zones");
  if (nzones < 1) throw std::runtime_error(fmt::format("base {} has no zone", bname));
  CGNS_ENUMT(ZoneType_t) type;
  check(cg_zone_type(fn, base, 1, &type), "zone type");
  check(cg_zone_read(fn, base, 1, zname, z.size), "zone");
  check(cg_index_dim(fn, base, 1, &z.index_dim), "zone");
  z.structured = type == Structured;
  z.base_name = bname;
  z.zone_name = zname;
  z.path = layout::path({z.base_name, z.zone_name});
  return z;
}

std::string describe(const Zone& z) {
  if (!z.structured)
    return fmt::format("unstructured, {} nodes, {} triangles", z.size[0], z.size[1]);
  if (z.index_dim == 3)
    return fmt::format("structured, {} x {} x {} nodes", z.size[0], z.size[1], z.size[2]);
  return fmt::format("structured, {} x {} nodes, {} x {} cells", z.size[0], z.size[1], z.size[2],
                     z.size[3]);
}

// A real always shows a decimal point or an exponent, so that it reads as a real.
std::string format_real(double v) {
  std::string s = fmt::format("{}", v);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

std::string format_value(int fn, const std::string& path, const ArrayInfo& a) {
  if (a.type == Character) return fmt::format("\"{}\"", read_text(fn, path, a));
  const std::vector<double> v = read_real(fn, path, a);
  const bool real = a.type == RealDouble || a.type == RealSingle;
  std::string s;
  for (std::size_t k = 0; k < v.size(); ++k)
    s += fmt::format("{}{}", k ? ", " : "", real ? format_real(v[k]) : fmt::format("{}", v[k]));
  return v.size() == 1 ? s : "[" + s + "]";
}

// Conditions or the items of a grouped or boundary condition.
void print_items(int fn, const std::string& path, const std::string& indent) {
  for (const ArrayInfo& a : arrays_at(fn, path))
    fmt::print("{}{} = {}\n", indent, a.name, format_value(fn, path, a));
  for (const std::string& t : user_data_at(fn, path)) {
    const std::string tpath = path + "/" + t;
    const std::vector<ArrayInfo> cols = arrays_at(fn, tpath);
    std::string names;
    for (const ArrayInfo& c : cols) names += (names.empty() ? "" : ", ") + c.name;
    fmt::print("{}{}: table of {} rows ({})\n", indent, t, cols.empty() ? 0 : cols[0].size(),
               names);
  }
}

struct Stats {
  double min = 0, max = 0, mean = 0;
};

Stats stats(const std::vector<double>& v) {
  Stats s;
  if (v.empty()) return s;
  s.min = *std::min_element(v.begin(), v.end());
  s.max = *std::max_element(v.begin(), v.end());
  double sum = 0;
  for (double x : v) sum += x;
  s.mean = sum / static_cast<double>(v.size());
  return s;
}

void print_stats_header(const std::string& title) {
  fmt::print("{}\n{:<36}{:>16}{:>16}{:>16}\n", title, "", "min", "max", "mean");
}

void print_stats(int fn, const std::string& path, const std::optional<std::string>& only) {
  for (const ArrayInfo& a : arrays_at(fn, path)) {
    if (only && a.name != *only) continue;
    const Stats s = stats(read_real(fn, path, a));
    fmt::print("  {:<34}{:>16.8g}{:>16.8g}{:>16.8g}\n", a.name, s.min, s.max, s.mean);
  }
}

// The record times, per-record scalars and solution names of base `b`.
struct Records {
  std::vector<double> times;
  std::vector<std::pair<std::string, std::vector<double>>> scalars;
  std::vector<std::string> solutions;
};

Records read_records(int fn, const Zone& time_zone, const Zone& field_zone) {
  Records r;
  const std::string biter = layout::base_iterative_path(time_zone.base_name);
  for (const ArrayInfo& a : arrays_at(fn, biter)) {
    if (a.type == Character) continue;
    std::vector<double> v = read_real(fn, biter, a);
    if (a.name == layout::time_values)
      r.times = std::move(v);
    else
      r.scalars.emplace_back(a.name, std::move(v));
  }
  const std::string ziter = field_zone.path + "/" + layout::zone_iterative;
  for (const ArrayInfo& a : arrays_at(fn, ziter)) {
    if (a.name != layout::solution_pointers || a.dims.size() != 2) continue;
    const std::string text = read_text(fn, ziter, a);
    const std::size_t w = static_cast<std::size_t>(a.dims[0]);
    for (std::size_t k = 0; k + w <= text.size(); k += w) {
      std::string name = text.substr(k, w);
      name.erase(name.find_last_not_of(" \0", std::string::npos, 2) + 1);
      r.solutions.push_back(name);
    }
  }
  // A record being written may have its time but not yet its pointer: show the complete.
  const std::size_t n = std::min(r.times.size(), r.solutions.size());
  r.times.resize(n);
  r.solutions.resize(n);
  for (auto& s : r.scalars) s.second.resize(std::min(s.second.size(), n));
  return r;
}

void print_csv(int fn, const Zone& z, const std::string& path, const ArrayInfo& field, bool cells) {
  const std::vector<double> v = read_real(fn, path, field);
  if (cells) {
    if (z.structured && z.index_dim == 2) {
      fmt::print("i,j,{}\n", field.name);
      const auto ni = static_cast<std::size_t>(z.size[2]);
      for (std::size_t k = 0; k < v.size(); ++k)
        fmt::print("{},{},{}\n", k % ni + 1, k / ni + 1, v[k]);
    } else {
      fmt::print("cell,{}\n", field.name);
      for (std::size_t k = 0; k < v.size(); ++k) fmt::print("{},{}\n", k + 1, v[k]);
    }
    return;
  }
  const std::string gc = z.path + "/" + layout::grid_coordinates;
  std::vector<std::vector<double>> xyz;
  for (const char* c : {layout::coordinate_x, layout::coordinate_y, layout::coordinate_z}) {
    for (const ArrayInfo& a : arrays_at(fn, gc))
      if (a.name == c) xyz.push_back(read_real(fn, gc, a));
  }
  for (const auto& c : xyz)
    if (c.size() != v.size())
      throw std::runtime_error(fmt::format("the field \"{}\" has {} values for {} nodes",
                                           field.name, v.size(), c.size()));
  const bool three = xyz.size() == 3;
  if (z.structured)
    fmt::print("{}{}\n", three ? "i,j,k,x,y,z," : "i,j,x,y,", field.name);
  else
    fmt::print("node,x,y,{}\n", field.name);
  const auto ni = static_cast<std::size_t>(z.size[0]);
  const auto nj = static_cast<std::size_t>(z.size[1]);
  for (std::size_t k = 0; k < v.size(); ++k) {
    std::string line;
    if (z.structured && three)
      line = fmt::format("{},{},{},", k % ni + 1, k / ni % nj + 1, k / (ni * nj) + 1);
    else if (z.structured)
      line = fmt::format("{},{},", k % ni + 1, k / ni + 1);
    else
      line = fmt::format("{},", k + 1);
    for (const auto& c : xyz) line += fmt::format("{},", c[k]);
    fmt::print("{}{}\n", line, v[k]);
  }
}

int parse_record(const std::string& text) {
  int v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size() || v < 1)
    throw std::runtime_error(
        fmt::format("--record must be a record number from 1, not \"{}\"", text));
  return v;
}

}  // namespace

int command_show(std::span<const std::string> args) {
  std::string project;
  std::optional<int> record;
  std::optional<std::string> field;
  bool csv = false;
  for (std::size_t k = 0; k < args.size(); ++k) {
    if (args[k] == "--record" && k + 1 < args.size() && !record)
      record = parse_record(args[++k]);
    else if (args[k] == "--field" && k + 1 < args.size() && !field)
      field = args[++k];
    else if (args[k] == "--csv" && !csv)
      csv = true;
    else if (project.empty() && !args[k].starts_with("-"))
      project = args[k];
    else
      throw std::runtime_error(fmt::format("show: unexpected argument \"{}\"", args[k]));
  }
  if (project.empty()) throw std::runtime_error("show: no project file given");
  if (csv && !field) throw std::runtime_error("show: --csv needs --field NAME");
  std::error_code ec;
  if (!fs::is_regular_file(project, ec))
    throw std::runtime_error(fmt::format("the project file \"{}\" does not exist", project));

  // A solver may hold the file open: read it without HDF5's file lock.
  setenv("HDF5_USE_FILE_LOCKING", "FALSE", 1);
  const Project p(project);
  const int fn = p.fn;
  int nbases = 0;
  check(cg_nbases(fn, &nbases), "bases");
  if (nbases < 1) throw std::runtime_error("the project file has no base");
  const Zone grid = read_zone(fn, 1);
  // A solver that writes a 3-D grid keeps its records in the second base. A new run
  // empties that base of its zone until it writes its grid again.
  std::optional<Zone> grid3d;
  int nzones3d = 0;
  if (nbases >= 2 && cg_nzones(fn, 2, &nzones3d) == CG_OK && nzones3d >= 1)
    grid3d = read_zone(fn, 2);
  const Zone& fz = grid3d ? *grid3d : grid;

  const Records rec = read_records(fn, grid, fz);
  if (record && static_cast<std::size_t>(*record) > rec.times.size())
    throw std::runtime_error(
        fmt::format("there is no record {} (the file holds {})", *record, rec.times.size()));
  const int chosen = record ? *record : static_cast<int>(rec.times.size());
  const std::string sol_path =
      chosen > 0 ? fz.path + "/" + rec.solutions[static_cast<std::size_t>(chosen - 1)] : "";
  const std::string node_path = grid.path + "/" + layout::node_attributes;
  const std::string cell_path = grid.path + "/" + layout::cell_attributes;

  if (csv) {
    // The field of the chosen record, else a node or cell attribute of that name.
    for (const auto& [path, cells, z] :
         {std::tuple{sol_path, false, &fz}, std::tuple{node_path, false, &grid},
          std::tuple{cell_path, true, &grid}}) {
      if (path.empty()) continue;
      for (const ArrayInfo& a : arrays_at(fn, path))
        if (a.name == *field) {
          print_csv(fn, *z, path, a, cells);
          return 0;
        }
    }
    throw std::runtime_error(fmt::format("no field or attribute \"{}\"", *field));
  }

  if (field) {
    bool found = false;
    for (const std::string& path : {sol_path, node_path, cell_path})
      for (const ArrayInfo& a : path.empty() ? std::vector<ArrayInfo>{} : arrays_at(fn, path))
        found = found || a.name == *field;
    if (!found) throw std::runtime_error(fmt::format("no field or attribute \"{}\"", *field));
  }

  fmt::print("Project file: {}\n", project);
  fmt::print("Grid: {}\n", describe(grid));
  if (grid3d) fmt::print("3-D grid: {}\n", describe(*grid3d));
  if (!field) {
    fmt::print("Conditions:\n");
    print_items(fn, layout::conditions_path(grid.base_name), "  ");
    const std::string gpath = layout::path({grid.base_name, layout::grouped_conditions});
    const std::vector<std::string> kinds = user_data_at(fn, gpath);
    if (!kinds.empty()) fmt::print("Grouped conditions:\n");
    for (const std::string& kind : kinds) {
      const std::vector<std::string> groups = user_data_at(fn, gpath + "/" + kind);
      fmt::print("  {}: {} group{}\n", kind, groups.size(), groups.size() == 1 ? "" : "s");
      for (const std::string& g : groups) {
        fmt::print("    {}\n", g);
        print_items(fn, gpath + "/" + kind + "/" + g, "      ");
      }
    }
    int nbc = 0;
    check(cg_nbocos(fn, grid.base, grid.zone, &nbc), "boundary conditions");
    if (nbc > 0) fmt::print("Boundary conditions:\n");
    for (int bc = 1; bc <= nbc; ++bc) {
      char name[33] = {};
      CGNS_ENUMT(BCType_t) type;
      CGNS_ENUMT(PointSetType_t) pst;
      cgsize_t npts = 0, normal_list = 0;
      int normal_index[3] = {}, ndatasets = 0;
      CGNS_ENUMT(DataType_t) normal_type;
      check(cg_boco_info(fn, grid.base, grid.zone, bc, name, &type, &pst, &npts, normal_index,
                         &normal_list, &normal_type, &ndatasets),
            "boundary condition");
      fmt::print("  {}: {} node{}\n", name, npts, npts == 1 ? "" : "s");
      print_items(fn, layout::boundary_items_path(grid.base_name, grid.zone_name, name), "    ");
    }
  }
  const bool any_nodes = !arrays_at(fn, node_path).empty();
  const bool any_cells = !arrays_at(fn, cell_path).empty();
  if (any_nodes) {
    print_stats_header("Node attributes:");
    print_stats(fn, node_path, field);
  }
  if (any_cells) {
    print_stats_header("Cell attributes:");
    print_stats(fn, cell_path, field);
  }
  fmt::print("Records: {}\n", rec.times.size());
  if (!rec.times.empty() && !field) {
    std::string head = fmt::format("  {:>6}{:>16}", "record", "time");
    for (const auto& s : rec.scalars) head += fmt::format("  {:>14}", s.first);
    fmt::print("{}\n", head);
    for (std::size_t r = 0; r < rec.times.size(); ++r) {
      std::string line = fmt::format("  {:>6}{:>16.8g}", r + 1, rec.times[r]);
      for (const auto& s : rec.scalars)
        line += r < s.second.size() ? fmt::format("  {:>14.8g}", s.second[r])
                                    : fmt::format("  {:>14}", "");
      fmt::print("{}\n", line);
    }
  }
  if (chosen > 0) {
    print_stats_header(fmt::format("Fields of record {} (time {:.8g}):", chosen,
                                   rec.times[static_cast<std::size_t>(chosen - 1)]));
    print_stats(fn, sol_path, field);
  }
  return 0;
}

}  // namespace nelto
