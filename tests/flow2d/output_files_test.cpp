// The files the solver writes beside the project: an output never takes the place of the
// project file, of a file the run reads or of another output; a print file that cannot be
// written stops the run with the project's completed records kept; a dump cadence near the
// 32-bit limit of steps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "flow2d_state.h"
#include "flow2d_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace flow2d_test;

// A dump interval of 2147483647 steps after a first dump at step 1: the next dump step lies
// past the 32-bit range and is never reached, so a four-step run dumps once (the sum wrapped
// in 32 bits before, a sanitizer fault in the test build).
TEST(OutputFiles, DumpIntervalAtTheThirtyTwoBitLimit) {
  ScratchFolder dir;
  RunSettings s;
  s.time_step = 0.5;
  s.end_time = "2.0";
  s.extra = "PLOT_FILE = \"dump.txt\"\nFS_TIME = 0.5\nDL_TIME = 1073741772.5\n";
  std::string text = rectangle_case(2, 1, 1.0, conditions_text(s));
  text.replace(text.find("ICON_05 = 0"), 11, "ICON_05 = 1");
  const fs::path project = make_project(dir.path(), text);
  const RunResult run = run_executable({project.string()});
  ASSERT_EQ(run.status, 0) << run.output << run.errors;
  // Header (2 lines), 6 nodes, 4 triangles, then one record: its time line and 8 tables.
  const std::vector<std::string> lines = lines_of(read_file(dir / "dump.txt"));
  ASSERT_GE(lines.size(), 13u);
  EXPECT_EQ(lines[12], "      0.50");
  int time_lines = 0;
  for (const std::string& line : lines) time_lines += line.size() == 10 ? 1 : 0;
  EXPECT_EQ(time_lines, 1);
}

// A case on the 2 x 1 rectangle whose outputs are named by `files` (conditions lines: the
// switches are set from the keys present), with the survey area when `survey` is set.
fs::path named_outputs_case(const fs::path& d, const std::string& files, bool survey = false,
                            const std::string& project_name = "case.cgn") {
  RunSettings s;
  s.end_time = "2.0";
  const auto has = [&](const char* key) { return files.find(key) != std::string::npos; };
  std::string text = conditions_text(s);
  const auto set = [&](const char* from, const char* to) {
    text.replace(text.find(from), std::string(from).size(), to);
  };
  if (has("PRINT_FILE")) {
    set("ICON_01 = 1", "ICON_01 = 0\nPS_TIME = 0.0\nPDL_TIME = 1.0");
  }
  if (has("IR_FILE")) set("ICON_03 = 0", "ICON_03 = 1");
  if (has("OR_FILE")) set("ICON_04 = 0", "ICON_04 = 1");
  if (has("PLOT_FILE")) set("ICON_05 = 0", "ICON_05 = 1\nFS_TIME = 0.0\nDL_TIME = 1.0");
  text += files + "\n";
  std::string groups;
  if (survey) {
    set("IBH_00 = 0", "IBH_00 = 1");
    write_file(d / "survey.txt",
               "reach\n1 -1.0 -1.0 21.0 -1.0\n2 -1.0 11.0 21.0 11.0\n#\n"
               "1.0 2\n0.0 -1.0 22.0 -1.0\n2.0 2\n0.0 -1.0\n22.0 -1.0\n");
    write_file(d / "area.txt", "1\n1\n1\n1\n1\n1\n");
    groups =
        "[node_groups]\nAREA_CORD = { file = \"area.txt\" }\n[[groups.AREA_CORD]]\n"
        "IAREA = 2\nSURVEY_FILE = \"survey.txt\"\nHQ_00 = 1.0\nDSX_00 = 0.0\n";
  }
  return make_project(d, rectangle_case(2, 1, 1.0, text) + groups, project_name);
}

