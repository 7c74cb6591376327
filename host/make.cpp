// nelto make CASE.toml [-o PROJECT.cgn]
#include <filesystem>
#include <optional>
#include <stdexcept>

#include <fmt/core.h>

#include "case.h"
#include "commands.h"
#include "output_files.h"

namespace nelto {

namespace fs = std::filesystem;

int command_make(std::span<const std::string> args) {
  std::string case_name;
  std::optional<std::string> output;
  for (std::size_t k = 0; k < args.size(); ++k) {
    if (args[k] == "-o") {
      if (k + 1 >= args.size() || output)
        throw std::runtime_error("make: -o needs one project file name");
      output = args[++k];
    } else if (case_name.empty() && !args[k].starts_with("-")) {
      case_name = args[k];
    } else {
      throw std::runtime_error(fmt::format("make: unexpected argument \"{}\"", args[k]));
    }
  }
  if (case_name.empty()) throw std::runtime_error("make: no case file given");
  const fs::path case_file(case_name);
  // An empty name after -o is no name, never taken for the default.
  const fs::path out = output ? fs::path(*output) : fs::path(case_file).replace_extension(".cgn");
  if (out.empty() || out.filename().empty())
    throw std::runtime_error(fmt::format("make: \"{}\" is not a file name", out.string()));
  // A project a solver is writing keeps its run: a new file renamed over it would take the
  // path while the solver wrote on into the old one, and every record would be lost.
  if (const auto who = solver_at_work(output_files::project_path(out.string())))
    throw std::runtime_error("make: " + project_writer::in_use_message(out.string(), *who) +
                             "; nothing is written");
  // A project file is put in place by a rename: never over a folder, a FIFO or a device, never
  // through a link, never under the name of another project's side file.
  if (const std::string reason = output_files::project_refusal(out.string()); !reason.empty())
    throw std::runtime_error(fmt::format("make: \"{}\" cannot be the project file: {}; nothing "
                                         "is written",
                                         out.string(), reason));
  std::error_code ec;
  if (fs::exists(out, ec) && fs::equivalent(out, case_file, ec))
    throw std::runtime_error("make: the project file would overwrite the case file");

  const Case c = read_case(case_file);
  for (const fs::path& input : c.input_files)
    if (fs::exists(out, ec) && fs::equivalent(out, input, ec))
      throw std::runtime_error(fmt::format(
          "make: the project file would overwrite \"{}\", which the case reads; nothing is written",
          input.string()));
  write_project(c, out);
  fmt::print("nelto: wrote {} ({} nodes, {} cells)\n", out.string(), c.grid.node_count(),
             c.grid.cell_count());
  return 0;
}

}  // namespace nelto
