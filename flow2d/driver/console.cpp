/*
 * Routes the solver's text to the console, flushing after every write, or to the print file, and
 * turns error stops into a thrown SolverStop. Fixed-format text is built by textfmt and then
 * handed to console_text, print_text or a plain fwrite. Every write to the print file goes through
 * print_text, which on a failed write or flush closes the file, clears open_files.print_file,
 * reports the cause on the console and stops the run. stop_message and refuse_input first write
 * their message and then stop.
 */
#include "console.h"

#include <cerrno>
#include <cstring>
#include <iostream>

#include "flow2d_state.h"
#include "project_input.h"

namespace flow2d {

void console_text(std::string_view text) { std::cout << text << std::flush; }

void console_format(std::string_view format, std::initializer_list<textfmt::Value> values) {
  console_text(textfmt::format(format, values));
}

void console_line(std::initializer_list<textfmt::Value> values) {
  console_text(textfmt::list_line(values));
}

void file_format(std::FILE* file, std::string_view format,
                 std::initializer_list<textfmt::Value> values) {
  if (file == nullptr) return;
  const std::string text = textfmt::format(format, values);
  // Print-file text is checked for failure through print_text; text for any other file, such as
  // the dump file, is written here unchecked.
  if (file == open_files.print_file) {
    print_text(text);
  } else {
    std::fwrite(text.data(), 1, text.size(), file);
  }
}

namespace {

void write_print_file_error(int error) {
  console_format("(/' OUTPUT FILE ERROR . CHECK OUTPUT FILE .')");
  console_text(std::string(" ") + resolve_input_path(run_texts.print_file_name) + " : " +
               std::strerror(error) + "\n");
}

}  // namespace

void print_text(std::string_view text) {
  std::FILE* const file = open_files.print_file;
  if (file == nullptr) return;
  // Cleared first so that a failure that leaves errno unset is reported as EIO.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fflush(file) != 0) {
    const int error = errno != 0 ? errno : EIO;
    // Closed here, its unwritten rest dropped, so that the end of the run does not retry.
    open_files.print_file = nullptr;
    std::fclose(file);
    write_print_file_error(error);
    stop_run();
  }
}

bool close_print_file() {
  std::FILE* const file = open_files.print_file;
  if (file == nullptr) return true;
  // Cleared before fclose, so a failed close is never attempted a second time.
  open_files.print_file = nullptr;
  errno = 0;
  if (std::fclose(file) == 0) return true;
  write_print_file_error(errno != 0 ? errno : EIO);
  return false;
}

void stop_message(std::string_view what, std::string_view format,
                  std::initializer_list<textfmt::Value> values) {
  if (open_files.print_file == nullptr) {
    console_format(format, values);
    return;
  }
  file_format(open_files.print_file, format, values);
  console_text(std::string(" ") + std::string(what) + " : SEE THE PRINT FILE " +
               resolve_input_path(run_texts.print_file_name) + "\n");
}

// Always throws, with exit status 1.
void stop_run(std::string stop_text) { throw SolverStop{std::move(stop_text), 1}; }

void refuse_input(std::initializer_list<std::string> lines) {
  // For the single line "A" the text is "\n\n\n A\n\n     GOOD LUCK  !!\n".
  std::string text = "\n\n\n";
  for (const std::string& line : lines) text += " " + line + "\n";
  text += "\n     GOOD LUCK  !!\n";
  console_text(text);
  stop_run("INPUT DATA ERROR");
}

}  // namespace flow2d