// An output named like the project file, a file the run reads or another output is refused
// before anything is written: the output's own error and a line naming both; the project
// and the input files are left as they were. Names are compared as files (a symbolic link,
// a path through "..") and as paths where the file does not exist yet.
TEST(OutputFiles, AnOutputNeverTakesTheProjectsOrAnotherFilesPlace) {
  const std::string print = "\n OUTPUT FILE ERROR . CHECK OUTPUT FILE .\n";
  const std::string dump = "\n EXTERNAL DUMP FILE ERROR . CHECK DUMP FILE . \n";
  const std::string restart = "\n RESTART FILE WRITING ERROR . CHECK RESTART FILE .\n";
  struct Case {
    std::string name;
    std::string files;
    bool survey;
    std::string tail;  // after the error line: "<what> NAMES THE SAME FILE AS <other> : "
    std::string path;  // the output's path, from the case folder
  };
  const std::vector<Case> cases = {
      {"print_is_project", "PRINT_FILE = \"case.cgn\"", false,
       print + " PRINT_FILE NAMES THE SAME FILE AS THE PROJECT FILE : ", "case.cgn"},
      {"dump_is_project_by_another_path", "PLOT_FILE = \"sub/../case.cgn\"", false,
       dump + " PLOT_FILE NAMES THE SAME FILE AS THE PROJECT FILE : ", "sub/../case.cgn"},
      {"print_is_a_link_to_the_project", "PRINT_FILE = \"link.cgn\"", false,
       print + " PRINT_FILE NAMES THE SAME FILE AS THE PROJECT FILE : ", "link.cgn"},
      {"restart_output_is_project", "OR_FILE = \"case.cgn\"", false,
       restart + " OR_FILE NAMES THE SAME FILE AS THE PROJECT FILE : ", "case.cgn"},
      {"print_is_restart_input", "PRINT_FILE = \"in.rst\"\nIR_FILE = \"in.rst\"", false,
       print + " PRINT_FILE NAMES THE SAME FILE AS IR_FILE : ", "in.rst"},
      {"print_is_survey", "PRINT_FILE = \"survey.txt\"", true,
       print + " PRINT_FILE NAMES THE SAME FILE AS THE SURVEY FILE survey.txt : ", "survey.txt"},
      {"dump_is_print", "PRINT_FILE = \"run.prt\"\nPLOT_FILE = \"run.prt\"", false,
       dump + " PLOT_FILE NAMES THE SAME FILE AS PRINT_FILE : ", "run.prt"},
      {"restart_output_is_print", "PRINT_FILE = \"run.prt\"\nOR_FILE = \"run.prt\"", false,
       restart + " OR_FILE NAMES THE SAME FILE AS PRINT_FILE : ", "run.prt"},
      {"dump_is_a_mesh_file", "PLOT_FILE = \"Meshdata.ele\"", false,
       dump + " THE MESH FILE Meshdata.ele NAMES THE SAME FILE AS PLOT_FILE : ", "Meshdata.ele"},
      {"restart_output_is_a_mesh_file", "PLOT_FILE = \"dump.txt\"\nOR_FILE = \"./Meshdata.node\"",
       false, restart + " OR_FILE NAMES THE SAME FILE AS THE MESH FILE Meshdata.node : ",
       "./Meshdata.node"},
      // The host's files beside the project: the record guard is open during the run, the
      // others need not exist.
      {"print_is_record_guard", "PRINT_FILE = \"case.cgn.records\"", false,
       print + " PRINT_FILE NAMES THE SAME FILE AS THE PROJECT'S RECORD GUARD : ",
       "case.cgn.records"},
      {"dump_is_writer_lock", "PLOT_FILE = \"case.cgn.writer\"", false,
       dump + " PLOT_FILE NAMES THE SAME FILE AS THE PROJECT'S WRITER LOCK : ", "case.cgn.writer"},
      {"print_is_lock", "PRINT_FILE = \"case.cgn.lock\"", false,
       print + " PRINT_FILE NAMES THE SAME FILE AS THE PROJECT'S LOCK : ", "case.cgn.lock"},
      {"restart_output_is_stop_request", "OR_FILE = \"case.cgn.cancel\"", false,
       restart + " OR_FILE NAMES THE SAME FILE AS THE PROJECT'S STOP REQUEST : ",
       "case.cgn.cancel"},
      // The copy the host takes before a run and removes at its clean close: an output under
      // that name was gone after a run that ended with exit 0.
      {"restart_output_is_backup", "OR_FILE = \"case.cgn.backup\"", false,
       restart + " OR_FILE NAMES THE SAME FILE AS THE COPY OF THE PROJECT TAKEN BEFORE A RUN : ",
       "case.cgn.backup"},
      {"print_is_backup", "PRINT_FILE = \"case.cgn.backup\"", false,
       print + " PRINT_FILE NAMES THE SAME FILE AS THE COPY OF THE PROJECT TAKEN BEFORE A RUN : ",
       "case.cgn.backup"},
      {"dump_is_backup", "PLOT_FILE = \"case.cgn.backup\"", false,
       dump + " PLOT_FILE NAMES THE SAME FILE AS THE COPY OF THE PROJECT TAKEN BEFORE A RUN : ",
       "case.cgn.backup"},
  };
  ScratchFolder dir;
  for (const Case& c : cases) {
    const fs::path folder = dir / c.name;
    fs::create_directories(folder / "sub");
    const fs::path project = named_outputs_case(folder, c.files, c.survey);
    fs::create_symlink(project, folder / "link.cgn");
    write_file(folder / "in.rst", "restart input");
    const std::string project_bytes = read_file(project);
    const std::string survey_bytes = c.survey ? read_file(folder / "survey.txt") : "";
    const RunResult run = run_executable({project.string()});
    EXPECT_NE(run.status, 0) << c.name;
    EXPECT_TRUE(run.output.ends_with(c.tail + (folder / c.path).string() + "\n")) << c.name << "\n"
                                                                                  << run.output;
    EXPECT_EQ(read_file(project), project_bytes) << c.name;
    EXPECT_EQ(read_file(folder / "in.rst"), "restart input") << c.name;
    if (c.survey) {
      EXPECT_EQ(read_file(folder / "survey.txt"), survey_bytes) << c.name;
    }
    EXPECT_FALSE(fs::exists(folder / "run.prt")) << c.name;
    EXPECT_FALSE(fs::exists(folder / "Meshdata.node")) << c.name;
  }

  // The restart output may be the restart input: a run continues the chain that way (tested
  // with a real chain in the restart tests); here it passes the check and reads the file.
  const fs::path folder = dir / "restart_in_and_out";
  fs::create_directories(folder);
  const fs::path project =
      named_outputs_case(folder, "IR_FILE = \"state.rst\"\nOR_FILE = \"state.rst\"");
  const RunResult run = run_executable({project.string()});
  EXPECT_TRUE(run.output.ends_with("\n RESTART FILE READING ERROR . CHECK RESTART FILE .\n " +
                                   (folder / "state.rst").string() +
                                   " : No such file or directory\n"))
      << run.output;
}

