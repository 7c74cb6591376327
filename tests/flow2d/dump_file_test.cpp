// Dump file and exported mesh files: the header and records of a 25-node mesh written out
// by hand, the mesh files read back by `nelto make`, the folder of the mesh files, and the
// failures of the dump file.
#include <cgnslib.h>
#include <gtest/gtest.h>

#include "dump_file.h"
#include "flow2d_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace flow2d_test;

std::string dump_case(const std::string& plot_file) {
  RunSettings s;
  s.end_time = "2.0";
  s.extra = "PLOT_FILE = \"" + plot_file + "\"\nFS_TIME = 0.0\nDL_TIME = 1.0\n";
  std::string text = rectangle_case(4, 4, 1.0, conditions_text(s));
  text.replace(text.find("ICON_05 = 0"), 11, "ICON_05 = 1");
  return text;
}

// A 4 x 4 rectangle: 25 nodes, 32 triangles, 1 m of still water over a flat bed; records at
// steps 1 and 2. Every node table takes three lines (10, 10, 5 values), the bedload five.
TEST(DumpFile, HeaderAndRecordsOfTwentyFiveNodes) {
  ScratchFolder dir;
  const fs::path project = make_project(dir.path(), dump_case("dump.txt"));
  const RunResult run = run_in_process({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  const std::vector<std::string> lines = lines_of(read_file(dir / "dump.txt"));
  ASSERT_EQ(lines.size(), 2u + 25u + 32u + 2u * 27u);
  EXPECT_EQ(lines[0], "test case" + std::string(247, ' '));
  EXPECT_EQ(lines[1], "    1   32   25    0    0    0    0");
  EXPECT_EQ(lines[2], "    1          0.000          0.000     0.000     1.000    1");
  EXPECT_EQ(lines[2 + 6], "    7         10.000         10.000     0.000     1.000    0");
  EXPECT_EQ(lines[2 + 24], "   25         40.000         40.000     0.000     1.000    1");
  EXPECT_EQ(lines[27], "    1    1    2    7    0.0250   0.00000   0.00000");
  EXPECT_EQ(lines[27 + 31], "   32   19   25   24    0.0250   0.00000   0.00000");
  const std::string ten_zeros = std::string() +
                                " 0.00000E+00 0.00000E+00 0.00000E+00 0.00000E+00 0.00000E+00"
                                " 0.00000E+00 0.00000E+00 0.00000E+00 0.00000E+00 0.00000E+00";
  const std::string five_zeros = ten_zeros.substr(0, 60);
  const std::string ten_ones = std::string() +
                               " 1.00000E+00 1.00000E+00 1.00000E+00 1.00000E+00 1.00000E+00"
                               " 1.00000E+00 1.00000E+00 1.00000E+00 1.00000E+00 1.00000E+00";
  const std::size_t record = 59;
  EXPECT_EQ(lines[record], "      1.00");
  // velocity_x, velocity_y: 10, 10, 5 zeros each (the still water's velocities are zeros of
  // either sign: a wall node's velocity is projected on its wall direction).
  const auto unsigned_zeros = [](std::string line) {
    for (std::size_t p = line.find("-0.00000E+00"); p != std::string::npos;
         p = line.find("-0.00000E+00")) {
      line[p] = ' ';
    }
    return line;
  };
  for (std::size_t t = 0; t < 2; ++t) {
    EXPECT_EQ(unsigned_zeros(lines[record + 1 + 3 * t]), ten_zeros);
    EXPECT_EQ(unsigned_zeros(lines[record + 2 + 3 * t]), ten_zeros);
    EXPECT_EQ(unsigned_zeros(lines[record + 3 + 3 * t]), five_zeros);
  }
  // flow_depth: ones; bed: zeros; bedload: 50 values in five lines; two reserved tables and
  // the suspended load: zeros.
  EXPECT_EQ(lines[record + 7], ten_ones);
  EXPECT_EQ(lines[record + 9], ten_ones.substr(0, 60));
  EXPECT_EQ(lines[record + 10], ten_zeros);
  for (std::size_t k = 13; k < 18; ++k) EXPECT_EQ(lines[record + k], ten_zeros) << k;
  EXPECT_EQ(lines[record + 26], five_zeros);
  EXPECT_EQ(lines[record + 27], "      2.00");
}

// The mesh files beside the dump file, read back by `nelto make`, give the same mesh.
TEST(DumpFile, MeshFilesReadBackGiveTheSameMesh) {
  ScratchFolder dir;
  fs::create_directories(dir / "out");
  const fs::path project = make_project(dir.path(), dump_case("out/dump.txt"));
  const RunResult run = run_in_process({project.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  const std::vector<std::string> node_lines = lines_of(read_file(dir / "out" / "Meshdata.node"));
  ASSERT_EQ(node_lines.size(), 26u);
  EXPECT_EQ(node_lines[0], "     25  2  0  1");
  EXPECT_EQ(node_lines[7], "         7         10.000         10.000         0");
  EXPECT_EQ(node_lines[1], "         1          0.000          0.000         1");
  const std::vector<std::string> ele_lines = lines_of(read_file(dir / "out" / "Meshdata.ele"));
  ASSERT_EQ(ele_lines.size(), 33u);
  EXPECT_EQ(ele_lines[0], "     32  3  0");
  EXPECT_EQ(ele_lines[1], "         1         1         2         7");
  EXPECT_FALSE(fs::exists(dir / "out" / "Meshdata.node.part"));

  const fs::path copy = dir / "out" / "copy.cgn";
  write_file(dir / "out" / "copy.toml",
             "[conditions]\nTITLE = \"copy\"\n[grid]\ntype = \"triangles\"\n"
             "node_file = \"Meshdata.node\"\nele_file = \"Meshdata.ele\"\n");
  const testing_support::ProcessResult remade = testing_support::run_process(
      {NELTO_EXECUTABLE, "make", (dir / "out" / "copy.toml").string(), "-o", copy.string()});
  ASSERT_EQ(remade.exit_code, 0) << remade.err;
  const ProjectRecords original(project);
  const ProjectRecords again(copy);
  EXPECT_EQ(again.coordinate("CoordinateX"), original.coordinate("CoordinateX"));
  EXPECT_EQ(again.coordinate("CoordinateY"), original.coordinate("CoordinateY"));
  auto triangles = [](const fs::path& p) {
    int fn = 0;
    std::vector<cgsize_t> c(96);
    if (cg_open(p.c_str(), CG_MODE_READ, &fn) == CG_OK) {
      cg_elements_read(fn, 1, 1, 1, c.data(), nullptr);
      cg_close(fn);
    }
    return c;
  };
  EXPECT_EQ(triangles(copy), triangles(project));
}

TEST(DumpFile, FolderOfTheMeshFiles) {
  struct Case {
    const char* name;
    const char* folder;
  };
  for (const Case c : {Case{"C:\\runs\\case1\\dump.txt", "C:\\runs\\case1\\"},
                       Case{"/data/runs/dump.txt  ", "/data/runs/"}, Case{"dump.txt", ""},
                       Case{"runs/a\\b/dump.txt", "runs/a\\b/"}}) {
    EXPECT_EQ(flow2d::mesh_file_folder(c.name), c.folder) << c.name;
  }
}

// A dump file that cannot be opened stops the run with the message and the path; a device
// (/dev/full) is refused before the first step, as for the restart output.
TEST(DumpFile, FailuresStopWithThePath) {
  for (const std::string& name :
       {std::string("no_such_folder/dump.txt"), std::string("/dev/full")}) {
    ScratchFolder dir;
    const fs::path project = make_project(dir.path(), dump_case(name));
    const RunResult run = run_executable({project.string()});
    EXPECT_NE(run.status, 0);
    const std::string path = name[0] == '/' ? name : (dir / name).string();
    const std::string tail = name[0] == '/'
                                 ? " PLOT_FILE : " + path + " : IT EXISTS AND IS NOT A REGULAR FILE\n"
                                 : " " + path + "\n";
    EXPECT_TRUE(run.output.ends_with("\n EXTERNAL DUMP FILE ERROR . CHECK DUMP FILE . \n" + tail))
        << run.output;
    EXPECT_TRUE(read_records(project).opened);
  }
}

}  // namespace
