// nelto show PROJECT.cgn [--record N] [--field NAME] [--csv]
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include <cgnslib.h>

#include "cgns_array.h"
#include "commands.h"
#include "output_files.h"
#include "project_check.h"
#include "project_layout.h"
#include "project_lock.h"
#include "project_mend.h"
#include "project_writer.h"
#include "record_guard.h"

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
  // Takes over a file opened otherwise.
  static Project adopt(int fn) { return Project(fn); }
  ~Project() { cg_close(fn); }
  Project(const Project&) = delete;
  Project& operator=(const Project&) = delete;

private:
  explicit Project(int opened) : fn(opened) {}
};

void check(int status, std::string_view what) {
  if (status != CG_OK)
    throw std::runtime_error(fmt::format("reading {}: {}", what, cg_get_error()));
}

// What show prints is gathered first and printed only once the read is known to be whole.
template <typename... Args>
void emit(std::string& out, fmt::format_string<Args...> format, Args&&... args) {
  out += fmt::format(format, std::forward<Args>(args)...);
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

// The data of an array must be what its labels say before they are read into a buffer
// sized from the labels.
void check_stored(int fn, const std::string& path, const ArrayInfo& info) {
  if (!cgns_array::stored_as_labelled(fn, path + "/" + info.name))
    throw std::runtime_error(
        fmt::format("{}/{} holds other data than its type and size say", path, info.name));
}

std::vector<double> read_real(int fn, const std::string& path, const ArrayInfo& info) {
  const int a = array_index(fn, path, info.name);
  if (a == 0) throw std::runtime_error(fmt::format("{}/{} is missing", path, info.name));
  check_stored(fn, path, info);
  std::vector<double> v(static_cast<std::size_t>(info.size()));
  check(cg_array_read_as(a, RealDouble, v.data()), path + "/" + info.name);
  return v;
}

std::string read_text(int fn, const std::string& path, const ArrayInfo& info) {
  const int a = array_index(fn, path, info.name);
  if (a == 0) throw std::runtime_error(fmt::format("{}/{} is missing", path, info.name));
  check_stored(fn, path, info);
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
void print_items(std::string& out, int fn, const std::string& path, const std::string& indent) {
  for (const ArrayInfo& a : arrays_at(fn, path))
    emit(out, "{}{} = {}\n", indent, a.name, format_value(fn, path, a));
  for (const std::string& t : user_data_at(fn, path)) {
    const std::string tpath = path + "/" + t;
    const std::vector<ArrayInfo> cols = arrays_at(fn, tpath);
    std::string names;
    for (const ArrayInfo& c : cols) names += (names.empty() ? "" : ", ") + c.name;
    emit(out, "{}{}: table of {} rows ({})\n", indent, t, cols.empty() ? 0 : cols[0].size(), names);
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

void print_stats_header(std::string& out, const std::string& title) {
  emit(out, "{}\n{:<36}{:>16}{:>16}{:>16}\n", title, "", "min", "max", "mean");
}

void print_stats(std::string& out, int fn, const std::string& path,
                 const std::optional<std::string>& only) {
  for (const ArrayInfo& a : arrays_at(fn, path)) {
    if (only && a.name != *only) continue;
    const Stats s = stats(read_real(fn, path, a));
    emit(out, "  {:<34}{:>16.8g}{:>16.8g}{:>16.8g}\n", a.name, s.min, s.max, s.mean);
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

void print_csv(std::string& out, int fn, const Zone& z, const std::string& path,
               const ArrayInfo& field, bool cells) {
  const std::vector<double> v = read_real(fn, path, field);
  if (cells) {
    if (z.structured && z.index_dim == 2) {
      emit(out, "i,j,{}\n", field.name);
      const auto ni = static_cast<std::size_t>(z.size[2]);
      for (std::size_t k = 0; k < v.size(); ++k)
        emit(out, "{},{},{}\n", k % ni + 1, k / ni + 1, v[k]);
    } else {
      emit(out, "cell,{}\n", field.name);
      for (std::size_t k = 0; k < v.size(); ++k) emit(out, "{},{}\n", k + 1, v[k]);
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
    emit(out, "{}{}\n", three ? "i,j,k,x,y,z," : "i,j,x,y,", field.name);
  else
    emit(out, "node,x,y,{}\n", field.name);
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
    emit(out, "{}{}\n", line, v[k]);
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

struct ShowOptions {
  std::string project;
  std::optional<int> record;
  std::optional<std::string> field;
  bool csv = false;
  std::optional<std::string> copy;  // --copy OUT.cgn
  std::string file;  // the file read, when not the project file itself (a snapshot of it)
};

// One read of the project file: what show prints. `complete`, when given, is the number of
// records known to be whole (a writer died inside the next one): later ones are not shown.
std::string render(const ShowOptions& options, std::optional<long> complete) {
  const std::string& project = options.project;
  const std::optional<int>& record = options.record;
  const std::optional<std::string>& field = options.field;
  const bool csv = options.csv;
  std::string out;
  const Project p(options.file.empty() ? project : options.file);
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

  Records rec = read_records(fn, grid, fz);
  if (complete && static_cast<std::size_t>(*complete) < rec.times.size()) {
    rec.times.resize(static_cast<std::size_t>(*complete));
    rec.solutions.resize(static_cast<std::size_t>(*complete));
    for (auto& s : rec.scalars) s.second.resize(std::min(s.second.size(), rec.times.size()));
  }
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
          print_csv(out, fn, *z, path, a, cells);
          return out;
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

  emit(out, "Project file: {}\n", project);
  emit(out, "Grid: {}\n", describe(grid));
  if (grid3d) emit(out, "3-D grid: {}\n", describe(*grid3d));
  if (!field) {
    emit(out, "Conditions:\n");
    print_items(out, fn, layout::conditions_path(grid.base_name), "  ");
    const std::string gpath = layout::path({grid.base_name, layout::grouped_conditions});
    const std::vector<std::string> kinds = user_data_at(fn, gpath);
    if (!kinds.empty()) emit(out, "Grouped conditions:\n");
    for (const std::string& kind : kinds) {
      const std::vector<std::string> groups = user_data_at(fn, gpath + "/" + kind);
      emit(out, "  {}: {} group{}\n", kind, groups.size(), groups.size() == 1 ? "" : "s");
      for (const std::string& g : groups) {
        emit(out, "    {}\n", g);
        print_items(out, fn, gpath + "/" + kind + "/" + g, "      ");
      }
    }
    int nbc = 0;
    check(cg_nbocos(fn, grid.base, grid.zone, &nbc), "boundary conditions");
    if (nbc > 0) emit(out, "Boundary conditions:\n");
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
      emit(out, "  {}: {} node{}\n", name, npts, npts == 1 ? "" : "s");
      print_items(out, fn, layout::boundary_items_path(grid.base_name, grid.zone_name, name),
                  "    ");
    }
  }
  const bool any_nodes = !arrays_at(fn, node_path).empty();
  const bool any_cells = !arrays_at(fn, cell_path).empty();
  if (any_nodes) {
    print_stats_header(out, "Node attributes:");
    print_stats(out, fn, node_path, field);
  }
  if (any_cells) {
    print_stats_header(out, "Cell attributes:");
    print_stats(out, fn, cell_path, field);
  }
  emit(out, "Records: {}\n", rec.times.size());
  if (!rec.times.empty() && !field) {
    std::string head = fmt::format("  {:>6}{:>16}", "record", "time");
    for (const auto& s : rec.scalars) head += fmt::format("  {:>14}", s.first);
    emit(out, "{}\n", head);
    for (std::size_t r = 0; r < rec.times.size(); ++r) {
      std::string line = fmt::format("  {:>6}{:>16.8g}", r + 1, rec.times[r]);
      for (const auto& s : rec.scalars)
        line += r < s.second.size() ? fmt::format("  {:>14.8g}", s.second[r])
                                    : fmt::format("  {:>14}", "");
      emit(out, "{}\n", line);
    }
  }
  if (chosen > 0) {
    print_stats_header(out, fmt::format("Fields of record {} (time {:.8g}):", chosen,
                                        rec.times[static_cast<std::size_t>(chosen - 1)]));
    print_stats(out, fn, sol_path, field);
  }
  return out;
}

// --- Reading under the record-write guard (hostlib/record_guard.h). ---

constexpr auto read_time_limit = std::chrono::seconds(10);

// The project lock, held while show reads so that korva pauses before its next record.
// A lock that exists already is someone else's: it is left alone. A Ctrl-C, hang-up or
// termination request while it is held removes it before nelto ends.
std::array<char, 4096> held_lock{};  // the path, for the signal handler

void release_and_end(int sig) {
  if (held_lock[0] != '\0') ::unlink(held_lock.data());
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

class ProjectLock {
public:
  explicit ProjectLock(const std::string& project)
      : project_(project), path_(layout::lock_path(project)) {
    if (path_.size() >= held_lock.size()) return;
    std::copy(path_.begin(), path_.end(), held_lock.begin());
    held_lock[path_.size()] = '\0';
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, release_and_end);
    // The lock ends with this process even when it is killed: one left behind holds no one.
    const auto taken = project_lock::take(project);
    if (const int* fd = std::get_if<int>(&taken)) fd_ = *fd;
    if (fd_ < 0) held_lock[0] = '\0';
  }
  ~ProjectLock() {
    held_lock[0] = '\0';
    project_lock::release(project_, fd_);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
  }
  ProjectLock(const ProjectLock&) = delete;
  ProjectLock& operator=(const ProjectLock&) = delete;

private:
  std::string project_;
  std::string path_;
  int fd_ = -1;
};

// What a read compares before and after: the guard, and the file's identity, size and time
// of change (a run that starts and ends within one read leaves no guard behind).
struct Snapshot {
  record_guard::Read read = record_guard::Read::missing;
  record_guard::State guard;
  struct stat file {};
  bool same_as(const Snapshot& o) const {
    return read == o.read && (read != record_guard::Read::ok || guard == o.guard) &&
           file.st_ino == o.file.st_ino && file.st_size == o.file.st_size &&
           file.st_mtim.tv_sec == o.file.st_mtim.tv_sec &&
           file.st_mtim.tv_nsec == o.file.st_mtim.tv_nsec;
  }
};

Snapshot snapshot(const std::string& project) {
  Snapshot s;
  s.read = record_guard::read(project, s.guard);
  if (::stat(project.c_str(), &s.file) != 0)
    throw std::runtime_error(fmt::format("the project file \"{}\" is gone", project));
  return s;
}

// Runs `action` in a child process and returns the text it made, or throws its error. A read
// that failed can leave the HDF5 library holding the file open with what it had read so far,
// and a later open of the same file in the same process takes that stale picture for the
// file: each read starts afresh in a process of its own.
std::string in_child(const std::string& file, const std::function<std::string()>& action) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0)
    throw std::runtime_error(fmt::format("cannot make a pipe: {}", std::strerror(errno)));
  std::fflush(nullptr);
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    throw std::runtime_error(fmt::format("cannot start a reader: {}", std::strerror(errno)));
  }
  if (child == 0) {
    // The reader ends with nelto: one killed meanwhile leaves no reader behind.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(2);
    ::close(pipe_fds[0]);
    project_check::perturb_heap();
    std::string message;
    int status = 0;
    try {
      message = "O" + action();
    } catch (const std::exception& e) {
      message = std::string("E") + e.what();
      status = 1;
    }
    for (std::size_t at = 0; at < message.size();) {
      const ssize_t put = ::write(pipe_fds[1], message.data() + at, message.size() - at);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) ::_exit(2);
      at += static_cast<std::size_t>(put);
    }
    ::_exit(status);
  }
  ::close(pipe_fds[1]);
  std::string message;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    message.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && message.starts_with("O"))
    return message.substr(1);
  if (message.starts_with("E")) throw std::runtime_error(message.substr(1));
  throw std::runtime_error(
      WIFSIGNALED(status)
          ? project_check::damaged_message(
                file, fmt::format("reading it ended the reader by signal {}", WTERMSIG(status)))
          : std::string("the reader failed"));
}

// Looks at a file in a child process before it is read (project_check.h): a damaged one is
// refused by the project's name; the records all its counts hold when a stop inside a record
// left them disagreeing.
std::optional<long> examine(const std::string& project, const std::string& file) {
  const project_check::Finding found = project_check::examine(file, nullptr);
  if (found.kind == project_check::Finding::Kind::damaged)
    throw std::runtime_error(project_check::damaged_message(project, found.detail));
  if (found.kind == project_check::Finding::Kind::counts_disagree) return found.records;
  return std::nullopt;
}

// A copy whose counts disagree keeps the records all of them hold, and no more than the
// guard counts whole; the number of records then known whole.
std::optional<long> settle_copy(const std::string& project, const std::string& copy,
                                std::optional<long> complete) {
  const std::optional<long> counted = examine(project, copy);
  if (!counted) return complete;
  const long keep = std::min(*counted, complete.value_or(*counted));
  if (!project_check::settle_counts(copy, keep))
    throw std::runtime_error(
        fmt::format("the record counts of \"{}\" disagree and could not be settled", project));
  return keep;
}

// Runs `action` on the project file until one run of it overlapped no record write, for at
// most read_time_limit. While a writer is inside a record, the read waits; a writer that died
// inside one leaves its complete records, which `action` is given the count of. An error
// from a run that overlapped nothing is the file's own and ends the reading at once.
struct GuardedRead {
  std::string text;              // what the action made
  std::optional<long> complete;  // the whole records when the writer died inside one
};

template <typename Action>
GuardedRead read_under_guard(const std::string& project, Action&& action) {
  const auto deadline = std::chrono::steady_clock::now() + read_time_limit;
  std::string problem = "the file kept changing";
  for (;;) {
    const Snapshot before = snapshot(project);
    const bool writing = before.read == record_guard::Read::ok && before.guard.writing();
    if (before.read == record_guard::Read::foreign ||
        before.read == record_guard::Read::not_a_file) {
      // No writer leaves this: waiting cannot help.
      throw std::runtime_error(fmt::format(
          "\"{}\" is not read: its record guard \"{}\" {}; remove it", project,
          record_guard::path(project),
          before.read == record_guard::Read::foreign
              ? "holds text that is not a guard line"
              : "is " + output_files::special_kind(record_guard::path(project)) +
                    ", not a regular file"));
    }
    if (before.read == record_guard::Read::unreadable) {
      problem = "its record guard could not be read";
    } else if (writing && record_guard::process_alive(before.guard.pid)) {
      problem = fmt::format("process {} kept writing a record", before.guard.pid);
    } else {
      const std::optional<long> complete =
          writing ? std::optional<long>(before.guard.complete) : std::nullopt;
      std::exception_ptr error;
      std::string text;
      try {
        text = action(complete);
      } catch (...) {
        error = std::current_exception();
      }
      if (snapshot(project).same_as(before)) {
        if (error) std::rethrow_exception(error);
        return {std::move(text), complete};
      }
      problem = "a record was written while it was read";
    }
    if (std::chrono::steady_clock::now() >= deadline)
      throw std::runtime_error(fmt::format(
          "\"{}\" could not be read whole within {} s ({}); try again", project,
          std::chrono::duration_cast<std::chrono::seconds>(read_time_limit).count(), problem));
    // Short polls: a read has the best chance to fit between two records when it starts
    // as soon as the last one is whole.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// --- A consistent copy for a post-processor. ---

void cgns_check(int status, std::string_view what) {
  if (status != CG_OK)
    throw std::runtime_error(fmt::format("writing the copy: {}: {}", what, cg_get_error()));
}

// Keeps the first `keep` records of a copy whose writer died inside the next one: the time
// series of every base that carries one, and the solution pointers and solutions of the zone
// the records are on. With no record kept the series go whole (the CGNS library wants at
// least one step in a series), leaving the case.
void trim_records(const std::string& path, long keep) {
  int fn = 0;
  cgns_check(cg_open(path.c_str(), CG_MODE_MODIFY, &fn), "open");
  const Project closer_owner = Project::adopt(fn);
  int nbases = 0;
  cgns_check(cg_nbases(fn, &nbases), "bases");
  const Zone grid = read_zone(fn, 1);
  int nzones3d = 0;
  const bool three = nbases >= 2 && cg_nzones(fn, 2, &nzones3d) == CG_OK && nzones3d >= 1;
  const Zone records_zone = three ? read_zone(fn, 2) : grid;
  const auto n = static_cast<std::size_t>(keep);
  std::vector<std::string> kept = read_records(fn, grid, records_zone).solutions;
  kept.resize(std::min(kept.size(), n));
  for (int base = 1; base <= std::min(nbases, 2); ++base) {
    char name[33] = {};
    int steps = 0;
    if (cg_biter_read(fn, base, name, &steps) != CG_OK) continue;
    if (n == 0) {
      cgns_check(cg_goto(fn, base, "end"), "base");
      cgns_check(cg_delete_node(name), name);
      continue;
    }
    const Zone z = base == 1 ? grid : records_zone;
    std::vector<std::pair<std::string, std::vector<double>>> series;
    for (const ArrayInfo& a : arrays_at(fn, layout::base_iterative_path(z.base_name))) {
      std::vector<double> v = read_real(fn, layout::base_iterative_path(z.base_name), a);
      v.resize(std::min(v.size(), n));
      series.emplace_back(a.name, std::move(v));
    }
    // In modify mode cg_biter_write replaces the node with all its children.
    cgns_check(cg_biter_write(fn, base, name, static_cast<int>(keep)), "BaseIterativeData");
    for (const auto& [array, values] : series) {
      cgns_check(cg_goto(fn, base, "BaseIterativeData_t", 1, "end"), "BaseIterativeData");
      const cgsize_t size = static_cast<cgsize_t>(values.size());
      if (size > 0)
        cgns_check(cg_array_write(array.c_str(), RealDouble, 1, &size, values.data()), array);
    }
  }
  // Every solution beyond the kept records goes, the unfinished one with or without its
  // pointer.
  int nsols = 0;
  cgns_check(cg_nsols(fn, records_zone.base, records_zone.zone, &nsols), "solutions");
  std::vector<std::string> dropped;
  for (int s = 1; s <= nsols; ++s) {
    char name[33] = {};
    CGNS_ENUMT(GridLocation_t) location;
    cgns_check(cg_sol_info(fn, records_zone.base, records_zone.zone, s, name, &location),
               "solutions");
    if (std::find(kept.begin(), kept.end(), name) == kept.end()) dropped.emplace_back(name);
  }
  cgns_check(cg_goto(fn, records_zone.base, "Zone_t", records_zone.zone, "end"), "zone");
  for (const std::string& name : dropped) cgns_check(cg_delete_node(name.c_str()), name);
  char ziter[33] = {};
  if (cg_ziter_read(fn, records_zone.base, records_zone.zone, ziter) == CG_OK) {
    if (n == 0) {
      cgns_check(cg_goto(fn, records_zone.base, "Zone_t", records_zone.zone, "end"), "zone");
      cgns_check(cg_delete_node(ziter), ziter);
      return;
    }
    std::string pointers(layout::max_name * n, ' ');
    for (std::size_t r = 0; r < kept.size(); ++r)
      std::copy(kept[r].begin(), kept[r].end(),
                pointers.begin() + static_cast<long>(r * layout::max_name));
    cgns_check(cg_ziter_write(fn, records_zone.base, records_zone.zone, ziter),
               "ZoneIterativeData");
    cgns_check(cg_goto(fn, records_zone.base, "Zone_t", records_zone.zone, "ZoneIterativeData_t", 1,
                       "end"),
               "ZoneIterativeData");
    const cgsize_t dims[2] = {static_cast<cgsize_t>(layout::max_name), static_cast<cgsize_t>(n)};
    cgns_check(cg_array_write(layout::solution_pointers, Character, 2, dims, pointers.data()),
               layout::solution_pointers);
  }
}

// Opens and closes a file for reading with the CGNS library: why it could not ("" when it
// could). For the look in a child.
std::string opens_for_reading(const std::string& path) {
  int fn = 0;
  if (cg_open(path.c_str(), CG_MODE_READ, &fn) != CG_OK) {
    const std::string why = cg_get_error();
    return why.empty() ? "no reason given" : why;
  }
  cg_close(fn);
  return "";
}

// A copy of a file that a kill left unopenable is mended (project_mend.h): one shorter than
// its recorded end is grown to it; one longer, whose bookkeeping may lie past that end, gets
// the end moved to its own end when it cannot be opened as it is.
void mend_copy(const std::string& copy) {
  const auto grown = project_mend::extend_to_recorded_end(copy);
  if (!grown.failure.empty())
    throw std::runtime_error(fmt::format("cannot mend the copy \"{}\": {}", copy, grown.failure));
  if (!project_mend::end_before_size(copy)) return;
  const auto found = project_check::examine(copy, opens_for_reading).kind;
  if (found == project_check::Finding::Kind::damaged ||
      found == project_check::Finding::Kind::not_cgns)
    project_mend::raise_recorded_end(copy);
}

// A temporary byte copy of the project: made fresh (never over a file or through a link),
// removed when a signal ends nelto, and removed when it goes out of scope unless it was put in
// place.
class TemporaryCopy {
public:
  explicit TemporaryCopy(fs::path path) : path_(std::move(path)) {
    fd_ = output_files::create_fresh(path_.string(), 0644);
    if (fd_ < 0)
      throw std::runtime_error(
          fmt::format("cannot create \"{}\": {}", path_.string(), std::strerror(errno)));
  }
  ~TemporaryCopy() {
    close();
    if (kept_) return;
    std::error_code ec;
    fs::remove(path_, ec);
    output_files::release(path_.string());
  }
  TemporaryCopy(const TemporaryCopy&) = delete;
  TemporaryCopy& operator=(const TemporaryCopy&) = delete;

  const fs::path& path() const { return path_; }
  // Copies the project's bytes into it, from its start (again at every try of a guarded read).
  void take(const std::string& project) {
    const std::string failure = output_files::copy_into(project, fd_);
    if (!failure.empty())
      throw std::runtime_error(
          fmt::format("cannot copy \"{}\" to \"{}\": {}", project, path_.string(), failure));
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Renames it to `out`; from then on it is the output, no longer a temporary file.
  void put_in_place(const fs::path& out) {
    close();
    fs::rename(path_, out);
    output_files::release(path_.string());
    kept_ = true;
  }

private:
  fs::path path_;
  int fd_ = -1;
  bool kept_ = false;
};

// The copy is written beside OUT under a temporary name and renamed once it is whole. A
// temporary file of OUT left by a --copy that was killed is removed first. Returns the line
// that says what was copied.
std::string copy_project(const ShowOptions& options) {
  const fs::path out(*options.copy);
  output_files::clear_stale(out.string());
  TemporaryCopy tmp(output_files::temporary_name(out.string()));
  const std::string tmp_name = tmp.path().string();
  // Only the copying must fit between two records; the copy is checked afterwards.
  std::optional<long> complete = read_under_guard(options.project, [&](std::optional<long>) {
                                   tmp.take(options.project);
                                   return std::string();
                                 }).complete;
  tmp.close();
  mend_copy(tmp_name);
  complete = settle_copy(options.project, tmp_name, complete);
  // The copy is changed and read in a child: a damaged file that the look let through ends the
  // child, never nelto.
  ShowOptions check;
  check.project = tmp_name;
  const std::string shown = in_child(options.project, [&] {
    if (complete) trim_records(tmp_name, *complete);
    return render(check, std::nullopt);
  });
  // What is at the output's path may have changed since it was looked at.
  if (const std::string reason = output_files::refusal(out.string(), options.project);
      !reason.empty())
    throw std::runtime_error(
        fmt::format("show: --copy cannot write \"{}\": {}", out.string(), reason));
  tmp.put_in_place(out);
  const auto at = shown.find("Records: ");
  const long records = at == std::string::npos ? 0 : std::atol(shown.c_str() + at + 9);
  return fmt::format("nelto: copied {} to {} ({} record{})\n", options.project, out.string(),
                     records, records == 1 ? "" : "s");
}

// Shows the project file, or copies it with --copy: the text to print.
std::string show_or_copy(const ShowOptions& options) {
  if (options.copy) return copy_project(options);
  // The file is read where it lies. When records come faster than that read (three reads
  // overlapped one), a byte copy of the file, which takes far less time, is taken under the
  // guard instead and read afterwards.
  const fs::path snapshot_file =
      fs::temp_directory_path() / fmt::format("nelto_show_{}.cgn", ::getpid());
  std::optional<TemporaryCopy> snapshot;
  int attempts = 0;
  const GuardedRead read =
      read_under_guard(options.project, [&](std::optional<long> complete) -> std::string {
        // A file whose counts disagree is read from a copy, settled to its complete records.
        // So is one that a kill left short of its recorded end or longer (mend_copy).
        const bool counts_disagree = project_mend::end_short(options.project) ||
                                     project_mend::end_before_size(options.project) ||
                                     examine(options.project, options.project).has_value();
        if (!counts_disagree && ++attempts <= 3)
          return in_child(options.project, [&] { return render(options, complete); });
        if (!snapshot) {
          // A file of this name was left by a process of this number that is gone.
          std::error_code ec;
          if (fs::is_regular_file(fs::symlink_status(snapshot_file, ec)))
            fs::remove(snapshot_file, ec);
          snapshot.emplace(snapshot_file);
        }
        snapshot->take(options.project);
        return {};
      });
  std::string text = read.text;
  if (snapshot) {
    snapshot->close();
    ShowOptions from_copy = options;
    from_copy.file = snapshot_file.string();
    mend_copy(snapshot_file.string());
    const std::optional<long> complete =
        settle_copy(options.project, snapshot_file.string(), read.complete);
    text = in_child(options.project, [&] { return render(from_copy, complete); });
  }
  return text;
}

// Shows or copies the project file under its project lock: the text to print once the lock
// is let go.
std::string read_locked(const ShowOptions& options) {
  const ProjectLock lock(options.project);
  try {
    return show_or_copy(options);
  } catch (const std::exception& e) {
    // A run killed while it set up its records can leave a file no one opens, and the copy
    // of the project it took before it began beside it (project_mend.h): shown instead,
    // until the next run puts it back.
    const std::string backup = project_mend::backup_path(options.project);
    if (!project_mend::has_backup(options.project) || project_writer::holder(options.project))
      throw;
    const auto found = project_check::examine(options.project, opens_for_reading).kind;
    if (found != project_check::Finding::Kind::damaged &&
        found != project_check::Finding::Kind::not_cgns)
      throw;
    fmt::print(stderr,
               "nelto: {}\nnelto: shown instead: {}, the copy taken before the last run began "
               "(the next run of a solver puts it back)\n",
               printable(e.what()), backup);
    std::fflush(stderr);
    ShowOptions from_backup = options;
    from_backup.project = backup;
    return show_or_copy(from_backup);
  }
}

// The length of the UTF-8 sequence at the start of `text` (1 to 4), or 0 when it is not a
// whole, shortest, valid one (no surrogate, nothing past U+10FFFF).
std::size_t utf8_length(std::string_view text) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned low = 0x80;
  unsigned high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(k) < 0x80 || byte(k) > 0xbf) return 0;
  }
  return length;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t length = utf8_length(text);
    const auto lead = static_cast<unsigned char>(text[0]);
    // A byte that is no part of a valid character, and a control character other than the
    // line end and the tab (a damaged name could hold a terminal's escape sequence).
    if (length == 0 || (length == 1 && ((lead < 0x20 && lead != '\n' && lead != '\t') ||
                                        lead == 0x7f))) {
      out += fmt::format("\\x{:02x}", lead);
      text.remove_prefix(1);
      continue;
    }
    out.append(text.substr(0, length));
    text.remove_prefix(length);
  }
  return out;
}

int command_show(std::span<const std::string> args) {
  ShowOptions options;
  for (std::size_t k = 0; k < args.size(); ++k) {
    if (args[k] == "--record" && k + 1 < args.size() && !options.record)
      options.record = parse_record(args[++k]);
    else if (args[k] == "--field" && k + 1 < args.size() && !options.field)
      options.field = args[++k];
    else if (args[k] == "--csv" && !options.csv)
      options.csv = true;
    else if (args[k] == "--copy" && k + 1 < args.size() && !options.copy)
      options.copy = args[++k];
    else if (options.project.empty() && !args[k].starts_with("-"))
      options.project = args[k];
    else
      throw std::runtime_error(fmt::format("show: unexpected argument \"{}\"", args[k]));
  }
  if (options.project.empty()) throw std::runtime_error("show: no project file given");
  if (options.csv && !options.field) throw std::runtime_error("show: --csv needs --field NAME");
  if (options.copy && (options.record || options.field || options.csv))
    throw std::runtime_error("show: --copy takes no other option");
  if (const std::string why = output_files::project_missing(options.project); !why.empty())
    throw std::runtime_error(why);
  // The guard, the lock and the copy taken before a run are those of the file itself, also
  // when it is reached through a link.
  options.project = output_files::project_path(options.project);
  // A FIFO at the guard's or the lock's path would make the read wait for ever.
  if (const std::string why = output_files::special_side_file(options.project); !why.empty())
    throw std::runtime_error(fmt::format("show: \"{}\" is not read: {}", options.project, why));
  // The copy never takes the place of the project or one of its side files, nor of a folder,
  // a FIFO or a device, and is never written through a link.
  if (options.copy) {
    if (const std::string reason = output_files::refusal(*options.copy, options.project);
        !reason.empty())
      throw std::runtime_error(
          fmt::format("show: --copy cannot write \"{}\": {}", *options.copy, reason));
  }

  // A solver may hold the file open: read it without HDF5's file lock.
  setenv("HDF5_USE_FILE_LOCKING", "FALSE", 1);
  // The project lock is held while the file is read, never while what was read goes out: a
  // pager that reads slowly, or not at all, must not hold a solver up.
  fmt::print("{}", printable(read_locked(options)));
  return 0;
}

}  // namespace nelto