// The print and dump files and the dump's temporary mesh files are checked as the restart
// output is, before the first step: never written through a symbolic link, never in place of
// a pipe (which blocked the run before its first step with the writer lock held) or a device;
// a temporary mesh file is made fresh, so one that stands already (a project named
// Meshdata.node.part was emptied and renamed; a link under that name had its target
// overwritten) is refused. What stands at the path is left as it was, no record written.
TEST(OutputFiles, PrintAndDumpFilesAreCheckedAsTheRestartOutput) {
  const std::string print = "\n OUTPUT FILE ERROR . CHECK OUTPUT FILE .\n ";
  const std::string dump = "\n EXTERNAL DUMP FILE ERROR . CHECK DUMP FILE . \n ";
  struct Case {
    std::string name;
    std::string files;
    std::string at;  // the path the case places something at
    std::function<void(const fs::path&)> place;
    std::string project;
    std::string tail;  // after the folder path of `at`
  };
  const auto link = [](const fs::path& p) {
    write_file(p.parent_path() / "target.txt", "kept");
    fs::create_symlink(p.parent_path() / "target.txt", p);
  };
  const auto pipe = [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); };
  const auto plain = [](const fs::path& p) { write_file(p, "kept"); };
  const auto nothing = [](const fs::path&) {};
  const std::string dump_on = "PLOT_FILE = \"dump.txt\"";
  const std::vector<Case> cases = {
      {"print_link", "PRINT_FILE = \"run.prt\"", "run.prt", link, "case.cgn",
       " : IT IS A SYMBOLIC LINK\n"},
      {"print_pipe", "PRINT_FILE = \"run.prt\"", "run.prt", pipe, "case.cgn",
       " : IT EXISTS AND IS NOT A REGULAR FILE\n"},
      {"dump_link", dump_on, "dump.txt", link, "case.cgn", " : IT IS A SYMBOLIC LINK\n"},
      {"dump_pipe", dump_on, "dump.txt", pipe, "case.cgn",
       " : IT EXISTS AND IS NOT A REGULAR FILE\n"},
      {"temporary_link", dump_on, "Meshdata.node.part", link, "case.cgn",
       " : IT IS A SYMBOLIC LINK\n"},
      {"temporary_left", dump_on, "Meshdata.ele.part", plain, "case.cgn",
       " : IT EXISTS (LEFT BY AN EARLIER RUN? REMOVE IT)\n"},
      {"temporary_is_project", dump_on, "Meshdata.node.part", nothing, "Meshdata.node.part",
       " NAMES THE SAME FILE AS THE PROJECT FILE : "},
  };
  ScratchFolder dir;
  for (const Case& c : cases) {
    const fs::path folder = dir / c.name;
    fs::create_directories(folder);
    const fs::path project = named_outputs_case(folder, c.files, false, c.project);
    c.place(folder / c.at);
    const auto type = fs::symlink_status(folder / c.at).type();
    const std::string project_bytes = read_file(project);
    const RunResult run = run_executable({project.string()});
    EXPECT_NE(run.status, 0) << c.name;
    const std::string what = c.at == "run.prt"    ? print + "PRINT_FILE"
                             : c.at == "dump.txt" ? dump + "PLOT_FILE"
                                                  : dump + "THE TEMPORARY MESH FILE " + c.at;
    const std::string expected =
        c.project == c.at ? what + c.tail + (folder / c.at).string() + "\n"
                          : what + " : " + (folder / c.at).string() + c.tail;
    EXPECT_TRUE(run.output.ends_with(expected)) << c.name << "\n" << run.output;
    EXPECT_EQ(run.output.find("TIME STEP ="), std::string::npos) << c.name;
    EXPECT_EQ(fs::symlink_status(folder / c.at).type(), type) << c.name;
    EXPECT_EQ(read_file(project), project_bytes) << c.name;
    if (fs::exists(folder / "target.txt")) {
      EXPECT_EQ(read_file(folder / "target.txt"), "kept") << c.name;
    }
    EXPECT_FALSE(fs::exists(folder / "Meshdata.node")) << c.name;
  }
}

