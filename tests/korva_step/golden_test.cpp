// The small case after its steps must match, bit for bit, the fields recorded from the
// straightforward form of the step: faster loops may not change a single result.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>

#include "korva_state.h"
#include "platform.h"
#include "small_case.h"

namespace {

TEST(RecordedSmallCase, StateAfterTheStepsMatchesBitForBit) {
  std::ifstream in(KORVA_STEP_GOLDEN_FILE);
  ASSERT_TRUE(in) << "missing recording " << KORVA_STEP_GOLDEN_FILE;
  const auto recorded = korva_step_test::state_from_text(in);

  platform::enable_flush_to_zero();
  korva_step_test::set_up_small_case();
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
          ADD_FAILURE() << got.name << "[" << m << "]: recorded " << want.values[m]
                        << ", computed " << got.values[m];
        }
      }
    }
    EXPECT_EQ(mismatches, 0) << got.name;
  }
}

}  // namespace
