// Bad input through the solver executable: the exact message, a non-zero exit status, and a
// project file that still opens. Meshes that `nelto make` will not write (a section of other
// elements, node numbers out of range) are rewritten with the CGNS library.
#include <cgnslib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "flow2d_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace flow2d_test;

std::string zero_step_case(int nx, int ny) {
  RunSettings s;
  s.end_time = "0.0";
  return rectangle_case(nx, ny, 1.0, conditions_text(s));
}

// Replaces section 1 of zone 1 by one of the given element type and connectivity.
void replace_section(const fs::path& project, CGNS_ENUMT(ElementType_t) type, int count,
                     const std::vector<cgsize_t>& connectivity) {
  int fn = 0;
  ASSERT_EQ(cg_open(project.c_str(), CG_MODE_MODIFY, &fn), CG_OK);
  ASSERT_EQ(cg_goto(fn, 1, "Zone_t", 1, "end"), CG_OK);
  ASSERT_EQ(cg_delete_node("Triangles"), CG_OK);
  int section = 0;
  ASSERT_EQ(
      cg_section_write(fn, 1, 1, "Triangles", type, 1, count, 0, connectivity.data(), &section),
      CG_OK);
  cg_close(fn);
}

// The connectivity of the 2 x 1 rectangle (4 triangles of nodes 1..6).
std::vector<cgsize_t> rectangle_triangles() { return {1, 2, 5, 1, 5, 4, 2, 3, 6, 2, 6, 5}; }

// A .node/.ele pair: the nodes of an nx x ny rectangle and its triangles, the first one
// repeated `repeats` more times.
void write_triangle_files(const fs::path& folder, int nx, int ny, int repeats) {
  std::ostringstream nodes;
  nodes << (nx + 1) * (ny + 1) << " 2 0 0\n";
  int n = 0;
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i) nodes << ++n << " " << 10 * i << " " << 10 * j << "\n";
  std::vector<std::array<int, 3>> tri;
  auto node = [nx](int i, int j) { return j * (nx + 1) + i + 1; };
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      tri.push_back({node(i, j), node(i + 1, j), node(i + 1, j + 1)});
      tri.push_back({node(i, j), node(i + 1, j + 1), node(i, j + 1)});
    }
  for (int r = 0; r < repeats; ++r) tri.push_back(tri.front());
  std::ostringstream ele;
  ele << tri.size() << " 3 0\n";
  for (std::size_t k = 0; k < tri.size(); ++k)
    ele << k + 1 << " " << tri[k][0] << " " << tri[k][1] << " " << tri[k][2] << "\n";
  write_file(folder / "mesh.node", nodes.str());
  write_file(folder / "mesh.ele", ele.str());
}

const char* const size_block =
    "\n\n\n"
    " TOTAL NODES    OVER   25000\n"
    "            OR \n"
    " TOTAL ELEMENTS OVER   50000\n"
    "\n"
    "     GOOD LUCK  !!\n"
    "DIMENSION SIZE OVER\n";

struct BadCase {
  std::string name;
  // Makes the case in the folder and returns the arguments of the run.
  std::function<std::vector<std::string>(const fs::path&)> make;
  std::string tail;           // the console output ends with this
  bool project_opens = true;  // the project file still opens afterwards
};

std::vector<std::string> with_conditions(const fs::path& dir, const std::string& extra,
                                         const std::string& end_time = "0.0",
                                         double time_step = 1.0, double start_time = 0.0) {
  RunSettings s;
  s.end_time = end_time;
  s.time_step = time_step;
  s.start_time = start_time;
  s.extra = extra;
  return {make_project(dir, rectangle_case(2, 1, 1.0, conditions_text(s))).string()};
}

// Runs each case in a folder of its own under `dir`: message, status, project file still
// readable.
void expect_refused(const std::vector<BadCase>& cases, const fs::path& dir) {
  for (const BadCase& c : cases) {
    const fs::path folder = dir / c.name;
    fs::create_directories(folder);
    const std::vector<std::string> arguments = c.make(folder);
    const RunResult run = run_executable(arguments);
    EXPECT_NE(run.status, 0) << c.name << "\n" << run.output;
    EXPECT_TRUE(run.output.ends_with(c.tail)) << c.name << "\n" << run.output;
    if (c.project_opens) {
      ASSERT_EQ(arguments.size(), 1u) << c.name;
      EXPECT_TRUE(read_records(arguments[0]).opened) << c.name;
    }
  }
}

