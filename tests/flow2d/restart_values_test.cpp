// Restart files whose values are not numbers, whose depths are negative or whose wet flags are
// not 0 or 1, are refused as they are read, naming the file, the record and the node; so are
// bytes after the last record that form no whole record. A good file of the same shape reads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "console.h"
#include "flow2d_state.h"
#include "flow2d_test_support.h"
#include "restart_files.h"

namespace {

namespace fs = std::filesystem;
using namespace flow2d;
using namespace flow2d_test;

constexpr int nodes = 3;
constexpr int classes = 2;

// Three nodes, two classes, suspended load over a movable bed: every record of the file is
// written.
void set_state() {
  reset_state_tables();
  mesh.node_count = nodes;
  sediment.class_count = classes;
  run_control.switch_table(12) = 1;
  run_control.switch_table(13) = 1;
  run_control.current_time = 60.0;
  run_control.start_time = 60.0;
  for (int i = 1; i <= nodes; ++i) {
    hydraulics.flow_depth(i) = 1.0;
    hydraulics.wet_flag(i) = 1;
    for (int k = 1; k <= bed_layers; ++k) {
      sediment.layer_thickness(i, k) = 0.25;
      for (int q = 1; q <= classes; ++q) sediment.layer_fraction(i, q, k) = 0.5;
    }
  }
}

// Byte offsets of the values in the file: record 1 takes 16 bytes, every record has a 4-byte
// length before and after its body.
std::size_t record2_real(int table, int node) {
  return 20 + 8 * static_cast<std::size_t>(table * nodes + node - 1);
}
std::size_t wet_flag_at(int node) { return 20 + 64 * nodes + 4 * (node - 1); }
std::size_t record3_start() { return 16 + 8 + 68 * nodes + 4; }
std::size_t fraction_at(int node, int q, int k) {
  return record3_start() +
         8 * static_cast<std::size_t>((k - 1) * classes * nodes + (q - 1) * nodes + node - 1);
}
std::size_t record4_start() { return record3_start() + 8 * nodes * classes * bed_layers + 8; }
std::size_t thickness_at(int node, int k) {
  return record4_start() + 8 * static_cast<std::size_t>((k - 1) * nodes + node - 1);
}
std::size_t concentration_at(int node, int q) {
  return record4_start() + 8 * nodes * bed_layers + 8 +
         8 * static_cast<std::size_t>((q - 2) * nodes + node - 1);
}

// The bed exchange still owed to the water (record 6): per class the pickup rates, then the
// reference concentrations.
std::size_t owed_exchange_at(int node, int q, bool reference) {
  return concentration_at(nodes, classes) + 8 + 8 +
         8 * static_cast<std::size_t>((q - 1) * 2 * nodes + (reference ? nodes : 0) + node - 1);
}

// The grains owed (record 7): per class, node by node.
std::size_t grains_owed_at(int node, int q) {
  return owed_exchange_at(nodes, classes, true) + 8 + 8 +
         8 * static_cast<std::size_t>((q - 1) * nodes + node - 1);
}

TEST(RestartValues, ValuesThatAreNotNumbersAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string name;
    std::size_t at;
    double real;  // written at `at` when `flag` is not used
    bool is_flag;
    std::int32_t flag;
    std::string detail;  // after the file's path
  };
  const std::vector<Case> cases = {
      {"depth_nan", record2_real(2, 2), nan, false, 0,
       " : RECORD 2 , NODE 2 : DEPTH IS NOT A NUMBER ."},
      // A negative depth ran one step and stopped at another node ("DEPTH IS NOT A NUMBER").
      {"depth_negative", record2_real(2, 3), -0.5, false, 0,
       " : RECORD 2 , NODE 3 : DEPTH IS NEGATIVE ."},
      {"velocity_infinite", record2_real(0, 1), -inf, false, 0,
       " : RECORD 2 , NODE 1 : VELOCITY X IS INFINITE ."},
      {"bed_change_infinite", record2_real(7, 3), inf, false, 0,
       " : RECORD 2 , NODE 3 : BED CHANGE IS INFINITE ."},
      {"concentration_nan", record2_real(6, 1), nan, false, 0,
       " : RECORD 2 , NODE 1 : SUSPENDED CONCENTRATION OF CLASS 1 IS NOT A NUMBER ."},
      {"wet_flag_2", wet_flag_at(1), 0.0, true, 2,
       " : RECORD 2 , NODE 1 : WET FLAG IS 2 , NOT 0 OR 1 ."},
      {"wet_flag_minus_1", wet_flag_at(2), 0.0, true, -1,
       " : RECORD 2 , NODE 2 : WET FLAG IS -1 , NOT 0 OR 1 ."},
      {"wet_flag_largest", wet_flag_at(3), 0.0, true, 2147483647,
       " : RECORD 2 , NODE 3 : WET FLAG IS 2147483647 , NOT 0 OR 1 ."},
      {"fraction_nan", fraction_at(2, 2, 3), nan, false, 0,
       " : RECORD 3 , NODE 2 : LAYER FRACTION OF CLASS 2 IN LAYER 3 IS NOT A NUMBER ."},
      {"thickness_infinite", thickness_at(1, 15), inf, false, 0,
       " : RECORD 4 , NODE 1 : LAYER THICKNESS IN LAYER 15 IS INFINITE ."},
      {"class_2_concentration_nan", concentration_at(3, 2), nan, false, 0,
       " : RECORD 5 , NODE 3 : SUSPENDED CONCENTRATION OF CLASS 2 IS NOT A NUMBER ."},
      {"pickup_nan", owed_exchange_at(2, 1, false), nan, false, 0,
       " : RECORD 6 , NODE 2 : PICKUP RATE OF CLASS 1 IS NOT A NUMBER ."},
      {"reference_infinite", owed_exchange_at(3, 2, true), inf, false, 0,
       " : RECORD 6 , NODE 3 : REFERENCE CONCENTRATION OF CLASS 2 IS INFINITE ."},
      {"grains_owed_nan", grains_owed_at(2, 2), nan, false, 0,
       " : RECORD 7 , NODE 2 : GRAINS OWED OF CLASS 2 IS NOT A NUMBER ."},
  };
  ScratchFolder dir;
  const fs::path path = dir / "state.rst";
  set_state();
  run_texts.restart_output_name = path.string();
  write_restart_file();
  const std::string good = read_file(path);
  ASSERT_EQ(good.size(), grains_owed_at(nodes, classes) + 8 + 4);

