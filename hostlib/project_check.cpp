#include "project_check.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <cgns_io.h>
#include <hdf5.h>

#include "cgns_array.h"
#include "project_layout.h"

namespace project_check {
namespace {

constexpr int deepest = 32;               // no project file nests deeper
constexpr unsigned look_time_limit = 120;  // s: a reader caught in a loop is ended

// --- The look, in the child. ---

struct Look {
  int cgio = 0;
  std::string fault;          // the first node found unlike its labels
  std::vector<long> counts;   // every step count and series length of the records
};

std::optional<std::string> name_of(int cgio, double id) {
  std::array<char, CGIO_MAX_NAME_LENGTH + 1> name{};
  if (cgio_get_name(cgio, id, name.data()) != CGIO_ERR_NONE) return std::nullopt;
  return std::string(name.data());
}

std::string label_of(int cgio, double id) {
  std::array<char, CGIO_MAX_LABEL_LENGTH + 1> label{};
  return cgio_get_label(cgio, id, label.data()) == CGIO_ERR_NONE ? label.data() : "";
}

// The children of a node; their ids are released by the caller. Nothing when they cannot
// be listed.
std::optional<std::vector<double>> children_of(int cgio, double id) {
  int n = 0;
  if (cgio_number_children(cgio, id, &n) != CGIO_ERR_NONE || n < 0) return std::nullopt;
  std::vector<double> ids(static_cast<std::size_t>(n));
  int got = 0;
  if (n > 0 && (cgio_children_ids(cgio, id, 1, n, &got, ids.data()) != CGIO_ERR_NONE || got != n))
    return std::nullopt;
  return ids;
}

// Length along the last dimension of a node's data (records of a series), or -1.
long last_extent(int cgio, double id) {
  int rank = 0;
  std::array<cgsize_t, CGIO_MAX_DIMENSIONS> dims{};
  if (cgio_get_dimensions(cgio, id, &rank, dims.data()) != CGIO_ERR_NONE || rank < 1) return -1;
  return static_cast<long>(dims[static_cast<std::size_t>(rank - 1)]);
}

// The step count of a BaseIterativeData_t node (its own datum, checked as labelled).
long step_count(int cgio, double id) {
  int steps = -1;
  return last_extent(cgio, id) == 1 && cgio_read_all_data_type(cgio, id, "I4", &steps) ==
                                           CGIO_ERR_NONE
             ? steps
             : -1;
}

// The number of parents (hard links) of a node's group, and of its data, in the HDF5 file
// under the CGNS library: 1 in a file the library wrote. A node reached under two parents is
// damage (a tool, or a torn write of a link table): removing one of its parents' results
// would take the other's node with it, leaving a file that nothing opens.
bool single_parent(double id) {
  hid_t group = 0;
  static_assert(sizeof group == sizeof id);
  std::memcpy(&group, &id, sizeof group);
  H5O_info_t info{};
  if (H5Oget_info2(group, &info, H5O_INFO_BASIC) < 0 || info.rc != 1) return false;
  if (H5Lexists(group, " data", H5P_DEFAULT) <= 0) return true;
  return H5Oget_info_by_name2(group, " data", &info, H5O_INFO_BASIC, H5P_DEFAULT) >= 0 &&
         info.rc == 1;
}

void walk(Look& look, double id, const std::string& path, int depth) {
  if (!look.fault.empty()) return;
  const std::string where = path.empty() ? "/" : path;
  if (depth > deepest) {
    look.fault = "nodes nested deeper than " + std::to_string(deepest) + " at " + where;
    return;
  }
  if (!cgns_array::stored_as_labelled(look.cgio, id)) {
    look.fault = "node " + where + " holds other data than its type and size say";
    return;
  }
  if (!single_parent(id)) {
    look.fault = "node " + where + " is linked under more than one parent";
    return;
  }
  const std::string label = label_of(look.cgio, id);
  const auto children = children_of(look.cgio, id);
  if (label.empty() || !children) {
    look.fault = "node " + where + " cannot be read";
    return;
  }
  if (label == "BaseIterativeData_t") look.counts.push_back(step_count(look.cgio, id));
  for (const double child : *children) {
    const auto name = name_of(look.cgio, child);
    if (!name) {
      look.fault = "a node under " + where + " cannot be read";
      break;
    }
    if (label == "BaseIterativeData_t" && label_of(look.cgio, child) == "DataArray_t")
      look.counts.push_back(last_extent(look.cgio, child));
    if (label == "ZoneIterativeData_t" && *name == layout::solution_pointers)
      look.counts.push_back(last_extent(look.cgio, child));
    walk(look, child, path + "/" + *name, depth + 1);
  }
  for (const double child : *children) cgio_release_id(look.cgio, child);
}

// The child's answer: "S<records>" sound, "C<records>", "D<detail>", "N" not a CGNS file.
std::string look_at(const std::string& path, Opener opens) {
  Look look;
  if (cgio_open_file(path.c_str(), CGIO_MODE_READ, CGIO_FILE_NONE, &look.cgio) != CGIO_ERR_NONE)
    return "N";
  double root = 0.0;
  if (cgio_get_root_id(look.cgio, &root) != CGIO_ERR_NONE) return "N";
  walk(look, root, "", 0);
  cgio_close_file(look.cgio);
  if (!look.fault.empty()) return "D" + look.fault;
  if (!look.counts.empty()) {
    const auto [low, high] = std::minmax_element(look.counts.begin(), look.counts.end());
    if (*low != *high) return std::string("C") + std::to_string(std::max(*low, 0L));
  }
  if (opens != nullptr) {
    const std::string refused = opens(path);
    if (!refused.empty()) return "Dthe CGNS library cannot open it: " + refused;
  }
  return std::string("S") +
         std::to_string(look.counts.empty() ? 0 : std::max(look.counts.front(), 0L));
}

// --- Settling the counts, in the child. ---

bool cut_node(int cgio, double id, long records) {
  std::array<char, CGIO_MAX_DATATYPE_LENGTH + 1> type{};
  int rank = 0;
  std::array<cgsize_t, CGIO_MAX_DIMENSIONS> dims{};
  if (cgio_get_data_type(cgio, id, type.data()) != CGIO_ERR_NONE ||
      cgio_get_dimensions(cgio, id, &rank, dims.data()) != CGIO_ERR_NONE || rank < 1)
    return false;
  const auto last = static_cast<std::size_t>(rank - 1);
  if (dims[last] <= records) return true;
  long long per_record = 1;
  for (std::size_t d = 0; d < last; ++d) per_record *= dims[d];
  const std::string_view t(type.data());
  const std::size_t width = t == "C1" ? 1 : t == "I4" || t == "R4" ? 4 : 8;
  std::vector<char> data(static_cast<std::size_t>(per_record * dims[last]) * width);
  if (cgio_read_all_data_type(cgio, id, type.data(), data.data()) != CGIO_ERR_NONE) return false;
  dims[last] = static_cast<cgsize_t>(records);
  return cgio_set_dimensions(cgio, id, type.data(), rank, dims.data()) == CGIO_ERR_NONE &&
         cgio_write_all_data(cgio, id, data.data()) == CGIO_ERR_NONE;
}

// The names of a zone's first `records` solutions, as its FlowSolutionPointers list them;
// nothing when the zone has no such list.
std::optional<std::vector<std::string>> kept_solutions(int cgio, double zone, long records) {
  double pointers = 0.0;
  const std::string path = std::string(layout::zone_iterative) + "/" + layout::solution_pointers;
  if (cgio_get_node_id(cgio, zone, path.c_str(), &pointers) != CGIO_ERR_NONE) return std::nullopt;
  int rank = 0;
  std::array<cgsize_t, CGIO_MAX_DIMENSIONS> dims{};
  std::optional<std::vector<std::string>> names;
  if (cgio_get_dimensions(cgio, pointers, &rank, dims.data()) == CGIO_ERR_NONE && rank == 2 &&
      dims[0] > 0 && dims[1] >= 0) {
    std::string text(static_cast<std::size_t>(dims[0] * dims[1]), ' ');
    if (text.empty() ||
        cgio_read_all_data_type(cgio, pointers, "C1", text.data()) == CGIO_ERR_NONE) {
      names.emplace();
      const auto width = static_cast<std::size_t>(dims[0]);
      for (long r = 0; r < std::min<long>(records, static_cast<long>(dims[1])); ++r) {
        std::string name = text.substr(static_cast<std::size_t>(r) * width, width);
        name.erase(name.find_last_not_of(std::string(" \0", 2)) + 1);
        names->push_back(name);
      }
    }
  }
  cgio_release_id(cgio, pointers);
  return names;
}

bool settle(int cgio, double id, long records, int depth) {
  if (depth > deepest) return false;
  const std::string label = label_of(cgio, id);
  const std::vector<double> children = children_of(cgio, id).value_or(std::vector<double>{});
  bool ok = true;
  // A solution beyond the records kept (the torn one) goes with them: its data would otherwise
  // stay in the file, and in every copy of it, as a record without its fields.
  const auto kept = label == "Zone_t" ? kept_solutions(cgio, id, records) : std::nullopt;
  if (label == "BaseIterativeData_t" || label == "ZoneIterativeData_t") {
    if (label == "BaseIterativeData_t" && records > 0) {
      const int steps = static_cast<int>(records);
      ok = cgio_write_all_data(cgio, id, &steps) == CGIO_ERR_NONE;
    }
    for (const double child : children)
      if (ok && records > 0 && label_of(cgio, child) == "DataArray_t")
        ok = cut_node(cgio, child, records);
  } else {
    for (const double child : children) {
      const std::string child_label = label_of(cgio, child);
      if (kept && child_label == "FlowSolution_t") {
        const auto name = name_of(cgio, child);
        if (name && std::find(kept->begin(), kept->end(), *name) == kept->end()) {
          ok = ok && cgio_delete_node(cgio, id, child) == CGIO_ERR_NONE;
          continue;
        }
      }
      // No record left: the series go whole (the CGNS library wants at least one step).
      if (records == 0 &&
          (child_label == "BaseIterativeData_t" || child_label == "ZoneIterativeData_t")) {
        ok = ok && cgio_delete_node(cgio, id, child) == CGIO_ERR_NONE;
        continue;
      }
      ok = ok && settle(cgio, child, records, depth + 1);
    }
  }
  for (const double child : children) cgio_release_id(cgio, child);
  return ok;
}

std::string settle_file(const std::string& path, long records) {
  int cgio = 0;
  double root = 0.0;
  if (cgio_open_file(path.c_str(), CGIO_MODE_MODIFY, CGIO_FILE_NONE, &cgio) != CGIO_ERR_NONE ||
      cgio_get_root_id(cgio, &root) != CGIO_ERR_NONE)
    return "F";
  const bool ok = settle(cgio, root, records, 0);
  return cgio_close_file(cgio) == CGIO_ERR_NONE && ok ? "S" : "F";
}

// --- The child process. ---

}  // namespace

// HDF5 can decode a damaged table into memory it never sets and then free what it finds
// there: whether that crashes depends on what the heap held. A fresh child's heap holds
// zeros, the program's own does not; so the child fills every block it gets or frees with
// a pattern, and an entry left unset crashes the look instead of passing it.
void perturb_heap() { ::mallopt(M_PERTURB, 165); }

namespace {

// Runs `action` in a child process and returns its answer; nothing when the child gave
// none (it crashed, was ended, or took too long).
std::optional<std::string> in_child(const std::function<std::string()>& action, int& signal) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  std::fflush(nullptr);
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return std::nullopt;
  }
  if (child == 0) {
    // The look ends with the program it looks for: a solver killed meanwhile must not leave it
    // holding the writer lock (inherited with the descriptor) for up to the time limit.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(2);
    ::close(fds[0]);
    // What the libraries say of a damaged file (or a sanitizer of their crash) is not the
    // program's to show: the answer, or its absence, says it.
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (quiet >= 0) ::dup2(quiet, STDERR_FILENO);
    ::alarm(look_time_limit);
    perturb_heap();
    const std::string answer = action() + "\n";
    for (std::size_t at = 0; at < answer.size();) {
      const ssize_t put = ::write(fds[1], answer.data() + at, answer.size() - at);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) ::_exit(2);
      at += static_cast<std::size_t>(put);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string answer;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t got = ::read(fds[0], buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    answer.append(buffer.data(), static_cast<std::size_t>(got));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !answer.ends_with('\n'))
    return std::nullopt;
  answer.pop_back();
  return answer;
}

}  // namespace

