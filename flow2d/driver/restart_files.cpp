#include "restart_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "console.h"
#include "flow2d_state.h"
#include "output_files.h"
#include "project_input.h"
#include "suspended_load.h"

namespace flow2d {

static_assert(std::endian::native == std::endian::little,
              "restart records are written in the machine's own byte order");

namespace {

namespace fs = std::filesystem;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Suspended load runs only over a movable bed: "ICON_12" = 1 alone is ignored, and its run
// writes and reads no record of it.
bool suspended_load() {
  return run_control.switch_table(12) == 1 && run_control.switch_table(13) == 1;
}

// Byte counts of records 2 to 5 for n nodes and nc classes.
std::int64_t record2_bytes(int n) { return std::int64_t{68} * n; }
std::int64_t record3_bytes(int n, int nc) { return std::int64_t{8} * n * nc * bed_layers; }
std::int64_t record4_bytes(int n) { return std::int64_t{8} * n * bed_layers; }
std::int64_t record5_bytes(int n, int nc) { return std::int64_t{8} * n * (nc - 1); }
// The exchange with the bed still owed to the water, written after the other records with
// suspended load: pickup rate and reference concentration of every class, then the grains
// the bed step took out of the bed (or put into it) at every node, per class.
std::int64_t exchange_record_bytes(int n, int nc) { return std::int64_t{16} * n * nc; }
std::int64_t exchange_grains_record_bytes(int n, int nc) { return std::int64_t{8} * n * nc; }

// ---------------------------------------------------------------------------------------
// Reading.

[[noreturn]] void reading_error(const std::string& detail = {}) {
  console_format("(/' RESTART FILE READING ERROR . CHECK RESTART FILE .')");
  if (!detail.empty()) console_text(" " + detail + "\n");
  stop_run();
}

bool read_marker(std::FILE* f, std::uint32_t& marker, std::size_t& got) {
  unsigned char bytes[4];
  got = std::fread(bytes, 1, 4, f);
  if (got != 4) return false;
  std::memcpy(&marker, bytes, 4);
  return true;
}

// Reads one record of `expected` bytes into `payload`. Returns false when the file ends
// before the record starts and `optional` is set; every other fault is the reading error.
bool read_record(std::FILE* f, int number, std::int64_t expected,
                 std::vector<unsigned char>& payload, bool optional) {
  const std::string name = "RECORD " + std::to_string(number);
  std::uint32_t head = 0;
  std::size_t got = 0;
  if (!read_marker(f, head, got)) {
    if (got == 0 && optional) return false;
    reading_error(name + " IS MISSING .");
  }
  if (head != expected) {
    std::string detail = name + " HOLDS " + std::to_string(head) + " BYTES , THIS RUN NEEDS " +
                         std::to_string(expected) + " BYTES";
    if (number == 2) {
      detail += head % 68 == 0 ? " (FILE WRITTEN FOR " + std::to_string(head / 68) + " NODES, "
                               : " (NOT A WHOLE NUMBER OF NODES, ";
      detail += "THIS RUN HAS " + std::to_string(mesh.node_count) + ")";
    }
    reading_error(detail + " .");
  }
  payload.resize(static_cast<std::size_t>(expected));
  if (std::fread(payload.data(), 1, payload.size(), f) != payload.size()) {
    reading_error(name + " IS CUT SHORT .");
  }
  std::uint32_t tail = 0;
  if (!read_marker(f, tail, got)) reading_error(name + " IS CUT SHORT .");
  if (tail != head) {
    reading_error(name + " : LENGTH MARKERS " + std::to_string(head) + " AND " +
                  std::to_string(tail) + " DIFFER .");
  }
  return true;
}

// Copies consecutive values out of a record.
class RecordReader {
public:
  explicit RecordReader(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}
  double real() { return take<double>(); }
  int integer() { return take<std::int32_t>(); }

private:
  template <class T>
  T take() {
    T value;
    std::memcpy(&value, bytes_.data() + at_, sizeof(T));
    at_ += sizeof(T);
    return value;
  }
  const std::vector<unsigned char>& bytes_;
  std::size_t at_ = 0;
};

// The values of a record are checked as they are taken: a real that is not a number (or is
// infinite) and a wet flag other than 0 and 1 are the reading error, with a line naming the
// file, the record, the node and the table (its class `q` and layer `k` where not 0).
class CheckedValues {
public:
  CheckedValues(const std::string& path, int record) : path_(path), record_(record) {}
  double real(double value, int node, const char* table, int q = 0, int k = 0) const {
    if (!std::isfinite(value)) {
      std::string what = table;
      if (q != 0) what += " OF CLASS " + std::to_string(q);
      if (k != 0) what += " IN LAYER " + std::to_string(k);
      refuse(node, what + (std::isnan(value) ? " IS NOT A NUMBER" : " IS INFINITE"));
    }
    return value;
  }
  // A depth is a number of 0 or more: a negative one would be negative water.
  double depth(double value, int node) const {
    real(value, node, "DEPTH");
    if (value < 0.0) refuse(node, "DEPTH IS NEGATIVE");
    return value;
  }
  int wet_flag(int value, int node) const {
    if (value != 0 && value != 1) {
      refuse(node, "WET FLAG IS " + std::to_string(value) + " , NOT 0 OR 1");
    }
    return value;
  }

private:
  [[noreturn]] void refuse(int node, const std::string& what) const {
    reading_error(path_ + " : RECORD " + std::to_string(record_) + " , NODE " +
                  std::to_string(node) + " : " + what + " .");
  }
  const std::string& path_;
  int record_;
};

// The bed exchange still owed to the water, when the run has suspended load: a file that an
// earlier version wrote ends before it and is read as before (no exchange owed). The grains
// owed follow in the next record; a file without them owes the exchange by its rates.
void read_owed_exchange(std::FILE* f, int number, const std::string& path) {
  if (!suspended_load()) return;
  const int n = mesh.node_count;
  const int nc = sediment.class_count;
  std::vector<unsigned char> payload;
  if (!read_record(f, number, exchange_record_bytes(n, nc), payload, true)) return;
  run_control.suspended_exchange_owed = true;
  owe_exchange_by_rates();
  RecordReader r(payload);
  const CheckedValues c(path, number);
  for (int q = 1; q <= nc; ++q) {
    for (int i = 1; i <= n; ++i) sediment.pickup_rate(i, q) = c.real(r.real(), i, "PICKUP RATE", q);
    for (int i = 1; i <= n; ++i) {
      sediment.reference_concentration(i, q) =
          c.real(r.real(), i, "REFERENCE CONCENTRATION", q);
    }
  }
  // The bed was charged node by node with the grains of the bed step: the water pays the same
  // grains at the same nodes, whatever the wet elements around them have become since.
  if (!read_record(f, number + 1, exchange_grains_record_bytes(n, nc), payload, true)) return;
  RecordReader g(payload);
  const CheckedValues cg(path, number + 1);
  for (int q = 1; q <= nc; ++q) {
    for (int i = 1; i <= n; ++i) owe_exchange_grains(i, q, cg.real(g.real(), i, "GRAINS OWED", q));
  }
}

void write_time_warning(double restart_time) {
  const char* format =
      "(///5X,' WARNNING  ---  START TIME AT ',F15.3,'  SEC ,    BUT RESTART FILE TIME AT ',"
      "F15.3,' SEC')";
  console_format(format, {run_control.start_time, restart_time_shown(restart_time)});
  file_format(open_files.print_file, format, {run_control.start_time, restart_time});
  // Why the run stops and what to change.
  const char* reason =
      "(5X,' THE RUN STOPS : START_TIME MUST EQUAL THE TIME OF THE RESTART FILE (TO THE ',"
      "'MILLISECOND)'/5X,' SET START_TIME TO ',F15.3,' SEC , OR NAME IN IR_FILE A RESTART ',"
      "'FILE WRITTEN AT ',F15.3,' SEC')";
  console_format(reason, {restart_time_shown(restart_time), run_control.start_time});
  file_format(open_files.print_file, reason, {restart_time_shown(restart_time),
                                              run_control.start_time});
}

// ---------------------------------------------------------------------------------------
// Writing.

[[noreturn]] void writing_error(const std::string& detail = {}) {
  console_format("(/' RESTART FILE WRITING ERROR . CHECK RESTART FILE .')");
  if (!detail.empty()) console_text(" " + detail + "\n");
  stop_run();
}

class RecordWriter {
public:
  void real(double v) { put(v); }
  void integer(int v) { put(static_cast<std::int32_t>(v)); }
  // Frames the values gathered since the last call as one record and appends it to `out`.
  void finish(std::vector<unsigned char>& out) {
    const auto size = static_cast<std::uint32_t>(body_.size());
    append(out, size);
    out.insert(out.end(), body_.begin(), body_.end());
    append(out, size);
    body_.clear();
  }

private:
  template <class T>
  static void append(std::vector<unsigned char>& out, T v) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &v, sizeof(T));
    out.insert(out.end(), bytes, bytes + sizeof(T));
  }
  template <class T>
  void put(T v) {
    append(body_, v);
  }
  std::vector<unsigned char> body_;
};

