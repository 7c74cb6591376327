// Console and print-file text of the 2-D solver, and the error stop.
//
// Console lines go to standard output, flushed at once so that the host sees them while the
// run goes on. Fixed-format records follow the edit descriptors of support/text_format.h.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "text_format.h"

namespace flow2d {

// An error stop. The message block has been written where the error was met; the main
// routine closes the print, dump and project files, then writes `stop_text` (when not empty)
// as the last line and ends with `exit_status`.
struct SolverStop {
  std::string stop_text;
  int exit_status = 1;
};

// Writes text as it is to the console.
void console_text(std::string_view text);
// One fixed-format write to the console.
void console_format(std::string_view format, std::initializer_list<textfmt::Value> values = {});
// One free-format (list-directed) line to the console.
void console_line(std::initializer_list<textfmt::Value> values);
// One fixed-format write to a file (the print or dump file); nothing when it is not open.
// A write to the print file goes through print_text.
void file_format(std::FILE* file, std::string_view format,
                 std::initializer_list<textfmt::Value> values = {});

// Appends text to the print file and flushes it; nothing when the print file is off. A write
// or flush that fails (a full disk) stops the run: " OUTPUT FILE ERROR . CHECK OUTPUT FILE ."
// and a line naming the file and the reason.
void print_text(std::string_view text);
// Closes the print file (when open). A failed close gives the same error block and returns
// false; the caller decides the stop.
bool close_print_file();

// A message of a check that stops the run, in the given layout: to the print file when it is
// open, and then one console line saying where to look (" `what` : SEE THE PRINT FILE "
// and its path); to the console when the print file is off.
void stop_message(std::string_view what, std::string_view format,
                  std::initializer_list<textfmt::Value> values = {});

// Stops the run: throws SolverStop{stop_text, 1}.
[[noreturn]] void stop_run(std::string stop_text = {});

// An input refusal in the layout of the solver's own limit blocks: three empty lines, one
// line per entry (each starting with a blank), an empty line, five blanks and
// "GOOD LUCK  !!"; then the run stops with "INPUT DATA ERROR".
[[noreturn]] void refuse_input(std::initializer_list<std::string> lines);

}  // namespace flow2d
