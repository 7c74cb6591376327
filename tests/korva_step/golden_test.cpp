// The small case after its steps must match, bit for bit, the fields recorded from the
// step as it is now: faster loops may not change a single result.
//
// The recordings hold what the current code computes, not an independent truth (the
// physical tests of long_wave_test.cpp and boundary_test.cpp are the oracles). They are
// renewed (korva_step_record) only in a commit that changes the scheme's results on
// purpose (a physics fix, a changed formula or order of operations) and says so and why in
// its message; never to make a faster or tidier step pass.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>

#include "korva_state.h"
#include "platform.h"
#include "small_case.h"

namespace {

struct Recording {
  const char* file;
  bool uneven_latitudes;
};

void PrintTo(const Recording& r, std::ostream* out) {
  *out << (r.uneven_latitudes ? "uneven latitudes" : "regular grid");
}

class RecordedSmallCase : public ::testing::TestWithParam<Recording> {};

TEST_P(RecordedSmallCase, StateAfterTheStepsMatchesBitForBit) {
  std::ifstream in(GetParam().file);
  ASSERT_TRUE(in) << "missing recording " << GetParam().file;
  const auto recorded = korva_step_test::state_from_text(in);

  platform::enable_flush_to_zero();
  korva_step_test::set_up_small_case(GetParam().uneven_latitudes);
  for (int n = 0; n < korva_step_test::small_case_steps; ++n) korva::advance_time_step();
  const auto computed = korva_step_test::carried_state();
  korva::release_module_arrays();

  ASSERT_EQ(recorded.size(), computed.size());
  for (std::size_t k = 0; k < computed.size(); ++k) {
    const auto& want = recorded[k];
    const auto& got = computed[k];
    ASSERT_EQ(want.name, got.name);
    ASSERT_EQ(want.values.size(), got.values.size()) << got.name;
    int mismatches = 0;
    for (std::size_t m = 0; m < got.values.size(); ++m) {
      if (std::bit_cast<std::uint64_t>(want.values[m]) !=
          std::bit_cast<std::uint64_t>(got.values[m])) {
        if (++mismatches <= 5) {
          ADD_FAILURE() << got.name << "[" << m << "]: recorded " << want.values[m] << ", computed "
                        << got.values[m];
        }
      }
    }
    EXPECT_EQ(mismatches, 0) << got.name;
  }
}

// Rows of one latitude (tables per row) and latitudes varying along rows (per point).
INSTANTIATE_TEST_SUITE_P(
    Grids, RecordedSmallCase,
    ::testing::Values(
        Recording{KORVA_STEP_GOLDEN_DIR "/small_case_after_40_steps.txt", false},
        Recording{KORVA_STEP_GOLDEN_DIR "/small_case_uneven_latitudes_after_40_steps.txt", true}),
    [](const ::testing::TestParamInfo<Recording>& info) {
      return std::string(info.param.uneven_latitudes ? "UnevenLatitudes" : "RegularGrid");
    });

}  // namespace
