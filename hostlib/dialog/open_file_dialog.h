// The open-file dialog of the tools, for a machine without the Windows dialog.
//
// The name of the file to open is taken, in this order, from the single command-line
// argument (scripts and tests), from a graphical chooser (zenity) when a display is set and
// zenity is installed, from a prompt on the console when standard input is a terminal; with
// none of these the answer is a cancel, so that a batch run never waits.
//
// As the dialog would, it offers one filter, adds the default extension to a name typed
// without one, and accepts a name only in an existing folder (the file itself need not
// exist).
#pragma once

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dialog {

struct OpenFileRequest {
  std::string_view filter_name;        // e.g. "Text Files"
  std::string_view pattern;            // e.g. "*.txt"
  std::string_view default_extension;  // without the dot, e.g. "txt"
};

// A name that the dialog cannot accept and cannot ask again for (a command-line argument
// in a folder that does not exist, more than one argument, ...).
class DialogError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Returns the chosen path, or nothing when the user cancelled or nobody can be asked.
// `arguments` are the program's command-line arguments without the program name.
// Throws DialogError for a name given on the command line that cannot be accepted.
std::optional<std::string> choose_open_file(const OpenFileRequest& request,
                                            std::span<const std::string_view> arguments);

// The rules the dialog applies to a typed name: the default extension is added when the
// file name has none. Returns the completed name.
std::string with_default_extension(std::string_view name, std::string_view extension);

// Why a name cannot be accepted (its folder does not exist, it names a folder), or nothing
// when it can.
std::optional<std::string> name_problem(std::string_view name);

}  // namespace dialog