Finding examine(const std::string& path, Opener opens) {
  int signal = 0;
  const auto answer = in_child([&] { return look_at(path, opens); }, signal);
  Finding found;
  if (!answer || answer->empty()) {
    found.kind = Finding::Kind::damaged;
    found.detail = signal != 0 ? "reading its structure ended the reader by signal " +
                                     std::to_string(signal) + " (" + strsignal(signal) + ")"
                               : "reading its structure failed";
    return found;
  }
  switch ((*answer)[0]) {
    case 'C':
      found.kind = Finding::Kind::counts_disagree;
      found.records = std::atol(answer->c_str() + 1);
      break;
    case 'D':
      found.kind = Finding::Kind::damaged;
      found.detail = answer->substr(1);
      break;
    case 'N':
      found.kind = Finding::Kind::not_cgns;
      break;
    default:
      found.records = std::atol(answer->c_str() + 1);
      break;
  }
  return found;
}

bool settle_counts(const std::string& path, long records) {
  int signal = 0;
  const auto answer = in_child([&] { return settle_file(path, records); }, signal);
  return answer && *answer == "S";
}

std::string damaged_message(const std::string& path, const std::string& detail) {
  return "the project file \"" + path + "\" is damaged (" + detail + ")";
}

}  // namespace project_check
