// Free-format console lines of the tsunami solver.
#pragma once

#include <initializer_list>

#include "text_format.h"

namespace korva {

// Writes one free-format line to standard output and flushes it, so that the host sees
// progress while the run goes on.
void print_line(std::initializer_list<textfmt::Value> values);

}  // namespace korva
