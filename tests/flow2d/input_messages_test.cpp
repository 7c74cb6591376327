// Refusals that say what is wrong, through the executable: runs that could write no record,
// keys of the wrong type, files named by no key, the discharge boundary that stops the run,
// mesh errors written to the print file, and an edge shared by three triangles. Each case
// checks the exact end of the console output, a non-zero exit status, and a project file
// that still opens.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "flow2d_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace flow2d_test;

// The console end of an input refusal of several lines.
std::string refusal_of(const std::vector<std::string>& lines) {
  std::string text = "\n\n\n";
  for (const std::string& line : lines) text += " " + line + "\n";
  return text + "\n     GOOD LUCK  !!\nINPUT DATA ERROR\n";
}

// A 2 x 1 rectangle, one metre of still water, ten steps of 1 s, with the line of the
// condition `key` replaced by `line` and `tail` appended.
fs::path small_case(const fs::path& d, const std::string& key, const std::string& line,
                    const RunSettings& settings = {}, const std::string& tail = {}) {
  std::string text = rectangle_case(2, 1, 1.0, conditions_text(settings));
  if (!key.empty()) {
    const std::size_t at = text.find("\n" + key + " = ") + 1;
    text.replace(at, text.find('\n', at) - at, line);
  }
  return make_project(d, text + "\n" + tail);
}

RunSettings with_extra(const std::string& extra) {
  RunSettings s;
  s.extra = extra;
  return s;
}

// A case with a dump file from `first` every `interval` seconds.
RunSettings dump_every(const std::string& first, const std::string& interval) {
  RunSettings s;
  s.extra = "PLOT_FILE = \"dump.txt\"\nFS_TIME = " + first + "\nDL_TIME = " + interval + "\n";
  return s;
}

// A case with a print file from `first` every `interval` seconds.
RunSettings print_every(const std::string& first, const std::string& interval) {
  RunSettings s;
  s.extra = "PRINT_FILE = \"run.prt\"\nPS_TIME = " + first + "\nPDL_TIME = " + interval + "\n";
  return s;
}

// Runs that can write no record (or no dump or print table) are refused at input, naming the
// key. An interval below one step still runs when the first record time lies on a step (one
// record there).
TEST(InputMessages, RunsThatCanWriteNoRecord) {
  RunSettings interval_beyond;
  interval_beyond.record_start = 0.0;
  interval_beyond.record_interval = 20.0;
  RunSettings later_start;
  later_start.record_start = 3.0;
  later_start.record_interval = 0.0;
  RunSettings end_before_start;
  end_before_start.end_time = "-5.0";
  expect_refusals({
      {"interval_0",
       [](const fs::path& d) { return small_case(d, "NELTO_DLT_TIME", "NELTO_DLT_TIME = 0.0"); },
       refusal("RECORD INTERVAL NELTO_DLT_TIME MUST BE AT LEAST ONE TIME STEP :  0.00000E+00")},
      {"interval_below_a_step",
       [](const fs::path& d) { return small_case(d, "NELTO_DLT_TIME", "NELTO_DLT_TIME = 0.5"); },
       refusal("RECORD INTERVAL NELTO_DLT_TIME MUST BE AT LEAST ONE TIME STEP :  5.00000E-01")},
      {"interval_negative",
       [](const fs::path& d) { return small_case(d, "NELTO_DLT_TIME", "NELTO_DLT_TIME = -2.0"); },
       refusal("RECORD INTERVAL NELTO_DLT_TIME MUST BE AT LEAST ONE TIME STEP : -2.00000E+00")},
      {"interval_missing", [](const fs::path& d) { return small_case(d, "NELTO_DLT_TIME", ""); },
       refusal("RECORD INTERVAL NELTO_DLT_TIME IS MISSING")},
      {"interval_as_text",
       [](const fs::path& d) {
         return small_case(d, "NELTO_DLT_TIME", "NELTO_DLT_TIME = \"1.0\"");
       },
       refusal("RECORD INTERVAL NELTO_DLT_TIME HAS THE WRONG TYPE")},
      {"end_before_start",
       [=](const fs::path& d) { return small_case(d, "", "", end_before_start); },
       refusal("END TIME END_TIME IS BEFORE START_TIME : -5.00000E+00 <  0.00000E+00")},
      // Before, these ran to exit 0 with no record, or a dump or print file with its head only.
      {"first_record_after_the_end",
       [](const fs::path& d) { return small_case(d, "NELTO_STR_TIME", "NELTO_STR_TIME = 11.0"); },
       refusal("FIRST RECORD TIME NELTO_STR_TIME LIES AFTER END_TIME :  1.10000E+01")},
      {"record_interval_beyond_the_end",
       [=](const fs::path& d) { return small_case(d, "", "", interval_beyond); },
       refusal("RECORD INTERVAL NELTO_DLT_TIME REACHES NO STEP BEFORE END_TIME :  2.00000E+01")},
      {"dump_interval_0",
       [](const fs::path& d) {
         return small_case(d, "ICON_05", "ICON_05 = 1", dump_every("0.0", "0.0"));
       },
       refusal("DUMP INTERVAL DL_TIME MUST BE AT LEAST ONE TIME STEP :  0.00000E+00")},
      {"dump_interval_below_a_step",
       [](const fs::path& d) {
         return small_case(d, "ICON_05", "ICON_05 = 1", dump_every("0.0", "0.5"));
       },
       refusal("DUMP INTERVAL DL_TIME MUST BE AT LEAST ONE TIME STEP :  5.00000E-01")},
      {"first_dump_after_the_end",
       [](const fs::path& d) {
         return small_case(d, "ICON_05", "ICON_05 = 1", dump_every("12.0", "1.0"));
       },
       refusal("FIRST DUMP TIME FS_TIME LIES AFTER END_TIME :  1.20000E+01")},
      {"first_print_after_the_end",
       [](const fs::path& d) {
         return small_case(d, "ICON_01", "ICON_01 = 0", print_every("12.0", "1.0"));
       },
       refusal("FIRST PRINT TIME PS_TIME LIES AFTER END_TIME :  1.20000E+01")},
  });

  ScratchFolder dir;
  const fs::path project = small_case(dir.path(), "", "", later_start);
  const RunResult run = run_executable({project.string()});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(read_records(project).times, std::vector<double>{3.0});
}

