// The set-up of a run: the project file, the grid and every condition in their fixed order,
// the field set and its initial state, the bed, an optional hot start, the first
// classification, then the 3-D grid (the run's first change of the project file), the initial
// record, the solver settings; then the time loop.
#include "main_program.h"

#include <cgnslib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "output_files.h"

#include "console.h"
#include "fields_m.h"
#include "flagdeter_m.h"
#include "host_calls.h"
#include "hotstart_m.h"
#include "neltolib.h"
#include "platform.h"
#include "tecplot_m.h"
#include "timestep_m.h"
#include "vorticity_m.h"
#include "wall_m.h"
#include "whole_file.h"

namespace les3d {

void print_line(std::initializer_list<textfmt::Value> values) {
  std::cout << textfmt::list_line(values) << std::flush;
}

std::string number_text(double value) {
  if (std::isnan(value)) return "nan";
  std::array<char, 32> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
  return std::string(text.data(), end);
}

namespace {

// Exit status of the error stops met by the main program itself, and of a grid whose storage
// the process cannot obtain (the status of the field set's allocation error).
constexpr int error_status = 1;
constexpr int memory_status = 2;

// Text conditions are read into a buffer this long and lose their trailing blanks; a path
// is never cut at the host's customary 200 characters (a longer text is a read error).
constexpr std::size_t text_buffer_length = 4096;

// Largest "kmaxItm": 2^30 layers is the last power of two of a 32-bit count.
constexpr int largest_kmax_exponent = 30;

// Side walls need this many cells across the channel: the wall rows 1 and jmax sample the
// rows 2 and jmax - 1, which with fewer cells are the other wall's row or the ghost row.
constexpr int side_wall_cells = 3;

// Largest multigrid settings a step could need. Smoothing sweeps per level visit: the
// coarsest level itself stops after 100. Cycles per step: each cycle lowers the residual by
// an order or so, so that a few dozen reach any tolerance a double can hold and a thousand
// leave room for a slowly converging case. Coarser-level visits per visit: at 8 each
// coarser level already costs as much as the one above it, and beyond that the work of the
// coarsest levels grows as a power of the count.
constexpr int largest_sweeps = 100;
constexpr int largest_cycles = 1000;
constexpr int largest_coarse_visits = 8;

[[noreturn]] void stop_with(std::string_view message, int exit_status = error_status) {
  print_line({std::string(message)});
  platform::wait_for_enter();
  throw RunStop{exit_status};
}

int read_integer(std::string_view key) {
  int value = 0;
  int ier = 0;
  CG_NELTO_READ_INTEGER_F(key, value, ier);
  check_read("CG_NELTO_READ_INTEGER_F", key, ier);
  return value;
}

double read_real(std::string_view key) {
  double value = 0.0;
  int ier = 0;
  CG_NELTO_READ_REAL_F(key, value, ier);
  check_read("CG_NELTO_READ_REAL_F", key, ier);
  return value;
}

std::string read_text(std::string_view key) {
  std::vector<char> buffer(text_buffer_length, ' ');
  int ier = 0;
  CG_NELTO_READ_STRING_F(key, buffer, ier);
  check_read("CG_NELTO_READ_STRING_F", key, ier);
  std::string text(buffer.begin(), buffer.end());
  const auto last = text.find_last_not_of(std::string(" \0", 2));
  text.erase(last == std::string::npos ? 0 : last + 1);
  return text;
}

// A condition read ahead of its turn, so that its value can be refused before anything is
// written: no status test and no status hook. A key that is missing or cannot be read is
// empty here and met again at its own read, which stops the run with the read error.
std::optional<int> peek_integer(std::string_view key) {
  int value = 0;
  int ier = 0;
  CG_NELTO_READ_INTEGER_F(key, value, ier);
  return ier == 0 ? std::optional<int>(value) : std::nullopt;
}

std::optional<double> peek_real(std::string_view key) {
  double value = 0.0;
  int ier = 0;
  CG_NELTO_READ_REAL_F(key, value, ier);
  return ier == 0 ? std::optional<double>(value) : std::nullopt;
}

// The folder and the base name of the auxiliary files are left-adjusted: a condition text
// that begins with blanks names the same folder or file as without them.
std::string left_adjusted(std::string text) {
  text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
  return text;
}

}  // namespace

std::string resolve_path(const std::string& folder, const std::string& name) {
  if (name.empty()) return folder.empty() ? std::string(".") : folder;
  if (name.front() == '/' || folder.empty()) return name;
  return folder + "/" + name;
}

void store_boundary_types(int xbound, int ybound, int zbound) {
  if (xbound == 0) {
    for (int var = bc_p; var <= bc_w; ++var) bcType[var][west] = bcType[var][east] = 0;
    for (auto& row : bcValue) row[west] = row[east] = 0.0;
  }
  for (int var = bc_u; var <= bc_w; ++var) {
    bcType[var][south] = bcType[var][north] = ybound == 0 ? 0 : -1;
  }
  bcType[bc_p][south] = bcType[bc_p][north] = ybound == 0 ? 0 : 1;
  for (auto& row : bcValue) row[south] = row[north] = 0.0;
  // The bottom is a closed no-slip wall: w is 0 on it and the pressure has no normal gradient
  // there, so that no water passes the floor of the channel (the bed itself lies inside the
  // domain as an immersed boundary).
  bcType[bc_u][bottom] = -1;
  bcType[bc_v][bottom] = -1;
  bcType[bc_w][bottom] = -1;
  bcType[bc_p][bottom] = 1;
  bcType[bc_u][top] = zbound == 0 ? 1 : -1;
  bcType[bc_v][top] = zbound == 0 ? 1 : -1;
  bcType[bc_w][top] = -1;
  bcType[bc_p][top] = 1;
  for (auto& row : bcValue) row[bottom] = row[top] = 0.0;
}

void cell_centre_bed(const hydro::Table2D<double>& zbnode) {
  for (int j = 1; j <= jmax; ++j) {
    for (int i = 1; i <= imax; ++i) {
      zb(i, j) = 0.25 * (zbnode(i - 1, j - 1) + zbnode(i, j - 1) + zbnode(i - 1, j) + zbnode(i, j));
    }
  }
  const double cs_ = std::abs(bcType[bc_p][south]);
  const double cn = std::abs(bcType[bc_p][north]);
  for (int i = 0; i <= imax + 1; ++i) {
    zb(i, 0) = cs_ * zb(i, 1) + (1.0 - cs_) * zb(i, jmax);
    zb(i, jmax + 1) = cn * zb(i, jmax) + (1.0 - cn) * zb(i, 1);
  }
  const double cw = std::abs(bcType[bc_p][west]);
  const double ce = std::abs(bcType[bc_p][east]);
  for (int j = 0; j <= jmax + 1; ++j) {
    zb(0, j) = cw * zb(1, j) + (1.0 - cw) * zb(imax, j);
    zb(imax + 1, j) = ce * zb(imax, j) + (1.0 - ce) * zb(1, j);
  }
}

void set_floating_point_mode() {
  platform::enable_flush_to_zero();
#pragma omp parallel
  platform::enable_flush_to_zero();
}

void check_read(std::string_view call, std::string_view key, int status) {
  if (test_hooks::status_hook) {
    test_hooks::status_hook(std::string(call) + (key.empty() ? "" : " ") + std::string(key),
                            status);
  }
  if (status == 0) return;
  // The host library says why its last read failed; the grid reads name no key.
  const std::string_view problem = NELTO_READ_PROBLEM();
  if (!key.empty() && !problem.empty()) {
    const std::string_view what =
        call == "CG_NELTO_READ_GRID_REAL_NODE_F" ? "node attribute" : "condition";
    // A value of the wrong type: the type the key needs.
    const std::string_view needed = call == "CG_NELTO_READ_INTEGER_F" ? ": it needs an integer"
                                    : call == "CG_NELTO_READ_REAL_F"  ? ": it needs a real number"
                                    : call == "CG_NELTO_READ_STRING_F" ? ": it needs a text"
                                                                       : "";
    print_line({"ERROR : The " + std::string(what) + " \"" + std::string(key) + "\" " +
                std::string(problem) +
                std::string(problem == "has the wrong type" ? needed : "") + " ..."});
  }
  stop_with("Error in reading the cgn file ...");
}

void check_write(std::string_view call, std::string_view name, int status) {
  if (test_hooks::status_hook) {
    test_hooks::status_hook(std::string(call) + (name.empty() ? "" : " ") + std::string(name),
                            status);
  }
  if (status != 0) stop_with("Error in writing to the cgn file ...");
}

void refuse(const std::string& reason) { stop_with("ERROR : " + reason); }

void write_record_fields(MainValues& main) {
  int ier = 0;
  CG_NELTO_WRITE_SOL_TIME_F(time, ier);
  check_write("CG_NELTO_WRITE_SOL_TIME_F", "", ier);
  const std::pair<const char*, hydro::Table3D<double>*> fields[] = {
      {"VelocityX", &main.unode},         {"VelocityY", &main.vnode},
      {"VelocityZ", &main.wnode},         {"Pressure", &main.pnode},
      {"Vorticity", &main.vorticitynode}, {"Coherent", &main.coherentnode}};
  for (const auto& [name, values] : fields) {
    CG_NELTO_WRITE_SOL_REAL_F(name, values->data(), ier);
    check_write("CG_NELTO_WRITE_SOL_REAL_F", name, ier);
  }
}

void compute_node_fields(MainValues& main) {
  for (int k = 0; k <= kmax; ++k) {
    for (int j = 0; j <= jmax; ++j) {
      for (int i = 0; i <= imax; ++i) {
        main.unode(i, j, k) =
            0.25 * (u(i, j, k) + u(i, j + 1, k) + u(i, j, k + 1) + u(i, j + 1, k + 1));
        main.vnode(i, j, k) =
            0.25 * (v(i, j, k) + v(i + 1, j, k) + v(i, j, k + 1) + v(i + 1, j, k + 1));
        main.wnode(i, j, k) =
            0.25 * (w(i, j, k) + w(i + 1, j, k) + w(i, j + 1, k) + w(i + 1, j + 1, k));
        const auto corner_mean = [&](const Field& f) {
          return 0.125 * (f(i, j, k) + f(i + 1, j, k) + f(i, j + 1, k) + f(i + 1, j + 1, k) +
                          f(i, j, k + 1) + f(i + 1, j, k + 1) + f(i, j + 1, k + 1) +
                          f(i + 1, j + 1, k + 1));
        };
        main.pnode(i, j, k) = corner_mean(p);
        main.vorticitynode(i, j, k) = corner_mean(vorticity);
        main.coherentnode(i, j, k) = corner_mean(coherent);
        if (main.znode(i, j, k) <= main.zbnode(i, j)) {
          main.unode(i, j, k) = 0.0;
          main.vnode(i, j, k) = 0.0;
          main.wnode(i, j, k) = 0.0;
          main.vorticitynode(i, j, k) = 0.0;
          main.coherentnode(i, j, k) = 0.0;
        }
      }
    }
  }
}

namespace {

// Bytes of the main program's node arrays: nine 3-D arrays and the node bed.
double node_array_bytes(int ni, int nj, int nk) {
  const double plan = (static_cast<double>(ni) + 1.0) * (static_cast<double>(nj) + 1.0);
  return static_cast<double>(sizeof(double)) * plan * (9.0 * (static_cast<double>(nk) + 1.0) + 1.0);
}

// A memory size for a message, in decimal megabytes or gigabytes with one decimal.
std::string memory_text(double bytes) {
  const bool giga = bytes >= 1e9;
  std::array<char, 64> text{};
  std::snprintf(text.data(), text.size(), "%.1f %s", bytes / (giga ? 1e9 : 1e6),
                giga ? "GB" : "MB");
  return text.data();
}

// The storage of the run, estimated from the cell counts before anything is created or
// written, against what the process can still obtain; refused with both figures.
void check_memory(int kmax_exponent) {
  const double need = node_array_bytes(imax, jmax, kmax) + field_set_bytes(imax, jmax, kmax) +
                      channel_passage_bytes(imax, jmax, kmax);
  const auto at_hand = memory_at_hand();
  if (!at_hand || need <= *at_hand) return;
  stop_with("ERROR : The fields and levels of " + std::to_string(imax) + " x " +
                std::to_string(jmax) + " x " + std::to_string(kmax) +
                " cells (kmaxItm = " + std::to_string(kmax_exponent) + ") need about " +
                memory_text(need) + "; this process can obtain " + memory_text(*at_hand) + " ...",
            memory_status);
}

// A start time that adding the time step leaves unchanged: the time would never advance.
void check_advance(double start, double step_length, const std::string& step_name,
                   const std::string& source) {
  if (start + step_length != start) return;
  refuse(step_name + " " + number_text(step_length) + " s cannot advance the start time " +
         number_text(start) + " s (" + source + ") ...");
}

// The name of the time step for check_advance: the fixed step, or the adaptive step's cap.
std::string step_name(int timetype) {
  return timetype == 1 ? "The time step" : "The largest adaptive time step";
}

// A multigrid count beyond `largest`. A count below 0 does what 0 does (no sweep, no
// coarser-level visit, one cycle) and is taken as it is.
void check_count(std::string_view key, std::optional<int> value, int largest) {
  if (!value || *value <= largest) return;
  refuse(std::string(key) + " must be at most " + std::to_string(largest) + " (below 0 it acts "
         "as 0), not " + std::to_string(*value) + " ...");
}

// On a grid with coarser levels a cycle without a smoothing sweep (both counts 0 or less) only
// adds the correction of the coarsest level, which the next cycle finds already made: the
// residual of the pressure equation stays where it is, and every step ends at the cycle limit
// with the velocity not projected. (A grid without coarser levels relaxes its one level
// whatever the counts.)
void check_smoothing(std::optional<int> pre, std::optional<int> post) {
  if (!pre || !post || *pre > 0 || *post > 0 || coarsest_level(imax, jmax, kmax) == 0) return;
  refuse(std::string("ipresItm and ipostsItm are both 0") +
         (*pre == 0 && *post == 0 ? "" : " or less") +
         ": a multigrid cycle would smooth no level, so it cannot reduce the residual of the "
         "pressure equation ...");
}

// The solver settings are read after the initial record. One that cannot be read is read here
// already, in their order, so that its read error stops the run before the project file is
// changed.
void read_solver_settings_ahead() {
  using namespace std::string_view_literals;
  const std::pair<std::string_view, bool> settings[] = {  // key, real
      {"smagorinskyItm", true}, {"iIBMItm", false},   {"iCycleItm", false},
      {"igammaItm", false},     {"ipresItm", false},  {"ipostsItm", false},
      {"kpoismaxItm", false},   {"epsItm", true}};
  for (const auto& [key, real] : settings) {
    if (key == "igammaItm"sv && peek_integer("iCycleItm") == 1) continue;
    if (real && !peek_real(key)) read_real(key);
    if (!real && !peek_integer(key)) read_integer(key);
  }
}

// Conditions that would make a run that never ends, one that silently gives no flow, or a
// step that lasts for days, read ahead of their turn and refused before the 3-D grid is
// written. Values the later refusals of the set-up cover (a step that is not positive, an
// unknown time-step type) are left to them.
void check_conditions_ahead() {
  // The smooth-bed wall laws ("BedItm" 0) divide by the viscosity; the rough ones, the time
  // step and the momentum equations take 0 as a fluid without molecular viscosity.
  if (const auto nu = peek_real("viscItm"); nu && !(std::isfinite(*nu) && *nu >= 0.0)) {
    refuse("viscItm must be a finite number, 0 or more, not " + number_text(*nu) + " ...");
  } else if (nu == 0.0 && peek_integer("BedItm") == 0) {
    refuse("viscItm must be positive with the smooth-bed wall laws (BedItm = 0), which divide "
           "by it, not 0 ...");
  }

  const auto timetype = peek_integer("timetypeItm");
  const auto fixed_step = timetype == 1 ? peek_real("timestepItm") : std::nullopt;
  const auto start = peek_real("starttimeItm");
  const std::pair<const char*, std::optional<double>> times[] = {
      {"timestepItm", fixed_step},
      {"starttimeItm", start},
      {"endtimeItm", peek_real("endtimeItm")}};
  for (const auto& [key, value] : times) {
    if (value && !std::isfinite(*value)) {
      refuse(std::string(key) + " must be a finite time, not " + number_text(*value) + " ...");
    }
  }
  // After a hot start the loop starts from the file's time (or 0); that is checked there.
  if (start && peek_integer("HotstartItm") != 1) {
    if (fixed_step && *fixed_step > 0.0) {
      check_advance(*start, *fixed_step, step_name(1), "starttimeItm");
    } else if (timetype == 0) {
      check_advance(*start, largest_time_step, step_name(0), "starttimeItm");
    }
  }

  // Gravity, the requested discharge and the Smagorinsky constant enter every step: a value
  // that is not a finite number would make every velocity one after the first step.
  for (const char* key : {"gravityItm", "dischargeItm", "smagorinskyItm"}) {
    if (const auto value = peek_real(key); value && !std::isfinite(*value)) {
      refuse(std::string(key) + " must be a finite number, not " + number_text(*value) + " ...");
    }
  }

  if (const auto ybound = peek_integer("yBoundItm");
      ybound && *ybound != 0 && jmax < side_wall_cells) {
    refuse("Side walls (yBoundItm = " + std::to_string(*ybound) + ") need at least " +
           std::to_string(side_wall_cells) + " cells across the channel; the grid has " +
           std::to_string(jmax) + " (nj = " + std::to_string(jmax + 1) + ") ...");
  }

  if (peek_integer("iBedPerturbItm") == 1) {
    if (const auto amplitude = peek_real("BAmplitudeItm");
        amplitude && !std::isfinite(*amplitude)) {
      refuse("BAmplitudeItm must be a finite height, not " + number_text(*amplitude) + " ...");
    }
  }

  if (const auto cycle = peek_integer("iCycleItm"); cycle && *cycle != 1) {
    check_count("igammaItm", peek_integer("igammaItm"), largest_coarse_visits);
  }
  const auto pre = peek_integer("ipresItm");
  const auto post = peek_integer("ipostsItm");
  check_count("ipresItm", pre, largest_sweeps);
  check_count("ipostsItm", post, largest_sweeps);
  check_count("kpoismaxItm", peek_integer("kpoismaxItm"), largest_cycles);
  check_smoothing(pre, post);

  read_solver_settings_ahead();
}

// A bed elevation that is not a finite number cannot be compared with the grid: its points
// would all count as solid and its wall laws give no number. The first such node is named
// (1-based, as the host numbers them).
void check_bed_finite(const hydro::Table2D<double>& zbnode) {
  for (int j = 0; j <= jmax; ++j) {
    for (int i = 0; i <= imax; ++i) {
      const std::string node = "The bed elevation of node (" + std::to_string(i + 1) + ", " +
                               std::to_string(j + 1) + ")";
      if (!std::isfinite(zbnode(i, j))) {
        refuse(node + " is not a finite number (" + number_text(zbnode(i, j)) + ") ...");
      }
      if (std::abs(zbnode(i, j)) > largest_coordinate) {
        refuse(node + " " + number_text(zbnode(i, j)) + " m lies farther than " +
               number_text(largest_coordinate) + " m from 0 ...");
      }
    }
  }
}

// The perturbed bed within the same bound as the bed read: an amplitude far beyond any channel
// left bed nodes the nearest-bed-point searches could not measure. The first node beyond it is
// named (1-based), with the key.
void check_perturbed_bed(const hydro::Table2D<double>& zbnode) {
  for (int j = 0; j <= jmax; ++j) {
    for (int i = 0; i <= imax; ++i) {
      if (std::abs(zbnode(i, j)) <= largest_coordinate) continue;
      refuse("BAmplitudeItm " + number_text(bamplitude) +
             " m perturbs the bed elevation of node (" + std::to_string(i + 1) + ", " +
             std::to_string(j + 1) + ") to " +
             number_text(zbnode(i, j)) + " m, farther than " + number_text(largest_coordinate) +
             " m from 0 ...");
    }
  }
}

// Plan coordinates and the bottom and top of the domain beyond any channel: the distances
// and cell sizes of the solver would overflow. The node or the key is named.
void check_plan_extent(const MainValues& main) {
  const std::pair<int, int> corners[] = {{0, 0}, {imax, jmax}};
  for (const auto& [i, j] : corners) {
    const double x = main.xnode(i, j, 0);
    const double y = main.ynode(i, j, 0);
    if (std::abs(x) <= largest_coordinate && std::abs(y) <= largest_coordinate) continue;
    refuse("The grid's node (" + std::to_string(i + 1) + ", " + std::to_string(j + 1) +
           ") at x = " + number_text(x) + ", y = " + number_text(y) + " m lies farther than " +
           number_text(largest_coordinate) + " m from the origin ...");
  }
}

void check_height(const char* key, double value) {
  if (std::abs(value) <= largest_coordinate) return;
  refuse(std::string(key) + " " + number_text(value) + " m lies farther than " +
         number_text(largest_coordinate) + " m from 0 ...");
}

// A bed above every cell centre leaves no fluid point: nothing could move, and the run would
// only write zero velocities. Both elevations are named.
void check_bed_below_top() {
  double lowest = zb(1, 1);
  for (int j = 1; j <= jmax; ++j) {
    for (int i = 1; i <= imax; ++i) lowest = std::min(lowest, zb(i, j));
  }
  const double top_centre = zmax - 0.5 * dz;
  if (!(lowest > top_centre)) return;
  refuse("The bed (lowest cell elevation " + number_text(lowest) +
         " m) lies above every cell centre of the domain (zminItm = " + number_text(zmin) +
         ", zmaxItm = " + number_text(zmax) + ", highest cell centre " + number_text(top_centre) +
         " m): no water can move ...");
}

// The x of the centres of the cells of column i: the mean of the host grid's x of its faces.
double cell_x(const MainValues& main, int i) {
  return 0.5 * (main.xnode(i - 1, 0, 0) + main.xnode(i, 0, 0));
}

// Whether the points of flag array `flags` across the channel at column i (j = 1..jmax,
// k = 1..kmax) hold one with the flag `flag`.
bool section_holds(const FlagField& flags, int i, int flag) {
  for (int k = 1; k <= kmax; ++k) {
    for (int j = 1; j <= jmax; ++j) {
      if (flags(i, j, k) == flag) return true;
    }
  }
  return false;
}

// A cross-section of the channel (the cells of one column i across it, or the x faces between
// two such columns) without a fluid point: the bed closes it (`closed`), so that no water can
// pass it, yet with a step of 0.0008 s or more the velocities inside the bed are not cleared,
// and the drive and the projection would move water through the bed itself; or it leaves in
// it only forcing points, the one layer of cells the grid gives the water there, whose
// velocities the wall law takes from fluid points it does not have. The
// section is named by its position (the host grid's x of the faces, the mean of two of them
// for the cells).
void check_sections(const MainValues& main, bool closed) {
  for (int i = 1; i <= imax; ++i) {
    const std::pair<const FlagField*, double> sections[] = {
        {&flagP, cell_x(main, i)}, {&flagU, main.xnode(i, 0, 0)}};
    for (const auto& [flags, x] : sections) {
      if (section_holds(*flags, i, 1) || (closed && section_holds(*flags, i, 0))) continue;
      refuse("The bed " + std::string(closed ? "closes" : "leaves") +
             " the channel's cross-section at x = " + number_text(x) + " m (" +
             (flags == &flagP ? "cells" : "x faces") + " i = " + std::to_string(i) + ")" +
             (closed ? ": every point of it lies inside the bed, so no water can pass ..."
                     : " only forcing points next to the bed, no fluid point: the grid gives "
                       "the water there one layer of cells, whose velocities the wall law takes "
                       "from fluid points it does not have; more layers (kmaxItm above " +
                           std::to_string(std::countr_zero(static_cast<unsigned>(kmax))) +
                           ") would carry it ..."));
    }
  }
}

// How far the water of each end reaches (to the east face of the farthest cell column the
// water of the west end reaches, to the west face of that of the east end) and where the bed
// stops it (the x faces around the cells that part the two along the rows of cells holding
// both; a chevron's reaches overlap in x, and only this names the wall), for the messages.
std::string passage_text(const MainValues& main, const ChannelPassage& passage) {
  const auto reach = [&](int face, int column) {
    return "x = " + number_text(main.xnode(face, 0, 0)) + " m (cells i = " +
           std::to_string(column) + ")";
  };
  std::string text = "the water of the west end reaches " +
                     reach(passage.west_reach, passage.west_reach) + ", that of the east end " +
                     reach(passage.east_reach - 1, passage.east_reach);
  const int first = passage.stop_first_face;
  const int last = passage.stop_last_face;
  if (first < 0) return text;
  text += "; the bed stops it ";
  if (first == last) return text + "at x = " + number_text(main.xnode(first, 0, 0)) + " m";
  return text + "between x = " + number_text(main.xnode(first, 0, 0)) + " and x = " +
         number_text(main.xnode(last, 0, 0)) + " m (cells i = " + std::to_string(first + 1) +
         " to " + std::to_string(last) + ")";
}

// A bed that closes the channel without closing any one cross-section: a wall at a slant from
// one side to the other, or bent, whose cells touch across their faces. Closure is a question
// of connected water: whether a path of cells outside the bed, through faces outside the bed,
// leads from one end of the periodic channel around to it again. Where none does, the drive
// and the projection would move water through the bed as through a closed section.
void check_channel_passes(const MainValues& main) {
  const ChannelPassage passage = channel_passage();
  if (passage.passes) return;
  refuse("The bed closes the channel: no path of water leads through it from one end to the "
         "other; " +
         passage_text(main, passage) + ", so no water can pass ...");
}

// A channel open only through forcing points: a gap in a wall at a slant, next to a side wall
// or over a lowered stretch, that holds one layer or row of cells next to the bed. No single
// cross-section is left without a fluid point, yet the wall law takes the velocities of the
// gap from fluid points it does not have, and the drive and the projection move the water
// through the bed itself (69-98 % of the discharge in such channels, the records showing 0
// there). Refused like a cross-section of forcing points only: no path of fluid cells,
// through fluid faces, leads around the channel. The face between two fluid cells is always
// fluid, so every channel with a path of fluid cells passes.
void check_fluid_passage(const MainValues& main) {
  const ChannelPassage passage = channel_passage(PassageWater::fluid);
  if (passage.passes) return;
  refuse("The bed leaves the channel only forcing points next to the bed as its way through, "
         "no path of fluid points: along fluid points " +
         passage_text(main, passage) +
         ", and the water could pass only through points next to the bed, whose velocities the "
         "wall law takes from fluid points it does not have, so the drive and the projection "
         "would move it through the bed itself; a finer grid there would carry it ...");
}

// A hot start that keeps the file's time when that time has already reached "endtimeItm": the
// loop's end test follows each step, so the run would take one step past the end and write
// its grid and records over those of the earlier run. Said, and the run ends as a normal end
// before the first write, the project's records as they were.
void end_if_hot_start_is_past_end(const MainValues& main) {
  if (main.startfile.empty() || peek_integer("TimeInitialItm") == 0 || !(time >= endtime)) {
    return;
  }
  print_line({"The hot-start file " + main.startfile + " holds the time " + number_text(time) +
              " s, at or past the end time " + number_text(endtime) +
              " s (endtimeItm): no step is left to compute; the project's records are left as "
              "they were ..."});
  throw RunStop{0};
}

// The straight closures first, then any other, then the sections of forcing points only, then
// any other way of forcing points only.
void check_sections_open(const MainValues& main) {
  check_sections(main, true);
  check_channel_passes(main);
  check_sections(main, false);
  check_fluid_passage(main);
}

// The folder of the hot-start and Tecplot files, when one of them is on: it must exist and
// take new files, or the run would stop only at its first save, after records are written.
// Whether it takes them is found by making a file there (a test of the permission bits
// passes for the superuser in folders that take no file, such as /proc).
void check_output_folder(const std::string& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    refuse("The output folder " + folder + " (outpathItm) does not exist ...");
  }
  for (int attempt = 0;; ++attempt) {
    const std::string probe = folder + "/.les3d-probe-" + std::to_string(::getpid()) + "-" +
                              std::to_string(attempt);
    const int fd = output_files::create_fresh(probe, 0600);
    if (fd >= 0) {
      ::close(fd);
      ::unlink(probe.c_str());
      output_files::release(probe);
      return;
    }
    if (errno != EEXIST || attempt >= 100) break;
  }
  refuse("The output folder " + folder + " (outpathItm) cannot be written ...");
}

void refuse_output(const std::string& what, const std::string& path, const std::string& reason) {
  refuse("The " + what + " " + path + " (outpathItm, outfileItm) cannot be written: " + reason +
         " ...");
}

// The hot-start file and its temporary name.
void check_hotstart_names(const MainValues& main) {
  const std::string path = hotstart_file_name(main.outpath, main.outfile);
  const std::pair<const char*, std::string> names[] = {
      {"hot-start file", path}, {"temporary hot-start file", temporary_name(path)}};
  for (const auto& [what, name] : names) {
    if (const auto reason = output_files::refusal(name, main.projectfile); !reason.empty()) {
      refuse_output(what, name, reason);
    }
  }
}

// The Tecplot files of the run are numbered by the interval count of their time: from that of
// the start time to that of the end time plus one step (the last step ends past the end
// time). A name of their folder is one of them, or the temporary name of one, when it is the
// base name, such a number and ".plt" (then ".part").
void check_tecplot_names(const MainValues& main) {
  namespace fs = std::filesystem;
  const double first = tecplot_number(time, main.dttecplot);
  const double step_cap = main.timetype == 1 ? dt : largest_time_step;
  const double last = tecplot_number(std::max(time, endtime) + step_cap, main.dttecplot);
  const fs::path folder =
      fs::path(tecplot_file_name(main.outpath, main.outfile, 0.0)).parent_path();
  const std::string base = fs::path(main.outpath + "/" + main.outfile).filename().string();
  const auto written = [&](const std::string& name) {
    for (const std::string suffix : {".plt", ".plt.part"}) {
      if (name.size() <= base.size() + suffix.size() || !name.starts_with(base) ||
          !name.ends_with(suffix)) {
        continue;
      }
      const std::string digits =
          name.substr(base.size(), name.size() - base.size() - suffix.size());
      double number = 0.0;
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number,
                                             std::chars_format::fixed);
      if (ec != std::errc() || end != digits.data() + digits.size()) continue;
      // The number as the writer spells it: no sign but '-', no leading zero, no point.
      if (tecplot_file_name("", "", number) != "/" + digits + ".plt") continue;
      if (number >= first && number <= last) return true;
    }
    return false;
  };
  const auto what = [](const std::string& name) {
    return name.ends_with(".part") ? "temporary Tecplot file" : "Tecplot file";
  };
  for (const auto& file : output_files::project_files(main.projectfile)) {
    const fs::path path(file.path);
    const std::string name = path.filename().string();
    if (output_files::same_file(path.parent_path().string(), folder.string()) && written(name)) {
      refuse_output(what(name), (folder / name).string(), "it is " + file.what);
    }
  }
  std::error_code ec;
  for (fs::directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec)) {
    const std::string name = entry->path().filename().string();
    if (!written(name)) continue;
    if (const auto reason = output_files::refusal(entry->path().string(), main.projectfile);
        !reason.empty()) {
      refuse_output(what(name), entry->path().string(), reason);
    }
  }
}