// The command line and the project file itself.
TEST(BadInput, CommandLineAndProjectFile) {
  const std::vector<BadCase> cases = {
      {"no_argument", [](const fs::path&) { return std::vector<std::string>{}; },
       " Input File not specified.\n", false},
      {"two_arguments",
       [](const fs::path& d) {
         return std::vector<std::string>{(d / "a.cgn").string(), (d / "b.cgn").string()};
       },
       " Input File not specified.\n", false},
      {"missing_file",
       [](const fs::path& d) { return std::vector<std::string>{(d / "none.cgn").string()}; },
       "*** Open error of CGNS file ***\n", false},
      {"not_cgns",
       [](const fs::path& d) {
         write_file(d / "text.cgn", "not a project file\n");
         return std::vector<std::string>{(d / "text.cgn").string()};
       },
       "*** Open error of CGNS file ***\n", false},
  };
  ScratchFolder dir;
  expect_refused(cases, dir.path());
  EXPECT_FALSE(fs::exists(dir / "missing_file" / "none.cgn"));
}

// Meshes the solver cannot take, and the size limits.
TEST(BadInput, Mesh) {
  const std::vector<BadCase> cases = {
      {"structured_zone",
       [](const fs::path& d) {
         RunSettings s;
         s.end_time = "0.0";
         const std::string text = conditions_text(s) +
                                  "[grid]\ntype = \"structured\"\nni = 4\nnj = 3\n"
                                  "x = { start = 0.0, step = 1.0 }\ny = { start = 0.0, step = "
                                  "1.0 }\n[node_attributes]\nElevation = 0.0\n";
         return std::vector<std::string>{make_project(d, text).string()};
       },
       refusal("MESH ERROR : ZONE 1 OF BASE 1 IS NOT AN UNSTRUCTURED MESH OF TRIANGLES")},
      {"section_not_triangles",
       [](const fs::path& d) {
         const fs::path p = make_project(d, zero_step_case(2, 1));
         replace_section(p, CGNS_ENUMV(QUAD_4), 4,
                         {1, 2, 5, 4, 2, 3, 6, 5, 1, 2, 5, 4, 2, 3, 6, 5});
         return std::vector<std::string>{p.string()};
       },
       refusal("MESH ERROR : SECTION 1 OF ZONE 1 IS NOT OF TRIANGLES (TRI_3)")},
      {"section_too_short",
       [](const fs::path& d) {
         const fs::path p = make_project(d, zero_step_case(2, 1));
         std::vector<cgsize_t> c = rectangle_triangles();
         c.resize(9);
         replace_section(p, CGNS_ENUMV(TRI_3), 3, c);
         return std::vector<std::string>{p.string()};
       },
       refusal("MESH ERROR : SECTION 1 OF ZONE 1 HOLDS ELEMENTS 1 TO 3, NOT 1 TO 4")},
      {"node_number_0",
       [](const fs::path& d) {
         const fs::path p = make_project(d, zero_step_case(2, 1));
         std::vector<cgsize_t> c = rectangle_triangles();
         c[7] = 0;
         replace_section(p, CGNS_ENUMV(TRI_3), 4, c);
         return std::vector<std::string>{p.string()};
       },
       refusal("MESH ERROR : TRIANGLE 3 HAS NODE NUMBER 0, OUTSIDE 1 TO 6")},
      {"node_number_past_the_last",
       [](const fs::path& d) {
         const fs::path p = make_project(d, zero_step_case(2, 1));
         std::vector<cgsize_t> c = rectangle_triangles();
         c[11] = 7;
         replace_section(p, CGNS_ENUMV(TRI_3), 4, c);
         return std::vector<std::string>{p.string()};
       },
       refusal("MESH ERROR : TRIANGLE 4 HAS NODE NUMBER 7, OUTSIDE 1 TO 6")},
      {"nodes_25001",
       [](const fs::path& d) {
         return std::vector<std::string>{make_project(d, zero_step_case(22, 1086)).string()};
       },
       size_block},
      {"triangles_50001",
       [](const fs::path& d) {
         write_triangle_files(d, 124, 199, 50001 - 2 * 124 * 199);
         RunSettings s;
         s.end_time = "0.0";
         const std::string text = conditions_text(s) +
                                  "[grid]\ntype = \"triangles\"\nnode_file = \"mesh.node\"\n"
                                  "ele_file = \"mesh.ele\"\n";
         return std::vector<std::string>{make_project(d, text).string()};
       },
       size_block},
  };
  ScratchFolder dir;
  expect_refused(cases, dir.path());
}

