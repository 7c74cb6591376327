// Free-format console lines of the tsunami solver.
#pragma once

#include <initializer_list>

#include "text_format.h"

namespace korva {

// Writes one free-format line to standard output and flushes it, so that the host sees
// progress while the run goes on.
void print_line(std::initializer_list<textfmt::Value> values);

// Ends the run with the exit status (0 for a cancel, non-zero for an error stop) and the
// free-format line that says why, which is printed once the project file is closed.
[[noreturn]] void stop_run(int exit_status, std::initializer_list<textfmt::Value> values);

}  // namespace korva