// An output interval so short that the count of intervals up to the run's latest time is no
// longer a number: the output would never be due.
void check_interval_count(const char* key, double interval, double latest) {
  if (std::isfinite(latest / interval)) return;
  refuse(std::string(key) + " " + number_text(interval) +
         " s is too short: the count of intervals up to the time " + number_text(latest) +
         " s overflows, so no output would be written ...");
}

// Whether the bed reaches into the domain: a point of any of the four grids is a forcing
// point.
bool bed_has_forcing_points() {
  for (int k = 1; k <= kmax; ++k) {
    for (int j = 1; j <= jmax; ++j) {
      for (int i = 1; i <= imax; ++i) {
        if (flagU(i, j, k) == 0 || flagV(i, j, k) == 0 || flagW(i, j, k) == 0 ||
            flagP(i, j, k) == 0) {
          return true;
        }
      }
    }
  }
  return false;
}

// At a forcing point the wall law imposes a velocity taken from the flow farther from the bed;
// where that is faster than the flow the step leaves there, each step pushes the water next to
// the bed and the projection takes back only part of it. An eddy viscosity carries that energy
// away; without one it accumulates, and over a steep bed the flow is not stable. Said at the
// start of such a run.
void warn_without_eddy_viscosity() {
  if (cs != 0.0 || !bed_has_forcing_points()) return;
  print_line({"WARNING : smagorinskyItm is 0: without an eddy viscosity the wall law at the "
              "bed can feed energy into the flow in every step, and a flow over a steep bed is "
              "not stable ..."});
}