// The time axis, the start time and the print file.
TEST(BadInput, TimesAndFiles) {
  const std::vector<BadCase> cases = {
      {"time_step_0", [](const fs::path& d) { return with_conditions(d, "", "10.0", 0.0); },
       refusal("TIME STEP DLETA_T MUST BE A POSITIVE NUMBER :  0.00000E+00")},
      {"time_step_negative", [](const fs::path& d) { return with_conditions(d, "", "10.0", -1.0); },
       refusal("TIME STEP DLETA_T MUST BE A POSITIVE NUMBER : -1.00000E+00")},
      // Zero steps, no record and exit 0 without a word, before.
      {"time_step_longer_than_the_run",
       [](const fs::path& d) { return with_conditions(d, "", "10.0", 20.0); },
       refusal("TIME STEP DLETA_T IS LONGER THAN THE RUN :  2.00000E+01 >  1.00000E+01 = "
               "END_TIME - START_TIME")},
      // A whole-number end time stored as an integer is read as its exact value; one
      // given as text is no number, and the refusal says so.
      {"text_end_time", [](const fs::path& d) { return with_conditions(d, "", "\"3600\""); },
       "\n\n\n END TIME END_TIME IS MISSING OR NOT A NUMBER\n END_TIME HAS THE WRONG TYPE\n\n"
       "     GOOD LUCK  !!\nINPUT DATA ERROR\n"},
      {"end_time_beyond_32_bits",
       [](const fs::path& d) { return with_conditions(d, "", "1.0e10", 1.0); },
       refusal("TIME ERROR : END_TIME GIVES A STEP NUMBER OUTSIDE THE 32-BIT RANGE")},
      {"wet_age_cap_beyond_32_bits",
       [](const fs::path& d) { return with_conditions(d, "", "0.0", 1.0e-9); },
       refusal("TIME STEP DLETA_T TOO SMALL : THE WET-AGE LIMIT EXCEEDS 2147483647 STEPS")},
      {"start_time_without_restart",
       [](const fs::path& d) { return with_conditions(d, "", "100.0", 1.0, 30.0); },
       "\n\n\n      WARNNING  ---  START TIME AT          30.000  SEC ,    BUT RESTART FILE TIME "
       "AT           0.000 SEC\n"},
      {"print_file_in_a_missing_folder",
       [](const fs::path& d) {
         RunSettings s;
         s.end_time = "0.0";
         s.print_file = "no_such_folder/run.prt";
         return std::vector<std::string>{
             make_project(d, rectangle_case(2, 1, 1.0, conditions_text(s))).string()};
       },
       "/print_file_in_a_missing_folder/no_such_folder/run.prt : No such file or directory\n"},
      {"blank_print_file_name",
       [](const fs::path& d) {
         RunSettings s;
         s.end_time = "0.0";
         s.print_file = " ";
         return std::vector<std::string>{
             make_project(d, rectangle_case(2, 1, 1.0, conditions_text(s))).string()};
       },
       "\n OUTPUT FILE ERROR . CHECK OUTPUT FILE .\n PRINT_FILE IS BLANK\n"},
      {"restart_input",
       [](const fs::path& d) {
         RunSettings s;
         s.end_time = "0.0";
         std::string text = rectangle_case(2, 1, 1.0, conditions_text(s));
         text.replace(text.find("ICON_03 = 0"), 11, "ICON_03 = 1\nIR_FILE = \"restart.in\"");
         return std::vector<std::string>{make_project(d, text).string()};
       },
       "/restart_input/restart.in : No such file or directory\n"},
  };
  ScratchFolder dir;
  expect_refused(cases, dir.path());
  EXPECT_FALSE(fs::exists(dir / "print_file_in_a_missing_folder" / "no_such_folder"));
  EXPECT_FALSE(fs::exists(dir / "restart_input" / "restart.in"));  // never created
}

