// What the solvers and tools need of the operating system beyond files and the console.
#pragma once

#include <functional>
#include <string>

namespace platform {

// Flush subnormal results to zero and read subnormal inputs as zero (MXCSR FTZ and DAZ on
// x86-64; nothing elsewhere).
void enable_flush_to_zero();

// Sleep whole seconds. Tests may replace the sleeper to count calls instead of waiting;
// an empty function restores the real sleep.
void sleep_seconds(int seconds);
void set_sleep_hook(std::function<void(int)> hook);

// The wall-clock time of day as "hh:mm:ss".
std::string time_of_day();

// Wait for the Enter key. Returns at once when standard input is not a terminal or is at
// end of file, so that a batch run never hangs.
void wait_for_enter();

}  // namespace platform