std::vector<unsigned char> restart_bytes() {
  const int n = mesh.node_count;
  const int nc = sediment.class_count;
  std::vector<unsigned char> out;
  RecordWriter w;
  w.real(run_control.current_time);
  w.finish(out);
  const HydraulicState& h = hydraulics;
  for (int i = 1; i <= n; ++i) w.real(h.velocity_x(i));
  for (int i = 1; i <= n; ++i) w.real(h.velocity_y(i));
  for (int i = 1; i <= n; ++i) w.real(h.flow_depth(i));
  for (int i = 1; i <= n; ++i) w.real(mesh.bed_elevation(i));
  for (int i = 1; i <= n; ++i) w.real(h.reserved_node_table1(i));
  for (int i = 1; i <= n; ++i) w.real(h.reserved_node_table2(i));
  for (int i = 1; i <= n; ++i) w.real(sediment.suspended_concentration(i, 1));
  for (int i = 1; i <= n; ++i) w.real(sediment.bed_change(i));
  for (int i = 1; i <= n; ++i) w.integer(h.wet_flag(i));
  w.finish(out);
  if (nc >= 2) {
    for (int k = 1; k <= bed_layers; ++k) {
      for (int q = 1; q <= nc; ++q) {
        for (int i = 1; i <= n; ++i) w.real(sediment.layer_fraction(i, q, k));
      }
    }
    w.finish(out);
    for (int k = 1; k <= bed_layers; ++k) {
      for (int i = 1; i <= n; ++i) w.real(sediment.layer_thickness(i, k));
    }
    w.finish(out);
    if (suspended_load()) {
      for (int q = 2; q <= nc; ++q) {
        for (int i = 1; i <= n; ++i) w.real(sediment.suspended_concentration(i, q));
      }
      w.finish(out);
    }
  }
  // A bed step changes the bed at once and leaves the pickup rate and reference
  // concentration for the first step after it to move the same grains between the bed and
  // the water. A file written at the end of a bed step's time step holds that exchange, still
  // owed; written later, the water has had it, and the file holds none (zeros), so that the
  // continued run neither loses nor gives it twice.
  if (suspended_load()) {
    const bool owed =
        run_control.sediment_step_counter == 0 && run_control.suspended_exchange_owed;
    for (int q = 1; q <= nc; ++q) {
      for (int i = 1; i <= n; ++i) w.real(owed ? sediment.pickup_rate(i, q) : 0.0);
      for (int i = 1; i <= n; ++i) w.real(owed ? sediment.reference_concentration(i, q) : 0.0);
    }
    w.finish(out);
    // The exchange is owed node by node: the grains the bed gave up or took at each node,
    // which the pickup rate and reference concentration spread over the wet elements around
    // it would not give back where the wet/dry task after the bed step has changed them.
    for (int q = 1; q <= nc; ++q) {
      for (int i = 1; i <= n; ++i) w.real(owed ? bed_step_exchange_grains(i, q) : 0.0);
    }
    w.finish(out);
  }
  return out;
}

