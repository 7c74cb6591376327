#include "project.h"

#include "case.h"

namespace testing_support {

std::filesystem::path make_project(std::string_view toml, const std::filesystem::path& output) {
  const nelto::Case c = nelto::read_case_text(toml, output.parent_path(), "case.toml");
  nelto::write_project(c, output);
  return output;
}

}  // namespace testing_support
