// Restart files: the byte layout against records built by hand, a write-read round trip, the
// time test, the refusals of bad files, and a run continued from the file an earlier run
// wrote.
#include "restart_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "console.h"
#include "flow2d_state.h"
#include "flow2d_test_support.h"
#include "suspended_load.h"

namespace {

namespace fs = std::filesystem;
using namespace flow2d;
using namespace flow2d_test;

using Bytes = std::vector<unsigned char>;

void put32(Bytes& b, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<unsigned char>(v >> (8 * k)));
}
void put_int(Bytes& b, std::int32_t v) { put32(b, static_cast<std::uint32_t>(v)); }
void put_real(Bytes& b, double v) {
  std::uint64_t u = 0;
  std::memcpy(&u, &v, 8);
  for (int k = 0; k < 8; ++k) b.push_back(static_cast<unsigned char>(u >> (8 * k)));
}
// One record: its length, the body, its length again.
void put_record(Bytes& file, const Bytes& body, std::uint32_t head, std::uint32_t tail) {
  put32(file, head);
  file.insert(file.end(), body.begin(), body.end());
  put32(file, tail);
}
void put_record(Bytes& file, const Bytes& body) {
  put_record(file, body, static_cast<std::uint32_t>(body.size()),
             static_cast<std::uint32_t>(body.size()));
}

Bytes read_bytes(const fs::path& p) {
  const std::string s = read_file(p);
  return Bytes(s.begin(), s.end());
}
void write_bytes(const fs::path& p, const Bytes& b) {
  write_file(p, std::string(b.begin(), b.end()));
}

// A distinct value for each table entry.
double value_of(int table, int i, int q = 0, int k = 0) {
  return table * 1000.0 + i + 0.125 * q + 0.0078125 * k;
}

// The state of a run with `n` nodes and `nc` classes, every written table filled.
void fill_state(int n, int nc, bool suspended, double time) {
  reset_state_tables();
  mesh.node_count = n;
  sediment.class_count = nc;
  run_control.switch_table(12) = suspended ? 1 : 0;
  run_control.switch_table(13) = 1;  // a movable bed, which suspended load needs
  run_control.current_time = time;
  run_control.start_time = time;
  run_control.sediment_step_counter = 0;  // a bed step in the last step: its exchange owed
  run_control.suspended_exchange_owed = true;
  for (int i = 1; i <= n; ++i) {
    hydraulics.velocity_x(i) = value_of(1, i);
    hydraulics.velocity_y(i) = value_of(2, i);
    hydraulics.flow_depth(i) = value_of(3, i);
    mesh.bed_elevation(i) = value_of(4, i);
    hydraulics.reserved_node_table1(i) = value_of(5, i);
    hydraulics.reserved_node_table2(i) = value_of(6, i);
    sediment.bed_change(i) = value_of(8, i);
    hydraulics.wet_flag(i) = i % 2;
    for (int q = 1; q <= nc; ++q) {
      sediment.suspended_concentration(i, q) = value_of(7, i, q);
      sediment.pickup_rate(i, q) = value_of(11, i, q);
      sediment.reference_concentration(i, q) = value_of(12, i, q);
      owe_exchange_grains(i, q, value_of(13, i, q));
    }
    for (int k = 1; k <= bed_layers; ++k) {
      sediment.layer_thickness(i, k) = value_of(10, i, 0, k);
      for (int q = 1; q <= nc; ++q) sediment.layer_fraction(i, q, k) = value_of(9, i, q, k);
    }
  }
}

// Runs `f`, returning the console text and whether it stopped the run.
template <class F>
std::string console_of(F f, bool& stopped) {
  std::ostringstream captured;
  std::streambuf* const old = std::cout.rdbuf(captured.rdbuf());
  stopped = false;
  try {
    f();
  } catch (const SolverStop&) {
    stopped = true;
  }
  std::cout.rdbuf(old);
  return captured.str();
}