// The grain-size switch with a movable bed: 0 and 1 are the only meanings.
TEST(BadInput, GrainSizeSwitchOtherThanZeroOrOne) {
  ScratchFolder dir;
  RunSettings s;
  s.end_time = "0.0";
  std::string text = rectangle_case(2, 1, 1.0, conditions_text(s));
  text.replace(text.find("ICON_13 = 0"), 11,
               "ICON_13 = 1\nIFCS_00 = 0\nIBF_00 = 0\nSNS = 0.0\nRAMDA = 40.0\nBK_START = 0.0\n"
               "BK_END = 0.0\nIDP_00 = 2\nS_S = 1.65\nPCT_00 = 1.0");
  const fs::path project = make_project(dir.path(), text);
  const RunResult run = run_executable({project.string()});
  EXPECT_NE(run.status, 0);
  EXPECT_TRUE(run.output.ends_with(
      refusal("GRAIN SIZE SWITCH IDP_00 = 2 : 0 (ONE UNIFORM GRAIN) OR 1 (GRAIN-SIZE GROUPS)")))
      << run.output;
}

// The limits themselves are accepted: a rectangle of 124 x 199 cells has 25000 nodes.
TEST(BadInput, TwentyFiveThousandNodesAreAccepted) {
  ScratchFolder dir;
  const fs::path project = make_project(dir.path(), zero_step_case(124, 199));
  const RunResult run = run_executable({project.string()});
  EXPECT_EQ(run.status, 0) << run.output;
}

}  // namespace