std::string restart_output_path() { return resolve_input_path(run_texts.restart_output_name); }

fs::path folder_of(const std::string& path) {
  const fs::path folder = fs::path(path).parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

bool write_all(int fd, const std::vector<unsigned char>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The host layer's reason why the restart output may not be written at `path`, in capitals;
// empty when it may.
std::string output_refusal(const std::string& path) {
  std::string reason = output_files::refusal(path, run_texts.project_path);
  for (char& c : reason) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return reason;
}

// Writes `bytes` as `path`, whole or not at all. The data go first to an unnamed file in the
// target folder (a killed run leaves nothing behind), which takes a name only once written and
// synced; that name then replaces the old file in one rename. Where the file system has no
// unnamed files, a named temporary is used and removed on failure.
void replace_file(const std::string& path, const std::vector<unsigned char>& bytes) {
  const std::string folder = folder_of(path).string();
  const std::string temporary = path + ".writing." + std::to_string(::getpid());
  int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  const bool unnamed = fd >= 0;
  if (!unnamed) {
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) writing_error(path + " : " + std::strerror(errno));
  }
  std::string fault;
  bool named = !unnamed;
  if (!write_all(fd, bytes)) fault = std::strerror(errno);
  if (fault.empty() && ::fsync(fd) != 0) fault = std::strerror(errno);
  if (fault.empty() && unnamed) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      fault = std::strerror(errno);
    } else {
      named = true;
    }
  }
  if (::close(fd) != 0 && fault.empty()) fault = std::strerror(errno);
  // A solver that set to work on the file since the run's start keeps its run.
  if (fault.empty()) fault = output_refusal(path);
  if (fault.empty() && std::rename(temporary.c_str(), path.c_str()) != 0) {
    fault = std::strerror(errno);
  }
  if (!fault.empty()) {
    if (named) ::unlink(temporary.c_str());
    writing_error(path + " : " + fault);
  }
}

}  // namespace