// The restart output is renamed over whatever stands at its path: a path that is not a plain
// file (a folder, a symbolic link, a pipe) is refused before the first step, the thing at it
// left as it was, and no record written.
TEST(OutputFiles, RestartOutputOnlyReplacesAPlainFile) {
  const std::string restart = "\n RESTART FILE WRITING ERROR . CHECK RESTART FILE .\n ";
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> place;  // what stands at `state.rst`
    std::string why;
  };
  const std::vector<Case> cases = {
      {"folder", [](const fs::path& p) { fs::create_directory(p); }, " IS A FOLDER .\n"},
      {"link",
       [](const fs::path& p) {
         write_file(p.parent_path() / "target.rst", "kept");
         fs::create_symlink(p.parent_path() / "target.rst", p);
       },
       " IS NOT A PLAIN FILE .\n"},
      {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
       " IS NOT A PLAIN FILE .\n"},
  };
  ScratchFolder dir;
  for (const Case& c : cases) {
    const fs::path folder = dir / c.name;
    fs::create_directories(folder);
    const fs::path project = named_outputs_case(folder, "OR_FILE = \"state.rst\"");
    c.place(folder / "state.rst");
    const auto type = fs::symlink_status(folder / "state.rst").type();
    const RunResult run = run_executable({project.string()});
    EXPECT_NE(run.status, 0) << c.name;
    EXPECT_TRUE(run.output.ends_with(restart + (folder / "state.rst").string() + c.why))
        << c.name << "\n"
        << run.output;
    EXPECT_EQ(run.output.find("TIME STEP ="), std::string::npos) << c.name;
    EXPECT_EQ(fs::symlink_status(folder / "state.rst").type(), type) << c.name;
    EXPECT_EQ(read_records(project).times.size(), 0U) << c.name;
  }
}

// A restart output whose name (with the temporary name it is written through) is too long
// for its folder is refused before the first step; it was found only after the whole run,
// and the state of the run's end was lost.
TEST(OutputFiles, RestartOutputNameTooLongIsRefusedBeforeTheFirstStep) {
  ScratchFolder dir;
  const std::string name = std::string(250, 'a') + ".rst";
  const fs::path project = named_outputs_case(dir.path(), "OR_FILE = \"" + name + "\"");
  const RunResult run = run_executable({project.string()});
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.output.find("\n RESTART FILE WRITING ERROR . CHECK RESTART FILE .\n " +
                            (dir / name).string() + " : THE NAME IS TOO LONG FOR ITS FOLDER"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("TIME STEP ="), std::string::npos);
  EXPECT_EQ(read_records(project).times.size(), 0U);
}

