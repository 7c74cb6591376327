// Operating-system services of the programs: flush-to-zero, sleeping, the time of day
// and the console pause.

#include "platform.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <utility>

#if defined(__x86_64__) || defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace platform {

namespace {
// Empty until set_sleep_hook gives it a function; while set, sleep_seconds hands every call to it
// instead of sleeping.
std::function<void(int)> sleep_hook;
}  // namespace

void enable_flush_to_zero()
{
#if defined(__x86_64__) || defined(__SSE2__)
    constexpr unsigned int flush_to_zero = 0x8000;     // MXCSR FTZ
    constexpr unsigned int denormals_are_zero = 0x0040;  // MXCSR DAZ
    // ORed into the current MXCSR, so the rounding mode and exception masks already set are kept.
    _mm_setcsr(_mm_getcsr() | flush_to_zero | denormals_are_zero);
#endif
}

void sleep_seconds(int seconds)
{
    // The hook takes every call, zero and negative counts included, and no real sleep happens.
    if (sleep_hook) {
        sleep_hook(seconds);
        return;
    }
    // Zero or a negative count returns at once.
    if (seconds > 0) {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
    }
}

void set_sleep_hook(std::function<void(int)> hook) { sleep_hook = std::move(hook); }

std::string time_of_day()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // "hh:mm:ss" takes 8 characters plus the terminator, well within 16.
    std::array<char, 16> text{};
    std::strftime(text.data(), text.size(), "%H:%M:%S", &local);
    return text.data();
}

void wait_for_enter()
{
    if (isatty(STDIN_FILENO) == 0) {
        return;
    }
    int c = 0;
    // Discards everything up to and including the newline; end of file also ends the wait.
    while ((c = std::getchar()) != EOF && c != '\n') {
    }
}

}  // namespace platform