bool restart_time_matches(double restart_time, double start_time) {
  if (restart_time == start_time) return true;
  const double a = std::trunc(restart_time * 1000.0 + 0.5);
  const double b = std::trunc(start_time * 1000.0 + single_0_1);
  constexpr double limit = 9.0e15;  // whole thousandths held exactly
  if (!(std::abs(a) < limit) || !(std::abs(b) < limit)) return false;
  return static_cast<std::int64_t>(a) == static_cast<std::int64_t>(b);
}

double restart_time_shown(double restart_time) {
  const double a = std::trunc(restart_time * 1000.0 + 0.5);
  if (!(std::abs(a) < 9.0e15)) return restart_time;
  return static_cast<double>(static_cast<std::int64_t>(a)) * single_0_001;
}

void check_restart_output_target() {
  const std::string path = restart_output_path();
  if (path.empty()) writing_error("OR_FILE IS BLANK .");
  std::error_code ec;
  const fs::path folder = folder_of(path);
  if (!fs::is_directory(folder, ec)) writing_error("NO SUCH FOLDER : " + folder.string());
  // The file is renamed over whatever stands at its path: only a plain file may be replaced
  // (a link would become a file, a device or pipe would be taken away).
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) writing_error(path + " IS A FOLDER .");
    if (!S_ISREG(st.st_mode)) writing_error(path + " IS NOT A PLAIN FILE .");
  }
  // Never under the name of a side file of a project, nor over a file another process writes:
  // the host layer's one check of outputs.
  if (const std::string reason = output_refusal(path); !reason.empty())
    writing_error(path + " : " + reason);
  // The file and its temporary name must fit the folder's file system: a name too long was
  // found only after the whole run, and the state of its end was lost.
  const long name_max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  const std::string temporary =
      fs::path(path).filename().string() + ".writing." + std::to_string(::getpid());
  if (name_max > 0 && temporary.size() > static_cast<std::size_t>(name_max)) {
    writing_error(path + " : THE NAME IS TOO LONG FOR ITS FOLDER (" + std::to_string(name_max) +
                  " CHARACTERS AT MOST, WITH THE TEMPORARY NAME'S " +
                  std::to_string(temporary.size() - fs::path(path).filename().string().size()) +
                  ")");
  }
  // The folder must take a new file: tried with an unnamed one, or a named one removed at once.
  int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) {
    const std::string probe = path + ".writing." + std::to_string(::getpid());
    fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) writing_error(folder.string() + " : " + std::strerror(errno));
    ::unlink(probe.c_str());
  }
  ::close(fd);
}

