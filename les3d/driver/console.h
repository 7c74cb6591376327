// Free-format console lines of the 3-D solver.
#pragma once

#include <initializer_list>
#include <string>

#include "text_format.h"

namespace les3d {

// Writes one free-format line (leading blank, values separated by blanks) to standard
// output and flushes it, so that the host sees progress while the run goes on.
void print_line(std::initializer_list<textfmt::Value> values);

// A value for a message: the shortest decimal text that reads back as the same double
// ("0.01", "-1e-06", "1e+17", "nan", "inf").
std::string number_text(double value);

}  // namespace les3d