// The file of 2 nodes and 2 classes with suspended load, built value by value in the
// record table's order.
Bytes hand_built_file(double time) {
  Bytes file;
  Bytes r1;
  put_real(r1, time);
  put_record(file, r1);
  Bytes r2;
  for (int table = 1; table <= 6; ++table) {
    for (int i = 1; i <= 2; ++i) put_real(r2, value_of(table, i));
  }
  for (int i = 1; i <= 2; ++i) put_real(r2, value_of(7, i, 1));
  for (int i = 1; i <= 2; ++i) put_real(r2, value_of(8, i));
  for (int i = 1; i <= 2; ++i) put_int(r2, i % 2);
  put_record(file, r2);
  Bytes r3;
  for (int k = 1; k <= 15; ++k) {
    for (int q = 1; q <= 2; ++q) {
      for (int i = 1; i <= 2; ++i) put_real(r3, value_of(9, i, q, k));
    }
  }
  put_record(file, r3);
  Bytes r4;
  for (int k = 1; k <= 15; ++k) {
    for (int i = 1; i <= 2; ++i) put_real(r4, value_of(10, i, 0, k));
  }
  put_record(file, r4);
  Bytes r5;
  for (int i = 1; i <= 2; ++i) put_real(r5, value_of(7, i, 2));
  put_record(file, r5);
  Bytes r6;  // the bed exchange still owed to the water
  for (int q = 1; q <= 2; ++q) {
    for (int i = 1; i <= 2; ++i) put_real(r6, value_of(11, i, q));
    for (int i = 1; i <= 2; ++i) put_real(r6, value_of(12, i, q));
  }
  put_record(file, r6);
  Bytes r7;  // the same exchange as the grains of each node
  for (int q = 1; q <= 2; ++q) {
    for (int i = 1; i <= 2; ++i) put_real(r7, value_of(13, i, q));
  }
  put_record(file, r7);
  return file;
}

TEST(RestartFiles, WrittenBytesMatchTheHandBuiltRecords) {
  ScratchFolder dir;
  fill_state(2, 2, true, 3600.0);
  run_texts.restart_output_name = (dir / "out.rst").string();
  write_restart_file();
  const Bytes written = read_bytes(dir / "out.rst");
  const Bytes expected = hand_built_file(3600.0);
  ASSERT_EQ(written.size(), 8u + 8 + 136 + 8 + 480 + 8 + 240 + 8 + 16 + 8 + 64 + 8 + 32 + 8);
  EXPECT_EQ(written, expected);
  // Markers 8, 136, 480, 240, 16 at their places.
  const auto marker = [&](std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, written.data() + at, 4);
    return v;
  };
  EXPECT_EQ(marker(0), 8u);
  EXPECT_EQ(marker(16), 136u);
  EXPECT_EQ(marker(16 + 144), 480u);
  EXPECT_EQ(marker(16 + 144 + 488), 240u);
  EXPECT_EQ(marker(16 + 144 + 488 + 248), 16u);
  EXPECT_EQ(marker(16 + 144 + 488 + 248 + 24), 64u);
  EXPECT_EQ(marker(16 + 144 + 488 + 248 + 24 + 72), 32u);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.rst"});  // no temporary left

  // Written between bed steps, the water has had the exchange: none is owed.
  run_control.sediment_step_counter = 37;
  write_restart_file();
  const Bytes later = read_bytes(dir / "out.rst");
  ASSERT_EQ(later.size(), written.size());
  for (std::size_t at = written.size() - 108; at < written.size() - 4; ++at) {
    if (at < written.size() - 44 || at >= written.size() - 36) {
      EXPECT_EQ(later[at], 0) << at;  // the bodies of records 6 and 7, not their markers
    }
  }

  // Read back, the exchange is owed as the grains of each node.
  run_control.sediment_step_counter = 0;
  write_restart_file();
  fill_state(2, 2, true, 3600.0);
  owe_exchange_by_rates();
  run_texts.restart_input_name = (dir / "out.rst").string();
  read_restart_file();
  EXPECT_TRUE(exchange_in_grains());
  EXPECT_EQ(bed_step_exchange_grains(2, 1), value_of(13, 2, 1));

  // A file that an earlier version wrote ends after record 6: the exchange is owed by its
  // rates, spread over the wet elements.
  write_file(dir / "rates.rst", std::string(written.begin(), written.end() - 40));
  fill_state(2, 2, true, 3600.0);
  run_texts.restart_input_name = (dir / "rates.rst").string();
  read_restart_file();
  EXPECT_FALSE(exchange_in_grains());
  EXPECT_EQ(sediment.pickup_rate(2, 2), value_of(11, 2, 2));

  // One that ends after record 5 is read as before, no exchange owed.
  write_file(dir / "old.rst", std::string(written.begin(), written.end() - 112));
  fill_state(2, 2, true, 3600.0);
  run_texts.restart_input_name = (dir / "old.rst").string();
  read_restart_file();
  EXPECT_EQ(sediment.suspended_concentration(2, 2), value_of(7, 2, 2));
  for (int q = 1; q <= 2; ++q) {
    for (int i = 1; i <= 2; ++i) {
      EXPECT_EQ(sediment.pickup_rate(i, q), value_of(11, i, q));  // as the state had it
    }
  }
}