namespace {

// The records of the file that this run reads, in order; returns after the last one present.
void read_restart_records(FileHandle& file, const std::string& path) {
  std::FILE* f = file.get();
  const int n = mesh.node_count;
  const int nc = sediment.class_count;
  std::vector<unsigned char> payload;

  read_record(f, 1, 8, payload, false);
  const double restart_time = RecordReader(payload).real();
  run_control.current_time = restart_time;
  if (!restart_time_matches(restart_time, run_control.start_time)) {
    file.reset();
    write_time_warning(restart_time);
    stop_run();
  }

  read_record(f, 2, record2_bytes(n), payload, false);
  {
    RecordReader r(payload);
    const CheckedValues c(path, 2);
    HydraulicState& h = hydraulics;
    for (int i = 1; i <= n; ++i) h.velocity_x(i) = c.real(r.real(), i, "VELOCITY X");
    for (int i = 1; i <= n; ++i) h.velocity_y(i) = c.real(r.real(), i, "VELOCITY Y");
    for (int i = 1; i <= n; ++i) h.flow_depth(i) = c.depth(r.real(), i);
    for (int i = 1; i <= n; ++i) mesh.bed_elevation(i) = c.real(r.real(), i, "BED ELEVATION");
    for (int i = 1; i <= n; ++i) {
      h.reserved_node_table1(i) = c.real(r.real(), i, "RESERVED TABLE 1");
    }
    for (int i = 1; i <= n; ++i) {
      h.reserved_node_table2(i) = c.real(r.real(), i, "RESERVED TABLE 2");
    }
    for (int i = 1; i <= n; ++i) {
      sediment.suspended_concentration(i, 1) = c.real(r.real(), i, "SUSPENDED CONCENTRATION", 1);
    }
    for (int i = 1; i <= n; ++i) sediment.bed_change(i) = c.real(r.real(), i, "BED CHANGE");
    for (int i = 1; i <= n; ++i) h.wet_flag(i) = c.wet_flag(r.integer(), i);
  }
  if (nc < 2) {
    read_owed_exchange(f, 3, path);
    return;
  }

  if (!read_record(f, 3, record3_bytes(n, nc), payload, true)) return;
  {
    RecordReader r(payload);
    const CheckedValues c(path, 3);
    for (int k = 1; k <= bed_layers; ++k) {
      for (int q = 1; q <= nc; ++q) {
        for (int i = 1; i <= n; ++i) {
          sediment.layer_fraction(i, q, k) = c.real(r.real(), i, "LAYER FRACTION", q, k);
        }
      }
    }
  }
  if (!read_record(f, 4, record4_bytes(n), payload, true)) return;
  {
    RecordReader r(payload);
    const CheckedValues c(path, 4);
    for (int k = 1; k <= bed_layers; ++k) {
      for (int i = 1; i <= n; ++i) {
        sediment.layer_thickness(i, k) = c.real(r.real(), i, "LAYER THICKNESS", 0, k);
      }
    }
  }
  if (!suspended_load()) return;
  if (!read_record(f, 5, record5_bytes(n, nc), payload, true)) return;
  {
    RecordReader r(payload);
    const CheckedValues c(path, 5);
    for (int q = 2; q <= nc; ++q) {
      for (int i = 1; i <= n; ++i) {
        sediment.suspended_concentration(i, q) =
            c.real(r.real(), i, "SUSPENDED CONCENTRATION", q);
      }
    }
  }
  read_owed_exchange(f, 6, path);
}

// What follows the records read may only be whole records of a run with more tables (the
// suspended load of a run that had it); anything else means that the file is not the one
// its records say it is.
void refuse_trailing_bytes(std::FILE* f, const std::string& path) {
  const long at = std::ftell(f);
  long whole_records_end = at;
  for (;;) {
    std::uint32_t head = 0;
    std::size_t got = 0;
    if (!read_marker(f, head, got)) {
      if (got == 0) return;
      break;
    }
    if (std::fseek(f, static_cast<long>(head), SEEK_CUR) != 0) break;
    std::uint32_t tail = 0;
    if (!read_marker(f, tail, got) || tail != head) break;
    whole_records_end = std::ftell(f);
  }
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  reading_error(path + " : " + std::to_string(size - whole_records_end) +
                " BYTES AFTER ITS LAST RECORD .");
}

}  // namespace

void read_restart_file() {
  const std::string path = resolve_input_path(run_texts.restart_input_name);
  FileHandle file(path.empty() ? nullptr : std::fopen(path.c_str(), "rb"));
  const int open_error = errno;
  if (!file) {
    const std::string& problem = restart_input_name_problem;
    reading_error(!path.empty() ? path + " : " + std::strerror(open_error)
                                : "IR_FILE " + (problem.empty() ? "IS BLANK" : problem));
  }
  read_restart_records(file, path);
  refuse_trailing_bytes(file.get(), path);
}

void write_restart_file() { replace_file(restart_output_path(), restart_bytes()); }

}  // namespace flow2d