// A key or item of the wrong type is not reported as missing only: a second line names it and
// what is wrong.
TEST(InputMessages, KeysOfTheWrongType) {
  expect_refusals({
      {"time_step_as_text",
       [](const fs::path& d) { return small_case(d, "DLETA_T", "DLETA_T = \"1.0\""); },
       refusal_of({"TIME STEP DLETA_T MUST BE A POSITIVE NUMBER :  0.00000E+00",
                   "DLETA_T HAS THE WRONG TYPE"})},
      {"time_step_missing", [](const fs::path& d) { return small_case(d, "DLETA_T", ""); },
       refusal_of(
           {"TIME STEP DLETA_T MUST BE A POSITIVE NUMBER :  0.00000E+00", "DLETA_T IS MISSING"})},
      {"time_step_0", [](const fs::path& d) { return small_case(d, "DLETA_T", "DLETA_T = 0.0"); },
       refusal("TIME STEP DLETA_T MUST BE A POSITIVE NUMBER :  0.00000E+00")},
      {"group_item_real_for_integer",
       [](const fs::path& d) {
         write_file(d / "veg.txt", "1\n1\n1\n1\n");
         return small_case(d, "", "", with_extra("ICON_15 = 1"),
                           "[cell_groups]\nTR_EFCT = { file = \"veg.txt\" }\n"
                           "[[groups.TR_EFCT]]\nTR_COD = 1.0\nTR_COE1 = 0.5\n");
       },
       refusal_of({"GROUPED CONDITION TR_EFCT NUMBER 1 : ITEM TR_COD IS MISSING",
                   "ITEM TR_COD OF TR_EFCT NUMBER 1 HAS THE WRONG TYPE"})},
      {"group_item_missing",
       [](const fs::path& d) {
         write_file(d / "veg.txt", "1\n1\n1\n1\n");
         return small_case(d, "", "", with_extra("ICON_15 = 1"),
                           "[cell_groups]\nTR_EFCT = { file = \"veg.txt\" }\n"
                           "[[groups.TR_EFCT]]\nTR_COE1 = 0.5\n");
       },
       refusal("GROUPED CONDITION TR_EFCT NUMBER 1 : ITEM TR_COD IS MISSING")},
  });
}