namespace {

// Writes `value` into entry `index` (1-based) of the attribute `name` under `group`
// ("NodeAttributes" or "CellAttributes") of the project, as a host program writing the
// project could (nelto make refuses a value that is not a number).
void set_attribute(const fs::path& project, const char* group, const char* name, int index,
                   double value) {
  int fn = 0;
  ASSERT_EQ(cg_open(project.c_str(), CG_MODE_MODIFY, &fn), CG_OK);
  ASSERT_EQ(cg_goto(fn, 1, "Zone_t", 1, group, 0, "end"), CG_OK);
  int arrays = 0;
  ASSERT_EQ(cg_narrays(&arrays), CG_OK);
  for (int a = 1; a <= arrays; ++a) {
    char array_name[33] = {};
    CGNS_ENUMT(DataType_t) type{};
    int dimension = 0;
    cgsize_t size = 0;
    ASSERT_EQ(cg_array_info(a, array_name, &type, &dimension, &size), CG_OK);
    if (std::string(array_name) != name) continue;
    std::vector<double> values(static_cast<std::size_t>(size));
    ASSERT_EQ(cg_array_read_as(a, CGNS_ENUMV(RealDouble), values.data()), CG_OK);
    values[static_cast<std::size_t>(index - 1)] = value;
    ASSERT_EQ(cg_array_write(name, CGNS_ENUMV(RealDouble), 1, &size, values.data()), CG_OK);
  }
  cg_close(fn);
}

// An attribute that is not a finite number ran through every step (a dry node's bed is never
// used by the flow) and stood in every record with exit 0; a Manning's n of 1e308 gave
// infinite friction velocities in every record. Both are refused at set-up, the value named.
TEST(BadInput, AttributesThatAreNotNumbersOrNoChannelHas) {
  const auto with_attribute = [](const char* group, const char* name, int index, double value) {
    return [=](const fs::path& d) {
      RunSettings s;
      s.end_time = "2.0";
      const fs::path project = make_project(d, rectangle_case(2, 1, 1.0, conditions_text(s)));
      set_attribute(project, group, name, index, value);
      return std::vector<std::string>{project.string()};
    };
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<BadCase> cases = {
      {"nan_bed", with_attribute("NodeAttributes", "Elevation", 3, nan),
       refusal("ATTRIBUTE Elevation OF NODE 3 IS NOT A FINITE NUMBER")},
      {"infinite_depth", with_attribute("NodeAttributes", "DEPTH_00", 6, inf),
       refusal("ATTRIBUTE DEPTH_00 OF NODE 6 IS NOT A FINITE NUMBER")},
      {"nan_roughness", with_attribute("CellAttributes", "ROUGH_MN", 2, nan),
       refusal("ATTRIBUTE ROUGH_MN OF CELL 2 IS NOT A FINITE NUMBER")},
      {"huge_roughness", with_attribute("CellAttributes", "ROUGH_MN", 4, 1e308),
       "\n\n\n ATTRIBUTE ROUGH_MN OF CELL 4 IS 1E+308 : MANNING'S N MUST LIE BETWEEN -1 AND 1\n"
       " (0 GIVES THE DEFAULT 0.03; NO CHANNEL HAS A ROUGHNESS ABOVE 1)\n\n"
       "     GOOD LUCK  !!\nINPUT DATA ERROR\n"},
      // A negative n is the friction of its size: one beyond -1 is as rough as one above 1.
      {"huge_negative_roughness", with_attribute("CellAttributes", "ROUGH_MN", 1, -2.0),
       "\n\n\n ATTRIBUTE ROUGH_MN OF CELL 1 IS -2 : MANNING'S N MUST LIE BETWEEN -1 AND 1\n"
       " (0 GIVES THE DEFAULT 0.03; NO CHANNEL HAS A ROUGHNESS ABOVE 1)\n\n"
       "     GOOD LUCK  !!\nINPUT DATA ERROR\n"},
  };
  ScratchFolder dir;
  expect_refused(cases, dir.path());
}

}  // namespace

namespace {

// A needed grid attribute that the project does not hold (misspelt in the case) ran with 0 in
// its place and exit 0: a flat bed at the datum, every node dry, no viscosity. Each is
// refused before the first step by name, with what it holds, and no record is written.
TEST(BadInput, MissingAttributesAreRefusedByName) {
  // `eddy`: "ICON_09" = 3 with the cell attribute "EDY_CO_DIN", before its name is misspelt.
  const auto misspelt = [](const std::string& name, bool eddy) {
    return [=](const fs::path& d) {
      RunSettings s;
      s.end_time = "2.0";
      std::string text = rectangle_case(2, 1, 1.0, conditions_text(s));
      if (eddy) {
        text.replace(text.find("ICON_09 = 1"), 11, "ICON_09 = 3");
        text += "EDY_CO_DIN = 1.0\n";
      }
      const std::size_t at = text.find("\n" + name + " = ");
      if (at != std::string::npos) text.replace(at + 1, name.size(), "MISSPELT");
      return std::vector<std::string>{make_project(d, text).string()};
    };
  };
  const std::vector<BadCase> cases = {
      {"no_bed", misspelt("Elevation", false),
       refusal("ATTRIBUTE Elevation IS MISSING : THE BED ELEVATION OF EVERY NODE IN M, REALS")},
      {"no_depth", misspelt("DEPTH_00", false),
       refusal("ATTRIBUTE DEPTH_00 IS MISSING : THE INITIAL DEPTH OF EVERY NODE IN M, REALS "
               "(0 FOR A DRY NODE)")},
      {"no_roughness", misspelt("ROUGH_MN", false),
       refusal("ATTRIBUTE ROUGH_MN IS MISSING : MANNING'S N OF EVERY CELL, REALS (0 GIVES "
               "0.03)")},
      {"no_eddy_coefficient", misspelt("EDY_CO_DIN", true),
       refusal("ATTRIBUTE EDY_CO_DIN IS MISSING : THE EDDY-VISCOSITY COEFFICIENT OF EVERY "
               "CELL, REALS, WHICH ICON_09 = 3 TAKES")},
  };
  ScratchFolder dir;
  expect_refused(cases, dir.path());
  for (const BadCase& c : cases) {
    EXPECT_TRUE(read_records(dir / c.name / "project.cgn").times.empty()) << c.name;
  }
}

}  // namespace