TEST(RestartFiles, RoundTripIsBitForBit) {
  struct Case {
    int classes;
    bool suspended;
    std::size_t size;
  };
  for (const Case c : {Case{1, false, 16u + 144}, Case{2, false, 16u + 144 + 488 + 248},
                       Case{3, true, 16u + 144 + 728 + 248 + 40 + 104 + 56}}) {
    ScratchFolder dir;
    fill_state(2, c.classes, c.suspended, 7200.5);
    hydraulics.velocity_x(1) = -0.0;
    run_texts.restart_output_name = (dir / "a.rst").string();
    write_restart_file();
    const Bytes first = read_bytes(dir / "a.rst");
    EXPECT_EQ(first.size(), c.size) << c.classes;
    // Another state, then read back and written again.
    fill_state(2, c.classes, c.suspended, 7200.5);
    for (int i = 1; i <= 2; ++i) hydraulics.flow_depth(i) = 99.0;
    run_texts.restart_input_name = (dir / "a.rst").string();
    read_restart_file();
    EXPECT_TRUE(std::signbit(hydraulics.velocity_x(1)));
    run_texts.restart_output_name = (dir / "b.rst").string();
    write_restart_file();
    EXPECT_EQ(read_bytes(dir / "b.rst"), first) << c.classes;
  }
}