// A condition the case needs that is missing or not readable as its type stops the run
// before its first step, named with what is wrong (before, it was read as 0: no movable bed,
// no wind, a porosity of 0, a start at time 0, ICON_13 = 1.0 a fixed bed).
TEST(InputMessages, ConditionsTheCaseNeeds) {
  const std::string bed =
      "IFCS_00 = 0\nIBF_00 = 0\nIDP_00 = 0\nPCT_00 = 1.0\nS_S = 1.65\nBK_START = 0.0\n"
      "BK_END = 10.0\n";
  const auto missing = [](const std::string& key) {
    return [key](const fs::path& d) { return small_case(d, key, ""); };
  };
  expect_refusals({
      {"start_time_missing", missing("START_TIME"), refusal("CONDITION START_TIME IS MISSING")},
      {"record_start_missing", missing("NELTO_STR_TIME"),
       refusal("CONDITION NELTO_STR_TIME IS MISSING")},
      {"switch_missing", missing("ICON_16"), refusal("CONDITION ICON_16 IS MISSING")},
      {"areas_switch_missing", missing("IBH_00"), refusal("CONDITION IBH_00 IS MISSING")},
      {"switch_as_text",
       [](const fs::path& d) { return small_case(d, "ICON_12", "ICON_12 = \"1\""); },
       refusal("CONDITION ICON_12 HAS THE WRONG TYPE")},
      {"switch_as_real",
       [](const fs::path& d) { return small_case(d, "ICON_13", "ICON_13 = 1.0"); },
       refusal("CONDITION ICON_13 HAS THE WRONG TYPE")},
      {"wind_without_speed",
       [](const fs::path& d) {
         return small_case(d, "ICON_14", "ICON_14 = 1", with_extra("WIND_DIR = 90.0"));
       },
       refusal("CONDITION WIND_MAG IS MISSING")},
      {"movable_bed_without_porosity",
       [=](const fs::path& d) {
         return small_case(d, "ICON_13", "ICON_13 = 1", with_extra(bed + "SNS = 0.0"));
       },
       refusal("CONDITION RAMDA IS MISSING")},
      {"porosity_as_text",
       [=](const fs::path& d) {
         return small_case(d, "ICON_13", "ICON_13 = 1",
                           with_extra(bed + "SNS = 0.0\nRAMDA = \"forty\""));
       },
       refusal("CONDITION RAMDA HAS THE WRONG TYPE")},
      {"secondary_flow_missing",
       [=](const fs::path& d) {
         return small_case(d, "ICON_13", "ICON_13 = 1", with_extra(bed + "RAMDA = 40.0"));
       },
       refusal("CONDITION SNS IS MISSING")},
  });
}

// A file that no key names, or that cannot be opened: the program's own error line
// ("OUTPUT FILE ERROR", "RESTART FILE READING ERROR"), then a line that names the key or
// the file.
TEST(InputMessages, FilesNamedByNoKeyOrNotThere) {
  struct Case {
    std::string name;
    std::function<fs::path(const fs::path&)> make;
    std::function<std::string(const fs::path&)> tail;
  };
  const std::string print_error = "\n OUTPUT FILE ERROR . CHECK OUTPUT FILE .\n";
  const std::string restart_error = "\n RESTART FILE READING ERROR . CHECK RESTART FILE .\n";
  RunSettings printed;
  printed.print_file = "no_such_folder/run.prt";
  const std::vector<Case> cases = {
      {"print_file_key_missing",
       [=](const fs::path& d) { return small_case(d, "PRINT_FILE", "", printed); },
       [=](const fs::path&) { return print_error + " PRINT_FILE IS MISSING\n"; }},
      {"print_file_key_of_wrong_type",
       [=](const fs::path& d) { return small_case(d, "PRINT_FILE", "PRINT_FILE = 7", printed); },
       [=](const fs::path&) { return print_error + " PRINT_FILE HAS THE WRONG TYPE\n"; }},
      {"print_file_in_a_missing_folder",
       [=](const fs::path& d) { return small_case(d, "", "", printed); },
       [=](const fs::path& d) {
         return print_error + " " + (d / "no_such_folder/run.prt").string() +
                " : No such file or directory\n";
       }},
      {"restart_key_missing",
       [](const fs::path& d) { return small_case(d, "ICON_03", "ICON_03 = 1"); },
       [=](const fs::path&) { return restart_error + " IR_FILE IS MISSING\n"; }},
      {"restart_file_not_there",
       [](const fs::path& d) {
         return small_case(d, "ICON_03", "ICON_03 = 1\nIR_FILE = \"in.rst\"");
       },
       [=](const fs::path& d) {
         return restart_error + " " + (d / "in.rst").string() + " : No such file or directory\n";
       }},
  };
  ScratchFolder dir;
  for (const Case& c : cases) {
    const fs::path folder = dir / c.name;
    fs::create_directories(folder);
    const fs::path project = c.make(folder);
    const RunResult run = run_executable({project.string()});
    EXPECT_NE(run.status, 0) << c.name;
    EXPECT_TRUE(run.output.ends_with(c.tail(folder))) << c.name << "\n" << run.output;
    EXPECT_TRUE(read_records(project).opened) << c.name;
    EXPECT_FALSE(fs::exists(folder / "in.rst")) << c.name;  // never created
  }
}

