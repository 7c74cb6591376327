// Free-format console lines of the tsunami solver.
#pragma once

#include <initializer_list>
#include <string_view>

#include "text_format.h"

namespace korva {

// Writes one free-format line to standard output and flushes it, so that the host sees
// progress while the run goes on.
void print_line(std::initializer_list<textfmt::Value> values);

// Ends the run with the exit status (0 for a cancel, non-zero for an error stop) and the
// free-format line that says why, which is printed once the project file is closed.
[[noreturn]] void stop_run(int exit_status, std::initializer_list<textfmt::Value> values);

// A condition the run needs, read through the host library. One that is missing or stored
// with a type that cannot be read as its value stops the run with a line that names it, says
// why and what it holds (`meaning`). An integer condition stored as a whole-number real is
// read as that integer; a fractional or non-finite one is refused, as is a non-finite real.
int read_integer_condition(std::string_view key, std::string_view meaning);
double read_real_condition(std::string_view key, std::string_view meaning);

}  // namespace korva