TEST(RestartFiles, TimeTest) {
  struct Case {
    double restart_time, start_time;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {3600.0, 3600.0, true},           {3600.0004, 3600.0, true},
      {3600.0006, 3600.0, false},       {2500000.0004, 2500000.0, true},
      {2500000.0006, 2500000.0, false}, {1.0e12, 1.0e12, true},
      {1.0e12 + 0.001, 1.0e12, false},  {HUGE_VAL, HUGE_VAL, true},
      {HUGE_VAL, 1.0e300, false},       {std::nan(""), std::nan(""), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(restart_time_matches(c.restart_time, c.start_time), c.accepted)
        << c.restart_time << " " << c.start_time;
  }
}

// The warning shows T rounded to thousandths on the console, T as read on the print file.
TEST(RestartFiles, TimeMismatchWarning) {
  ScratchFolder dir;
  fill_state(2, 1, false, 3600.0006);
  run_texts.restart_output_name = (dir / "a.rst").string();
  write_restart_file();
  fill_state(2, 1, false, 3600.0);
  run_texts.restart_input_name = (dir / "a.rst").string();
  open_files.print_file = std::fopen((dir / "print.txt").c_str(), "w");
  bool stopped = false;
  const std::string console = console_of([] { read_restart_file(); }, stopped);
  std::fclose(open_files.print_file);
  open_files.print_file = nullptr;
  EXPECT_TRUE(stopped);
  const std::string line =
      "      WARNNING  ---  START TIME AT        3600.000  SEC ,    BUT RESTART FILE TIME AT  "
      "      3600.001 SEC\n";
  // Then why the run stops and what to change.
  const std::string reason =
      "      THE RUN STOPS : START_TIME MUST EQUAL THE TIME OF THE RESTART FILE (TO THE "
      "MILLISECOND)\n"
      "      SET START_TIME TO        3600.001 SEC , OR NAME IN IR_FILE A RESTART FILE WRITTEN "
      "AT        3600.000 SEC\n";
  EXPECT_EQ(console, "\n\n\n" + line + reason);
  EXPECT_EQ(read_file(dir / "print.txt"), "\n\n\n" + line + reason);
}

TEST(RestartFiles, BadFilesAreRefused) {
  const std::string error = "\n RESTART FILE READING ERROR . CHECK RESTART FILE .\n";
  const Bytes good = hand_built_file(3600.0);
  Bytes unequal = good;
  unequal[16 + 144 + 488 - 1] ^= 1;  // trailing marker of record 3
  Bytes three_nodes;
  {
    Bytes r1;
    put_real(r1, 3600.0);
    put_record(three_nodes, r1);
    put_record(three_nodes, Bytes(204, 0));
  }
  Bytes three_classes = good;  // record 3 sized for 3 classes
  {
    three_classes.resize(16 + 144);
    put_record(three_classes, Bytes(720, 0));
  }
  struct Case {
    const char* name;
    bool present;
    Bytes bytes;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"missing", false, {}, ""},
      {"empty", true, {}, " RECORD 1 IS MISSING .\n"},
      {"no_record_2", true, Bytes(good.begin(), good.begin() + 16), " RECORD 2 IS MISSING .\n"},
      {"record_2_short", true, Bytes(good.begin(), good.begin() + 100),
       " RECORD 2 IS CUT SHORT .\n"},
      {"other_node_count", true, three_nodes,
       " RECORD 2 HOLDS 204 BYTES , THIS RUN NEEDS 136 BYTES (FILE WRITTEN FOR 3 NODES, THIS RUN "
       "HAS 2) .\n"},
      {"other_class_count", true, three_classes,
       " RECORD 3 HOLDS 720 BYTES , THIS RUN NEEDS 480 BYTES .\n"},
      {"unequal_markers", true, unequal, " RECORD 3 : LENGTH MARKERS 480 AND 16777696 DIFFER .\n"},
  };
  for (const Case& c : cases) {
    ScratchFolder dir;
    const fs::path path = dir / "in.rst";
    if (c.present) write_bytes(path, c.bytes);
    fill_state(2, 2, true, 3600.0);
    run_texts.restart_input_name = path.string();
    bool stopped = false;
    const std::string console = console_of([] { read_restart_file(); }, stopped);
    EXPECT_TRUE(stopped) << c.name;
    const std::string detail =
        c.present ? c.detail : " " + path.string() + " : No such file or directory\n";
    EXPECT_EQ(console, error + detail) << c.name;
    EXPECT_EQ(fs::exists(path), c.present) << c.name;  // never created
  }
}