// A print file that cannot be written stops the run with a message naming it and a non-zero
// exit: a device (/dev/full) is refused before the first step, and on a disk that
// fills after step 3 of six, where the print file keeps its first three tables whole and the
// project keeps the records of steps 1 to 4 (step 4's record is written before its table).
TEST(OutputFiles, APrintFileThatCannotBeWrittenStopsTheRun) {
  const std::string error = "\n OUTPUT FILE ERROR . CHECK OUTPUT FILE .\n";
  RunSettings s;
  s.end_time = "6.0";
  s.print_file = "/dev/full";
  std::string text = conditions_text(s);
  text.replace(text.find("PS_TIME = 6.0"), 13, "PS_TIME = 0.0");
  text.replace(text.find("PDL_TIME = 1000.0"), 17, "PDL_TIME = 1.0");
  ScratchFolder dir;
  const fs::path full = make_project(dir.path(), rectangle_case(2, 1, 1.0, text), "full.cgn");
  RunResult run = run_executable({full.string()});
  EXPECT_NE(run.status, 0);
  // A device is refused before the first step, as for the restart output.
  EXPECT_TRUE(run.output.ends_with(error + " PRINT_FILE : /dev/full : IT EXISTS AND IS NOT A "
                                           "REGULAR FILE\n"))
      << run.output;
  EXPECT_EQ(read_records(full).times.size(), 0U);

  text.replace(text.find("/dev/full"), 9, "run.prt");
  const fs::path project = make_project(dir.path(), rectangle_case(2, 1, 1.0, text), "fills.cgn");
  std::string before_full;
  {
    WatchSteps watch([&](int step) {
      if (step != 3) return;
      std::FILE* const print_file = flow2d::open_files.print_file;
      ASSERT_NE(print_file, nullptr);
      std::fflush(print_file);
      before_full = read_file(dir / "run.prt");
      const int device = ::open("/dev/full", O_WRONLY);
      ASSERT_GE(device, 0);
      ::dup2(device, ::fileno(print_file));
      ::close(device);
    });
    run = run_in_process({project.string()});
  }
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.output.ends_with(error + " " + (dir / "run.prt").string() +
                                   " : No space left on device\n"))
      << run.output;
  EXPECT_EQ(run.output.find("JOB END TIME"), std::string::npos);
  EXPECT_EQ(read_records(project).times, (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(read_file(dir / "run.prt"), before_full);
  EXPECT_NE(before_full.find(" Time=      3.00  sec"), std::string::npos);
}

// An output under the name of a side file of another project that exists (its guard, its
// writer lock, the copy taken before its run, its trial copy) would be taken for that
// project's: refused before the first step by the host layer's one check, the restart output
// as well, and nothing is written there.
TEST(OutputFiles, AnOutputNeverTakesTheNameOfAnotherProjectsSideFile) {
  const struct {
    const char* name;
    const char* files;
    const char* output;
    const char* error;
  } cases[] = {
      {"print", "PRINT_FILE = \"other.cgn.records\"", "other.cgn.records",
       "\n OUTPUT FILE ERROR . CHECK OUTPUT FILE .\n"},
      {"dump", "PLOT_FILE = \"other.cgn.writer\"", "other.cgn.writer",
       "\n EXTERNAL DUMP FILE ERROR . CHECK DUMP FILE . \n"},
      {"restart_backup", "OR_FILE = \"other.cgn.backup\"", "other.cgn.backup",
       "\n RESTART FILE WRITING ERROR . CHECK RESTART FILE .\n"},
      {"restart_mending", "OR_FILE = \"other.cgn.mending\"", "other.cgn.mending",
       "\n RESTART FILE WRITING ERROR . CHECK RESTART FILE .\n"},
  };
  ScratchFolder dir;
  for (const auto& c : cases) {
    const fs::path folder = dir / c.name;
    fs::create_directories(folder);
    const fs::path project = named_outputs_case(folder, c.files);
    write_file(folder / "other.cgn", "another project");
    const RunResult run = run_executable({project.string()});
    EXPECT_NE(run.status, 0) << c.name;
    EXPECT_NE(run.output.find(c.error), std::string::npos) << c.name << "\n" << run.output;
    EXPECT_NE(run.output.find((folder / c.output).string() +
                              " : IT IS THE NAME OF A SIDE FILE OF THE PROJECT"),
              std::string::npos)
        << c.name << "\n"
        << run.output;
    EXPECT_FALSE(fs::exists(folder / c.output)) << c.name;
  }
}

}  // namespace
