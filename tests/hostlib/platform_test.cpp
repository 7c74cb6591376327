// Operating-system services: the console pause never hangs a batch run, the sleep can be
// replaced, the time of day reads "hh:mm:ss", and subnormal numbers are flushed to zero.

#include "platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "fixture.h"

namespace {

// --- The pause --------------------------------------------------------------------------

TEST(Pause, ReturnsAtOnceWhenStdinIsNotATerminal)
{
    // /dev/null is at end of file; a pipe whose writer stays open would block a reader.
    const int null_status = fixture::run_in_child(
        [] {
            const int fd = open("/dev/null", O_RDONLY);
            dup2(fd, STDIN_FILENO);
            platform::wait_for_enter();
            return 0;
        },
        20);
    EXPECT_EQ(null_status, 0) << "-1 means the pause hung";

    std::array<int, 2> pipe_ends{};
    ASSERT_EQ(pipe(pipe_ends.data()), 0);
    const int pipe_status = fixture::run_in_child(
        [&pipe_ends] {
            dup2(pipe_ends[0], STDIN_FILENO);
            platform::wait_for_enter();
            return 0;
        },
        20);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    EXPECT_EQ(pipe_status, 0) << "-1 means the pause hung";
}

// With a terminal on stdin it waits for the Enter key (here typed in advance).
TEST(Pause, ReadsUpToEnterFromATerminal)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    const std::string terminal = ptsname(master);
    const char typed[] = "yes\nleft over\n";
    ASSERT_EQ(write(master, typed, std::strlen(typed)), static_cast<ssize_t>(std::strlen(typed)));
    const int status = fixture::run_in_child(
        [&terminal] {
            const int fd = open(terminal.c_str(), O_RDWR | O_NOCTTY);
            if (fd < 0 || isatty(fd) == 0) {
                return 3;
            }
            dup2(fd, STDIN_FILENO);
            platform::wait_for_enter();
            return 0;
        },
        20);
    close(master);
    EXPECT_EQ(status, 0) << "-1 means the pause hung";
}

// --- Sleep and time of day --------------------------------------------------------------

TEST(Sleep, TheHookReplacesTheRealSleep)
{
    std::vector<int> asked;
    platform::set_sleep_hook([&asked](int seconds) { asked.push_back(seconds); });
    platform::sleep_seconds(1);
    platform::sleep_seconds(1);
    platform::set_sleep_hook({});
    EXPECT_EQ(asked, (std::vector<int>{1, 1}));
    platform::sleep_seconds(0);  // the real sleep again; zero seconds returns at once
    EXPECT_EQ(asked.size(), 2U);
}

TEST(TimeOfDay, IsHoursMinutesSeconds)
{
    const std::string now = platform::time_of_day();
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(now, parts, std::regex("([0-9]{2}):([0-9]{2}):([0-9]{2})")))
        << now;
    EXPECT_LT(std::stoi(parts[1]), 24);
    EXPECT_LT(std::stoi(parts[2]), 60);
    EXPECT_LE(std::stoi(parts[3]), 60);  // a leap second
}

// --- Flush to zero ----------------------------------------------------------------------

TEST(FlushToZero, SubnormalResultsAndInputsBecomeZero)
{
#if defined(__x86_64__) || defined(__SSE2__)
    const unsigned int saved = _mm_getcsr();
    volatile double smallest_normal = DBL_MIN;
    volatile double quarter = 0.25;
    volatile double one = 1.0;
    double subnormal_bits = 0.0;
    const unsigned long long bits = 1ULL << 40;  // a subnormal double
    std::memcpy(&subnormal_bits, &bits, sizeof(bits));
    volatile double subnormal = subnormal_bits;

    ASSERT_NE(smallest_normal * quarter, 0.0) << "gradual underflow before the switch";
    platform::enable_flush_to_zero();
    const double result = smallest_normal * quarter;
    const double input = subnormal * one;
    _mm_setcsr(saved);
    EXPECT_EQ(result, 0.0);
    EXPECT_EQ(input, 0.0);
#else
    GTEST_SKIP() << "no flush-to-zero switch on this processor";
#endif
}

}  // namespace