// Records 3 to 5 missing: reading ends quietly, the layers keep their values; without
// suspended load record 5 is neither written nor read.
TEST(RestartFiles, LaterRecordsMissingOrAbsent) {
  ScratchFolder dir;
  fill_state(2, 1, false, 10.0);
  run_texts.restart_output_name = (dir / "one.rst").string();
  write_restart_file();
  fill_state(2, 3, true, 10.0);
  for (int i = 1; i <= 2; ++i) sediment.layer_thickness(i, 1) = 0.5;
  sediment.suspended_concentration(1, 2) = 0.25;
  run_texts.restart_input_name = (dir / "one.rst").string();
  bool stopped = false;
  console_of([] { read_restart_file(); }, stopped);
  EXPECT_FALSE(stopped);
  EXPECT_EQ(sediment.layer_thickness(2, 1), 0.5);
  EXPECT_EQ(sediment.suspended_concentration(1, 2), 0.25);
  EXPECT_EQ(hydraulics.flow_depth(2), value_of(3, 2));

  // Two classes without suspended load: records 1 to 4 only, and a trailing fifth record in
  // the file is not read.
  fill_state(2, 2, false, 10.0);
  run_texts.restart_output_name = (dir / "two.rst").string();
  write_restart_file();
  Bytes bytes = read_bytes(dir / "two.rst");
  EXPECT_EQ(bytes.size(), 16u + 144 + 488 + 248);
  put_record(bytes, Bytes(3, 0));  // of a size no run would read
  write_bytes(dir / "two.rst", bytes);
  fill_state(2, 2, false, 10.0);
  run_texts.restart_input_name = (dir / "two.rst").string();
  console_of([] { read_restart_file(); }, stopped);
  EXPECT_FALSE(stopped);
  EXPECT_EQ(sediment.layer_thickness(2, 15), value_of(10, 2, 0, 15));
}

TEST(RestartFiles, UnwritableTargetKeepsTheOldFile) {
  ScratchFolder dir;
  fs::create_directory(dir / "sub");
  fill_state(2, 1, false, 1.0);
  run_texts.restart_output_name = (dir / "sub" / "out.rst").string();
  write_restart_file();
  const Bytes old = read_bytes(dir / "sub" / "out.rst");
  fill_state(2, 1, false, 2.0);
  run_texts.restart_output_name = (dir / "sub" / "out.rst").string();
  ::chmod((dir / "sub").c_str(), 0500);
  bool stopped = false;
  const std::string console = console_of([] { write_restart_file(); }, stopped);
  ::chmod((dir / "sub").c_str(), 0700);
  if (::geteuid() != 0) {
    EXPECT_TRUE(stopped);
    EXPECT_EQ(console.rfind("\n RESTART FILE WRITING ERROR . CHECK RESTART FILE .\n", 0), 0u);
    EXPECT_EQ(read_bytes(dir / "sub" / "out.rst"), old);
    EXPECT_EQ(fs::path(dir / "sub").empty()
                  ? 0
                  : std::distance(fs::directory_iterator(dir / "sub"), fs::directory_iterator{}),
              1);
  }
  // A blank name or a missing folder is found before the run starts.
  for (const std::string& name : {std::string(), (dir / "none" / "out.rst").string()}) {
    run_texts.restart_output_name = name;
    const std::string text = console_of([] { check_restart_output_target(); }, stopped);
    EXPECT_TRUE(stopped) << name;
    EXPECT_EQ(text.rfind("\n RESTART FILE WRITING ERROR . CHECK RESTART FILE .\n", 0), 0u);
  }
}

std::string restart_case(double start, const char* end, int input, int output,
                         const std::string& print_file) {
  RunSettings s;
  s.start_time = start;
  s.time_step = 1.0;
  s.end_time = end;
  s.record_start = start;
  s.record_interval = std::min(10.0, std::stod(end) - start);
  s.print_file = print_file;
  std::string text = conditions_text(s);
  const std::string from = "ICON_03 = 0\nICON_04 = 0\n";
  text.replace(text.find(from), from.size(),
               "ICON_03 = " + std::to_string(input) + "\nICON_04 = " + std::to_string(output) +
                   "\nIR_FILE = \"state.rst\"\nOR_FILE = \"state.rst\"\n");
  return rectangle_case(3, 2, 1.0, text);
}

