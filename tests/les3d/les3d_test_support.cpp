/*
 * Supplies the les3d test helpers: cases kept as ordered key and value pairs and written as TOML,
 * made into project files by the nelto executable, the solver run in this process with standard
 * output captured or as a child process, and project files read or changed with the CGNS library.
 * Every read opens the file read-only and closes it before returning, and gives an empty result
 * when something is absent. Every change opens the file for modification, deletes the named node
 * under a parent path and writes a fresh array, so a change between two runs replaces a node
 * rather than adding a second one. A namespace-scope initialiser sets two OpenMP threads and the
 * floating-point mode once, at static initialisation.
 */
#include "les3d_test_support.h"

#include <cgnslib.h>
#include <gtest/gtest.h>
#include <omp.h>

#include <cctype>
#include <chrono>
#include <sstream>

#include "capture.h"
#include "main_program.h"
#include "project_layout.h"
#include "process.h"
#include "project.h"
#include "scratch.h"

namespace les3d_test {

namespace fs = std::filesystem;

// ctest runs the tests side by side: every test runs with two threads unless it sets its own
// count, and every thread flushes subnormals to zero as the solver's do.
[[maybe_unused]] const bool threads_fixed = [] {
  omp_set_num_threads(2);
  les3d::set_floating_point_mode();
  return true;
}();

// A matching key keeps its place, so the written order stays: set("a", "1").set("a", "2") leaves
// one entry "a = 2" where "a" first stood, and only a new key is appended.
Case& Case::set(const std::string& key, const std::string& value) {
  for (auto& [k, v] : conditions) {
    if (k == key) {
      v = value;
      return *this;
    }
  }
  conditions.emplace_back(key, value);
  return *this;
}

// Removes every entry with the key; a key that is absent leaves the list unchanged.
Case& Case::erase(const std::string& key) {
  std::erase_if(conditions, [&](const auto& kv) { return kv.first == key; });
  return *this;
}

std::string Case::toml() const {
  std::ostringstream s;
  // Seventeen significant digits make every double written here read back as the same double.
  s.precision(17);
  s << "[conditions]\n";
  for (const auto& [k, v] : conditions) s << k << " = " << v << "\n";
  // std::showpoint stays on the stream for dy and the elevation too, and keeps trailing zeros, so
  // 1.0 is written as 1.0000000000000000 rather than 1 and TOML reads it as a float, not an
  // integer.
  s << "[grid]\ntype = \"structured\"\nni = " << ni << "\nnj = " << nj << "\n"
    << "x = { start = 0.0, step = " << std::showpoint << dx << " }\n"
    << "y = { start = 0.0, step = " << dy << " }\n"
    << "[node_attributes]\nElevation = ";
  // A non-empty elevation_toml is written as it stands, in place of the constant elevation.
  if (elevation_toml.empty()) {
    s << elevation << "\n";
  } else {
    s << elevation_toml << "\n";
  }
  return s.str();
}

Case small_case() {
  Case c;
  // Values are TOML text written verbatim, so text conditions carry their own quotes, as in
  // "\"run\"".
  c.conditions = {{"kmaxItm", "1"},
                  {"zminItm", "0.0"},
                  {"zmaxItm", "1.0"},
                  {"viscItm", "1.0e-6"},
                  {"densItm", "1000.0"},
                  {"gravityItm", "9.8"},
                  {"dischargeItm", "0.375"},
                  {"timetypeItm", "1"},
                  {"timestepItm", "0.25"},
                  {"cflItm", "0.5"},
                  {"xBoundItm", "0"},
                  {"yBoundItm", "0"},
                  {"zBoundItm", "0"},
                  {"InitialItm", "0"},
                  {"xInitItm", "0.5"},
                  {"yInitItm", "0.0"},
                  {"zInitItm", "0.0"},
                  {"iPerturbItm", "0"},
                  {"amplitudeItm", "0.01"},
                  {"iBedPerturbItm", "0"},
                  {"BAmplitudeItm", "0.0"},
                  {"starttimeItm", "0.0"},
                  {"endtimeItm", "0.5"},
                  {"HotstartItm", "0"},
                  {"StartfileItm", "\"hot.dat\""},
                  {"TimeInitialItm", "0"},
                  {"OTimeItm", "0.5"},
                  {"HotoutItm", "0"},
                  {"dtHotoutItm", "1.0"},
                  {"TecplotItm", "0"},
                  {"dtTecplotItm", "1.0"},
                  {"outpathItm", "\"\""},
                  {"outfileItm", "\"run\""},
                  {"BedItm", "0"},
                  {"SedimentItm", "1.0"},
                  {"RoughItm", "5.0"},
                  {"smagorinskyItm", "0.1"},
                  {"iIBMItm", "1"},
                  {"iCycleItm", "1"},
                  {"igammaItm", "2"},
                  {"ipresItm", "2"},
                  {"ipostsItm", "2"},
                  {"kpoismaxItm", "10"},
                  {"epsItm", "1.0e-6"}};
  return c;
}

RunResult run_program(const std::vector<std::string>& argv) {
  testing_support::ProcessOptions options;
  options.environment["OMP_NUM_THREADS"] = "2";
  options.environment["OMP_WAIT_POLICY"] = "passive";
  options.time_limit = std::chrono::seconds(120);
  // The child gets two threads, a passive wait policy and a 120 s limit.
  const auto run = testing_support::run_process(argv, options);
  // Standard error is appended after standard output, so the order in which the two were printed
  // is not kept.
  return {run.exit_code, run.out + run.err};
}

fs::path make_project_from(const fs::path& folder, const fs::path& case_file,
                           const std::string& name) {
  const fs::path project = folder / name;
  // EXPECT rather than ASSERT, so the path is still returned when nelto refuses, and the test's
  // later steps fail on their own.
  const auto made = testing_support::make_project_with_nelto(NELTO_EXECUTABLE, case_file, project);
  EXPECT_EQ(made.exit_code, 0) << made.out << made.err;
  return project;
}

fs::path make_project(const fs::path& folder, const Case& c) {
  const fs::path case_file = folder / "case.toml";
  testing_support::write_file(case_file, c.toml());
  return make_project_from(folder, case_file, "project.cgn");
}

RunResult run_in_process(const std::vector<std::string>& arguments) {
  // The capture spans the whole run, and its text is taken before it goes out of scope.
  const testing_support::CoutCapture capture;
  RunResult result;
  result.status = les3d::run_les3d(arguments);
  result.output = capture.text();
  return result;
}

RunResult run_executable(const std::vector<std::string>& arguments) {
  // The solver executable becomes argv[0], ahead of the given arguments.
  std::vector<std::string> argv{LES3D_EXECUTABLE};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run_program(argv);
}

namespace {

std::vector<double> time_values(int fn, int base) {
  std::vector<double> times;
  char name[33] = {};
  int steps = 0;
  // No iterative data, or a step count of zero or less, gives an empty list of times.
  if (cg_biter_read(fn, base, name, &steps) != CG_OK || steps <= 0) return times;
  if (cg_goto(fn, base, "BaseIterativeData_t", 1, "end") != CG_OK) return times;
  int narrays = 0;
  cg_narrays(&narrays);
  for (int a = 1; a <= narrays; ++a) {
    char array_name[33] = {};
    CGNS_ENUMT(DataType_t) type{};
    int dim = 0;
    cgsize_t size[12] = {};
    cg_array_info(a, array_name, &type, &dim, size);
    if (std::string(array_name) == "TimeValues") {
      // TimeValues is one-dimensional, so size[0] is its length; the values are read as doubles
      // whatever their stored type.
      times.resize(static_cast<std::size_t>(size[0]));
      cg_array_read_as(a, CGNS_ENUMV(RealDouble), times.data());
    }
  }
  return times;
}

}  // namespace

Records read_records(const fs::path& project) {
  Records records;
  int fn = 0;
  // opened stays false only when the file cannot be opened, which tells a missing file apart from
  // one without records.
  if (cg_open(project.c_str(), CG_MODE_READ, &fn) != CG_OK) return records;
  records.opened = true;
  records.times_base1 = time_values(fn, 1);
  int nbases = 0;
  cg_nbases(fn, &nbases);
  // Solutions and grid size come from zone 1 of base 2; for a structured zone the first three size
  // entries are the node counts in i, j and k.
  if (nbases >= 2) {
    records.times_base2 = time_values(fn, 2);
    cg_nsols(fn, 2, 1, &records.solutions);
    char zone_name[33] = {};
    cgsize_t size[9] = {};
    if (cg_zone_read(fn, 2, 1, zone_name, size) == CG_OK) {
      records.grid_size = {static_cast<int>(size[0]), static_cast<int>(size[1]),
                           static_cast<int>(size[2])};
    }
  }
  cg_close(fn);
  return records;
}

namespace {

// A whole node array of the 3-D zone (base 2, zone 1), read by `read(fn, rmin, rmax, data)`
// into a buffer of the zone's size; empty when the file, the zone or the array is missing.
template <class Read>
std::vector<double> read_zone_array(const fs::path& project, const Read& read) {
  std::vector<double> values;
  int fn = 0;
  if (cg_open(project.c_str(), CG_MODE_READ, &fn) != CG_OK) return values;
  char zone_name[33] = {};
  cgsize_t size[9] = {};
  if (cg_zone_read(fn, 2, 1, zone_name, size) == CG_OK) {
    // The range is 1-based and covers the whole zone: 5 x 4 x 3 nodes give a buffer of 60 values.
    cgsize_t rmin[3] = {1, 1, 1};
    cgsize_t rmax[3] = {size[0], size[1], size[2]};
    values.resize(static_cast<std::size_t>(size[0] * size[1] * size[2]));
    // A failed read clears the buffer, so the caller sees the same empty result as for a missing
    // array.
    if (read(fn, rmin, rmax, values.data()) != CG_OK) values.clear();
  }
  cg_close(fn);
  return values;
}

}  // namespace

std::vector<double> read_field(const fs::path& project, int record, const std::string& name) {
  // `record` is passed as the 1-based solution index of zone 1 in base 2.
  return read_zone_array(project, [&](int fn, cgsize_t* rmin, cgsize_t* rmax, double* data) {
    return cg_field_read(fn, 2, 1, record, name.c_str(), CGNS_ENUMV(RealDouble), rmin, rmax, data);
  });
}

std::vector<double> read_coordinate(const fs::path& project, const std::string& name) {
  return read_zone_array(project, [&](int fn, cgsize_t* rmin, cgsize_t* rmax, double* data) {
    return cg_coord_read(fn, 2, 1, name.c_str(), CGNS_ENUMV(RealDouble), rmin, rmax, data);
  });
}

void write_real_array(const fs::path& project, const std::string& parent, const std::string& key,
                      const std::vector<cgsize_t>& dimensions, const std::vector<double>& values) {
  int fn = 0;
  ASSERT_EQ(cg_open(project.c_str(), CG_MODE_MODIFY, &fn), CG_OK);
  ASSERT_EQ(cg_gopath(fn, parent.c_str()), CG_OK);
  // The result is ignored because the node may not exist yet; deleting first makes the write a
  // replacement.
  cg_delete_node(key.c_str());
  // The count of dimensions is the array's rank: {1} for one scalar, {ni, nj} for a plan grid.
  EXPECT_EQ(cg_array_write(key.c_str(), CGNS_ENUMV(RealDouble), static_cast<int>(dimensions.size()),
                           dimensions.data(), values.data()),
            CG_OK);
  cg_close(fn);
}

void write_real_condition(const fs::path& project, const std::string& key, double value) {
  // A real condition is a one-element array under the conditions node of the case base.
  write_real_array(project, layout::conditions_path(layout::case_base), key, {1}, {value});
}

namespace {

// Replaces (or with an empty `write`, removes) the condition `key` of the project.
template <class Write>
void change_condition(const fs::path& project, const std::string& key, const Write& write) {
  int fn = 0;
  ASSERT_EQ(cg_open(project.c_str(), CG_MODE_MODIFY, &fn), CG_OK);
  ASSERT_EQ(cg_gopath(fn, layout::conditions_path(layout::case_base).c_str()), CG_OK);
  cg_delete_node(key.c_str());
  // The write callback's result decides success; erase_condition passes one that writes nothing
  // and returns CG_OK.
  EXPECT_EQ(write(), CG_OK) << key;
  cg_close(fn);
}

}  // namespace

void write_integer_condition(const fs::path& project, const std::string& key, int value) {
  change_condition(project, key, [&] {
    const cgsize_t size = 1;
    return cg_array_write(key.c_str(), CGNS_ENUMV(Integer), 1, &size, &value);
  });
}

void write_text_condition(const fs::path& project, const std::string& key,
                          const std::string& value) {
  change_condition(project, key, [&] {
    // An empty text is held as one blank.
    const std::string text = value.empty() ? std::string(" ") : value;
    // The length is the text's size alone; no terminating zero is stored.
    const cgsize_t size = static_cast<cgsize_t>(text.size());
    return cg_array_write(key.c_str(), CGNS_ENUMV(Character), 1, &size, text.data());
  });
}

void erase_condition(const fs::path& project, const std::string& key) {
  // Deletes the condition and writes nothing in its place.
  change_condition(project, key, [] { return CG_OK; });
}

void write_node_bed(const fs::path& project, int ni, int nj, const std::vector<double>& bed) {
  write_real_array(project,
                   layout::path({layout::case_base, layout::zone_name, layout::node_attributes}),
                   "Elevation", {ni, nj}, bed);
}

std::vector<double> block_bed(int ni, int nj, double low, double high, int i0, int i1, int j0) {
  // Node (i, j) sits at i + ni * j. With ni = 5, nj = 4, i0 = 2, i1 = 3 and j0 = 0, nodes 2 and 3
  // of every row are raised: 8 of the 20 nodes, a block across the channel, since i1 is included
  // and j runs to nj - 1.
  std::vector<double> bed(static_cast<std::size_t>(ni * nj), low);
  for (int j = j0; j < nj; ++j) {
    for (int i = i0; i <= i1; ++i) bed[static_cast<std::size_t>(i + ni * j)] = high;
  }
  return bed;
}

std::string test_name(std::string_view case_name) {
  std::string name;
  // The cast to unsigned char keeps std::isalnum defined for negative char values; "density 0"
  // becomes "density_0".
  for (const char ch : case_name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

}  // namespace les3d_test
