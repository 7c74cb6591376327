/*
 * Makes a project in process by parsing the TOML with the nelto case library and writing it, or
 * runs the nelto executable to do the same. The text is reported as case.toml, and the files it
 * names are resolved in the output's folder.
 */
#include "project.h"

#include "case.h"

namespace testing_support {

std::filesystem::path make_project(std::string_view toml, const std::filesystem::path& output) {
  const nelto::Case c = nelto::read_case_text(toml, output.parent_path(), "case.toml");
  nelto::write_project(c, output);
  return output;
}

ProcessResult make_project_with_nelto(const std::filesystem::path& nelto,
                                      const std::filesystem::path& case_file,
                                      const std::filesystem::path& output) {
  ProcessOptions options;
  options.time_limit = std::chrono::seconds(120);
  return run_process({nelto.string(), "make", case_file.string(), "-o", output.string()}, options);
}

}  // namespace testing_support