// The node grid of every layer (the plan nodes repeated, heights zmin + k dz), written to the
// project file.
void write_grid_3d(MainValues& main) {
  for (int k = 0; k <= kmax; ++k) {
    for (int j = 0; j <= jmax; ++j) {
      for (int i = 0; i <= imax; ++i) {
        main.xnode(i, j, k) = main.xnode(i, j, 0);
        main.ynode(i, j, k) = main.ynode(i, j, 0);
        main.znode(i, j, k) = zmin + static_cast<double>(k) * dz;
      }
    }
  }
  int ier = 0;
  CG_NELTO_WRITEGRIDCOORD3D_F(imax + 1, jmax + 1, kmax + 1, main.xnode.data(), main.ynode.data(),
                              main.znode.data(), ier);
  check_write("CG_NELTO_WRITEGRIDCOORD3D_F", "", ier);
}

void create_node_arrays(MainValues& main) {
  for (auto* a : {&main.xnode, &main.ynode, &main.znode, &main.unode, &main.vnode, &main.wnode,
                  &main.pnode, &main.vorticitynode, &main.coherentnode}) {
    create_table(*a, 0, imax, 0, jmax, 0, kmax);
  }
  create_table(main.zbnode, 0, imax, 0, jmax);
}

void set_up(MainValues& main) {
  int ier = 0;

  // Grid size.
  int ni = 0;
  int nj = 0;
  CG_NELTO_GOTOGRIDCOORD2D_F(ni, nj, ier);
  check_read("CG_NELTO_GOTOGRIDCOORD2D_F", "", ier);
  if (ni < 2 || nj < 2) refuse("The grid needs at least 2 nodes in i and in j ...");
  const int kmax_exponent = read_integer("kmaxItm");
  if (kmax_exponent < 0 || kmax_exponent > largest_kmax_exponent) {
    refuse("kmaxItm must lie between 0 and 30 ...");
  }
  kmax = 1 << kmax_exponent;
  imax = ni - 1;
  jmax = nj - 1;
  check_memory(kmax_exponent);
  create_node_arrays(main);

  // Plan grid and bed at the nodes. The host's coordinates fill the k = 0 slice.
  const std::size_t plan_nodes = static_cast<std::size_t>(ni) * static_cast<std::size_t>(nj);
  CG_NELTO_GETGRIDCOORD2D_F(main.xnode.data().first(plan_nodes),
                            main.ynode.data().first(plan_nodes), ier);
  check_read("CG_NELTO_GETGRIDCOORD2D_F", "", ier);
  check_plan_extent(main);
  xmin = main.xnode(0, 0, 0);
  xmax = main.xnode(imax, jmax, 0);
  ymin = main.ynode(0, 0, 0);
  ymax = main.ynode(imax, jmax, 0);
  if (!(xmax > xmin) || !(ymax > ymin)) {
    refuse("The grid's last node must lie beyond its first in x and in y ...");
  }
  CG_NELTO_READ_GRID_REAL_NODE_F("Elevation", main.zbnode.data(), ier);
  check_read("CG_NELTO_READ_GRID_REAL_NODE_F", "Elevation", ier);
  check_bed_finite(main.zbnode);

  // Vertical grid and the 3-D grid.
  zmin = read_real("zminItm");
  check_height("zminItm", zmin);
  zmax = read_real("zmaxItm");
  check_height("zmaxItm", zmax);
  if (!(zmax > zmin)) refuse("zmaxItm must be greater than zminItm ...");
  dx = (xmax - xmin) / static_cast<double>(imax);
  dy = (ymax - ymin) / static_cast<double>(jmax);
  dz = (zmax - zmin) / static_cast<double>(kmax);
  check_conditions_ahead();

  // Fluid and time step.
  visc = read_real("viscItm");
  dens = read_real("densItm");
  if (!(dens > 0.0)) refuse("densItm must be positive ...");
  gravity = read_real("gravityItm");
  discharge = read_real("dischargeItm");
  main.timetype = read_integer("timetypeItm");
  if (main.timetype != 0 && main.timetype != 1) refuse("timetypeItm must be 0 or 1 ...");
  if (main.timetype == 1) {
    dt = read_real("timestepItm");
    if (!(dt > 0.0)) refuse("timestepItm must be positive ...");
  }
  if (main.timetype == 0) {
    cfl = read_real("cflItm");
    if (!(cfl > 0.0)) refuse("cflItm must be positive ...");
  }

  // Boundary types, then the field set.
  const int xbound = read_integer("xBoundItm");
  const int ybound = read_integer("yBoundItm");
  const int zbound = read_integer("zBoundItm");
  store_boundary_types(xbound, ybound, zbound);
  LEVELCOUNT();
  ALLOCATION();

  // Initial flow.
  iinitial = read_integer("InitialItm");
  if (iinitial == 0 && !(zmax > 0.0)) {
    refuse("zmaxItm must be positive when InitialItm is 0 ...");
  }
  if (iinitial == 1) {
    xinit = read_real("xInitItm");
    yinit = read_real("yInitItm");
    zinit = read_real("zInitItm");
  }
  iperturb = read_integer("iPerturbItm");
  if (iperturb == 1) amplitude = read_real("amplitudeItm");
  INITIAL();

  // Bed perturbation (continuing the random stream of INITIAL), then the cell-centre bed.
  if (read_integer("iBedPerturbItm") == 1) {
    bamplitude = read_real("BAmplitudeItm");
    for (int j = 0; j <= jmax; ++j) {
      for (int i = 0; i <= imax; ++i) {
        main.zbnode(i, j) = main.zbnode(i, j) + (uniform_random() - 0.5) * (2.0 * bamplitude);
      }
    }
    check_perturbed_bed(main.zbnode);
  }
  cell_centre_bed(main.zbnode);

  // Times and hot start.
  step = 0;
  time = read_real("starttimeItm");
  endtime = read_real("endtimeItm");
  if (read_integer("HotstartItm") == 1) {
    main.startfile = resolve_path(main.folder, read_text("StartfileItm"));
    HOTREAD(main.startfile);
    if (read_integer("TimeInitialItm") == 0) {
      step = 0;
      time = 0.0;
    } else {
      check_advance(time, main.timetype == 1 ? dt : largest_time_step, step_name(main.timetype),
                    "the hot-start file " + main.startfile);
    }
  }

  // Outputs.
  main.otime = read_real("OTimeItm");
  if (!(main.otime > 0.0)) refuse("OTimeItm must be positive ...");
  main.hotout = read_integer("HotoutItm");
  if (main.hotout == 1) {
    main.dthotout = read_real("dtHotoutItm");
    if (!(main.dthotout > 0.0)) refuse("dtHotoutItm must be positive ...");
  }
  main.tecplot = read_integer("TecplotItm");
  if (main.tecplot == 1) {
    main.dttecplot = read_real("dtTecplotItm");
    if (!(main.dttecplot > 0.0)) refuse("dtTecplotItm must be positive ...");
  }
  main.outpath = resolve_path(main.folder, left_adjusted(read_text("outpathItm")));
  main.outfile = left_adjusted(read_text("outfileItm"));
  const double latest =
      std::max(std::abs(time), std::abs(endtime)) + (main.timetype == 1 ? dt : largest_time_step);
  check_interval_count("OTimeItm", main.otime, latest);
  if (main.hotout == 1) check_interval_count("dtHotoutItm", main.dthotout, latest);
  if (main.tecplot == 1) check_interval_count("dtTecplotItm", main.dttecplot, latest);
  if (main.hotout == 1 || main.tecplot == 1) {
    check_output_folder(
        std::filesystem::path(hotstart_file_name(main.outpath, main.outfile)).parent_path());
  }
  if (main.hotout == 1) check_hotstart_names(main);
  if (main.tecplot == 1) check_tecplot_names(main);
  check_bed_below_top();

  FLAGDETER();
  check_sections_open(main);
  end_if_hot_start_is_past_end(main);

  // Bed roughness.
  dgrain = 1.0;
  ibed = read_integer("BedItm");
  if (ibed == 1) {
    dgrain = read_real("SedimentItm");
    if (!(dgrain > 0.0)) refuse("SedimentItm must be positive ...");
  }
  if (ibed == 2) {
    dgrain = read_real("RoughItm");
    if (!(dgrain > 0.0)) refuse("RoughItm must be positive ...");
    dgrain = dgrain / 2.5;
  }
  // The log law of the side walls needs the roughness length below the wall row's centre.
  if (ybound != 0 && !(roughness_length(dgrain) < 0.5 * dy)) {
    refuse("The roughness length of the grains reaches the wall row of the side walls ...");
  }

  // The 3-D grid: the run's first change of the project file, which removes the records of an
  // earlier run. It comes only once every condition, the bed and the files beside the project
  // have been read and checked, so that a run refused for any of them leaves those records.
  write_grid_3d(main);

  // Initial record (no start and end calls) and the one flush of the run.
  VORTICITY();
  compute_node_fields(main);
  write_record_fields(main);
  CG_NELTO_FLUSH_F(main.projectfile, main.fid, ier);

  // Solver settings.
  cs = read_real("smagorinskyItm");
  iibm = read_integer("iIBMItm");
  if (read_integer("iCycleItm") == 1) {
    igamma = 1;
  } else {
    igamma = read_integer("igammaItm");
  }
  ipres = read_integer("ipresItm");
  iposts = read_integer("ipostsItm");
  kpoismax = read_integer("kpoismaxItm");
  eps = read_real("epsItm");
  warn_without_eddy_viscosity();
}