  const auto read_back = [&](bool& stopped) {
    set_state();
    run_texts.restart_input_name = path.string();
    std::ostringstream captured;
    std::streambuf* const old = std::cout.rdbuf(captured.rdbuf());
    stopped = false;
    try {
      read_restart_file();
    } catch (const SolverStop&) {
      stopped = true;
    }
    std::cout.rdbuf(old);
    return captured.str();
  };
  bool stopped = false;
  EXPECT_EQ(read_back(stopped), "");
  EXPECT_FALSE(stopped);

  for (const Case& c : cases) {
    std::string bytes = good;
    if (c.is_flag) {
      std::memcpy(bytes.data() + c.at, &c.flag, 4);
    } else {
      std::memcpy(bytes.data() + c.at, &c.real, 8);
    }
    write_file(path, bytes);
    const std::string console = read_back(stopped);
    EXPECT_TRUE(stopped) << c.name;
    EXPECT_EQ(console, "\n RESTART FILE READING ERROR . CHECK RESTART FILE .\n " + path.string() +
                           c.detail + "\n")
        << c.name;
  }

  // Bytes after the last record that form no whole record: a file that is not what its
  // records say (a whole record of a run with more tables is skipped, as before).
  struct Tail {
    std::string name;
    std::string bytes;
    std::string detail;
  };
  const std::vector<Tail> tails = {
      {"four_bytes", "junk", " : 4 BYTES AFTER ITS LAST RECORD ."},
      {"a_marker_alone", std::string("\x08\0\0\0", 4), " : 4 BYTES AFTER ITS LAST RECORD ."},
      {"record_then_junk", std::string("\x01\0\0\0x\x01\0\0\0", 9) + "zz",
       " : 2 BYTES AFTER ITS LAST RECORD ."},
  };
  for (const Tail& t : tails) {
    write_file(path, good + t.bytes);
    const std::string console = read_back(stopped);
    EXPECT_TRUE(stopped) << t.name;
    EXPECT_EQ(console, "\n RESTART FILE READING ERROR . CHECK RESTART FILE .\n " + path.string() +
                           t.detail + "\n")
        << t.name;
  }
  write_file(path, good + std::string("\x01\0\0\0x\x01\0\0\0", 9));
  EXPECT_EQ(read_back(stopped), "");
  EXPECT_FALSE(stopped);
  reset_state_tables();
}

}  // namespace