// " Discharge Error " names the boundary: the second open boundary, the first of discharge,
// has no wet node inside it on a dry basin.
TEST(InputMessages, DischargeErrorNamesTheBoundary) {
  ScratchFolder dir;
  RunSettings s;
  s.end_time = "2.0";
  s.record_start = std::stod(s.end_time);  // one record, at the end
  s.record_interval = s.record_start;
  const fs::path project = make_project(
      dir.path(), rectangle_case(4, 2, 0.0, conditions_text(s)) +
                      "\n[[boundary.IPON_PARM]]\nnodes = [1, 6]\nIPON_IN = 0\n"
                      "[[boundary.IPON_PARM]]\nnodes = [5, 10, 15]\nIPON_IN = 3\n"
                      "HYDOR_Q = { HYDRO_TIME = [0.0, 100.0], HYDRO_QQ = [1.0, 1.0] }\n");
  const RunResult run = run_executable({project.string()});
  EXPECT_NE(run.status, 0);
  EXPECT_TRUE(run.output.ends_with(
      " OPEN BOUNDARY 2 (DISCHARGE BOUNDARY 1) HAS NO WET NODE JUST INSIDE IT\n"
      " Discharge Error \n"))
      << run.output;
}

// A mesh error written to the print file gets a console line that says where to look:
// triangles of no area in single precision's sense (coordinates near 1e-160, whose products
// flush to zero), and a triangle given twice.
TEST(InputMessages, MeshErrorsInThePrintFileArePointedTo) {
  struct Case {
    std::string name;
    std::string nodes;
    std::string triangles;
    std::string in_print_file;
    std::string stop;
  };
  const std::vector<Case> cases = {
      {"tiny_triangles", "4 2 0 0\n1 0 0\n2 1e-160 0\n3 1e-160 1e-160\n4 0 1e-160\n",
       "2 3 0\n1 1 2 3\n2 1 3 4\n", "\n AREA OF ELEMENT(    1) IS NEGATIVE OR ZERO ... STOP\n", ""},
      {"triangle_twice", "4 2 0 0\n1 0 0\n2 10 0\n3 10 10\n4 0 10\n",
       "3 3 0\n1 1 2 3\n2 1 3 4\n3 2 3 1\n",
       "\nELEMENT(    3) AND (    1) ARE SAME COMPOSED OF THE SAME NODES    2    3    1\n",
       "SAME NODE OF ELEMENT\n"},
  };
  ScratchFolder dir;
  for (const Case& c : cases) {
    const fs::path folder = dir / c.name;
    fs::create_directories(folder);
    write_file(folder / "mesh.node", c.nodes);
    write_file(folder / "mesh.ele", c.triangles);
    RunSettings s;
    s.print_file = "run.prt";
    const fs::path project =
        make_project(folder, conditions_text(s) +
                                 "[grid]\ntype = \"triangles\"\nnode_file = \"mesh.node\"\n"
                                 "ele_file = \"mesh.ele\"\n[node_attributes]\nElevation = 0.0\n"
                                 "DEPTH_00 = 1.0\n[cell_attributes]\nROUGH_MN = 0.025\n");
    const RunResult run = run_executable({project.string()});
    EXPECT_NE(run.status, 0) << c.name;
    EXPECT_TRUE(run.output.ends_with(" MESH ERROR : SEE THE PRINT FILE " +
                                     (folder / "run.prt").string() + "\n" + c.stop))
        << c.name << "\n"
        << run.output;
    EXPECT_TRUE(read_file(folder / "run.prt").ends_with(c.in_print_file)) << c.name;
    EXPECT_TRUE(read_records(project).opened) << c.name;
  }
}

// A triangle laid over two others: its edge from node 1 to node 3 is the diagonal that the two
// below already share. `nelto make` writes the mesh; the solver refuses it, naming the edge's
// nodes and its three triangles.
TEST(InputMessages, AnEdgeOfThreeTrianglesIsRefused) {
  expect_refusals(
      {{"triangle_over_two",
        [](const fs::path& d) {
          write_file(d / "mesh.node", "5 2 0 0\n1 0 0\n2 10 0\n3 10 10\n4 0 10\n5 2 8\n");
          write_file(d / "mesh.ele", "3 3 0\n1 1 2 3\n2 1 3 4\n3 1 3 5\n");
          RunSettings s;
          s.end_time = "0.0";
          return make_project(d, conditions_text(s) +
                                     "[grid]\ntype = \"triangles\"\nnode_file = \"mesh.node\"\n"
                                     "ele_file = \"mesh.ele\"\n[node_attributes]\nElevation = "
                                     "0.0\nDEPTH_00 = 1.0\n[cell_attributes]\nROUGH_MN = 0.025\n");
        },
        refusal("MESH ERROR : THE EDGE OF NODES 1 AND 3 BELONGS TO 3 TRIANGLES (1, "
                "2, 3) : AT MOST TWO MAY SHARE AN EDGE")}});
}

}  // namespace