int run(std::span<const std::string> arguments, MainValues& main) {
  set_floating_point_mode();

  if (arguments.size() != 1) {
    print_line({"Input File not specified"});
    return error_status;
  }
  main.projectfile = arguments[0];
  main.folder = std::filesystem::path(main.projectfile).parent_path().string();

  if (cg_open(main.projectfile.c_str(), CG_MODE_MODIFY, &main.fid) != CG_OK) {
    print_line({"*** Open error of CGNS file ***"});
    return error_status;
  }
  main.open = true;

  try {
    int ier = 0;
    CG_NELTO_INIT_F(main.fid, ier);
    if (ier != 0) {
      print_line({"B1"});
      platform::wait_for_enter();
    }
    set_up(main);
    time_loop(main);
  } catch (const RunStop& stop) {
    cg_close(main.fid);
    main.open = false;
    return stop.exit_status;
  }

  main.open = false;
  if (cg_close(main.fid) != CG_OK) {
    print_line({"ERROR : Failed to close the project file; its last records may be lost ..."});
    return error_status;
  }
  return 0;
}

}  // namespace

int run_les3d(std::span<const std::string> arguments) {
  MainValues main;
  int status = error_status;
  try {
    status = run(arguments, main);
  } catch (...) {
    if (main.open) cg_close(main.fid);
    reset_module_data();
    throw;
  }
  reset_module_data();
  return status;
}

}  // namespace les3d