// A run writes the restart file; a second one, starting at the first one's end with that
// file as input and output, continues and replaces it.
TEST(RestartFiles, ChainedRunsContinueFromTheFile) {
  ScratchFolder dir;
  const fs::path first = make_project(dir.path(), restart_case(0.0, "20.0", 0, 1, ""), "a.cgn");
  RunResult run = run_in_process({first.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  const Bytes after_first = read_bytes(dir / "state.rst");
  ASSERT_EQ(after_first.size(), 16u + 4 + 68 * 12 + 4);
  double time = 0.0;
  std::memcpy(&time, after_first.data() + 4, 8);
  EXPECT_EQ(time, 20.0);

  const fs::path second =
      make_project(dir.path(), restart_case(20.0, "30.0", 1, 1, "print.txt"), "b.cgn");
  run = run_in_process({second.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  const Bytes after_second = read_bytes(dir / "state.rst");
  std::memcpy(&time, after_second.data() + 4, 8);
  EXPECT_EQ(time, 30.0);
  EXPECT_NE(read_file(dir / "print.txt").find("\n\n\n          Input from RESTART FILE \n"),
            std::string::npos);
  EXPECT_EQ(read_records(second).times, (std::vector<double>{30.0}));

  // The same 30 s without the break ends in the same state.
  ScratchFolder whole;
  const fs::path once = make_project(whole.path(), restart_case(0.0, "30.0", 0, 1, ""), "a.cgn");
  run = run_in_process({once.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(read_bytes(whole / "state.rst"), after_second);

  // No step: no file.
  ScratchFolder empty;
  const fs::path none = make_project(empty.path(), restart_case(0.0, "0.0", 0, 1, ""), "a.cgn");
  run = run_in_process({none.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_FALSE(fs::exists(empty / "state.rst"));

  // A start time that is not the file's: the warning, a non-zero exit.
  const fs::path third = make_project(dir.path(), restart_case(25.0, "30.0", 1, 0, ""), "c.cgn");
  run = run_in_process({third.string()});
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.output.find("BUT RESTART FILE TIME AT          30.000 SEC"), std::string::npos)
      << run.output;
}

// "ICON_12" = 1 over a fixed bed ("ICON_13" = 0) is ignored: the run carries no suspended
// load, and its restart file holds records 1 and 2 alone. A movable-bed run of two classes,
// with suspended load or without, continues from that file. Before, the file held the
// exchange records of suspended load, which the continued run read where it looked for the
// bed layers and refused as a bad file.
TEST(RestartFiles, FixedBedRunWithSuspensionSwitchLeavesAFileAMovableBedContinues) {
  const auto restart_case = [](double start, const char* end, const std::string& lines) {
    RunSettings s;
    s.start_time = start;
    s.time_step = 1.0;
    s.end_time = end;
    s.record_start = std::stod(end);
    s.record_interval = 10.0;
    s.extra = "ICON_12 = 1\n" + lines;
    std::string text = conditions_text(s);
    const std::string from = "ICON_03 = 0\nICON_04 = 0\n";
    text.replace(text.find(from), from.size(),
                 start > 0.0 ? "ICON_03 = 1\nIR_FILE = \"state.rst\"\nICON_04 = 0\n"
                             : "ICON_03 = 0\nICON_04 = 1\nOR_FILE = \"state.rst\"\n");
    return rectangle_case(3, 2, 1.0, text);
  };
  for (const int suspended : {0, 1}) {
    SCOPED_TRACE(suspended);
    ScratchFolder dir;
    RunResult run = run_in_process(
        {make_project(dir.path(), restart_case(0.0, "20.0", ""), "a.cgn").string()});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(read_bytes(dir / "state.rst").size(), 16u + 4 + 68 * 12 + 4);

    std::string grains;
    for (int n = 1; n <= 12; ++n) grains += "1\n";
    write_file(dir / "grain.txt", grains);
    std::string text = restart_case(
        20.0, "30.0",
        "IFCS_00 = 0\nIBF_00 = 0\nSNS = 0.0\nS_S = 1.65\nRAMDA = 40.0\nIDP_00 = 1\n"
        "DDM = 0.25\nBK_START = 0.0\nBK_END = 1000.0\nIEES_00 = 1\nICAS_00 = 0\n"
        "ITYPE_SUS = 2\n");
    text.replace(text.find("ICON_13 = 0"), 11, "ICON_13 = 1");
    if (suspended == 0) text.replace(text.find("ICON_12 = 1"), 11, "ICON_12 = 0");
    text += "[node_groups]\nGRAIN_SIZE = { file = \"grain.txt\" }\n[[groups.GRAIN_SIZE]]\n"
            "IG_PRT = 1\nIGS_CORD = { DPAI_01 = [0.1, 0.2], PCT_01 = [50.0, 100.0] }\n";
    run = run_in_process({make_project(dir.path(), text, "b.cgn").string()});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(sediment.class_count, 2);
    EXPECT_EQ(run.output.find("RESTART FILE READING ERROR"), std::string::npos) << run.output;
  }
}

// A land-boundary inflow on wet ground continues exactly through a restart file. The start-up
// of the continued run stopped the inflow node (no wet domain was built yet, so every node
// counted as outside it), and its velocity along the wall fell from 5e-3 to 6e-5 m/s in the
// first step: the chain ended 2e-3 m/s and 3e-4 m away from the run that was not
// interrupted. Split on a wet/dry task step (100) and between two (150), with the inflow
// rising and then steady.
TEST(RestartFiles, ChainBesideALandInflowEqualsTheWholeRun) {
  constexpr int nx = 8;
  constexpr int ny = 3;
  const auto land_case = [&](double start, const char* end, int input) {
    RunSettings s;
    s.start_time = start;
    s.time_step = 0.5;
    s.end_time = end;
    s.record_start = std::stod(end);
    s.record_interval = std::stod(end) - start;
    s.extra = "ICON_10 = 1\n";
    std::string text = conditions_text(s);
    const std::string from = "ICON_03 = 0\nICON_04 = 0\n";
    text.replace(text.find(from), from.size(),
                 "ICON_03 = " + std::to_string(input) +
                     "\nICON_04 = 1\nIR_FILE = \"state.rst\"\nOR_FILE = \"state.rst\"\n");
    return rectangle_case(nx, ny, 3.0, text) +
           "[node_groups]\nIN_OUT_FLOW_CB = { file = \"cb.txt\" }\n"
           "[[groups.IN_OUT_FLOW_CB]]\nICB_PRT = 1\n"
           "ETCBQQ_00 = { ETSUT_01 = [0.0, 60.0, 1000.0], ETSUQ_01 = [0.0, 0.5, 0.5] }\n";
  };
  const auto group_file = [&](const fs::path& dir) {
    std::ostringstream column;
    for (int n = 1; n <= (nx + 1) * (ny + 1); ++n) column << (n == nx / 2 + 1 ? 1 : 0) << "\n";
    write_file(dir / "cb.txt", column.str());
  };
  ScratchFolder whole;
  group_file(whole.path());
  RunResult run = run_in_process({make_project(whole.path(), land_case(0.0, "100.0", 0)).string()});
  ASSERT_EQ(run.status, 0) << run.output;
  const Bytes whole_bytes = read_bytes(whole / "state.rst");
  for (const double split : {50.0, 75.0}) {
    SCOPED_TRACE(split);
    ScratchFolder chain;
    group_file(chain.path());
    const std::string at = std::to_string(split);
    run = run_in_process({make_project(chain.path(), land_case(0.0, at.c_str(), 0), "a.cgn")
                              .string()});
    ASSERT_EQ(run.status, 0) << run.output;
    run = run_in_process(
        {make_project(chain.path(), land_case(split, "100.0", 1), "b.cgn").string()});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(read_bytes(chain / "state.rst"), whole_bytes);
  }
}

}  // namespace
