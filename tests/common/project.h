// Project files made in the test's own process from a TOML case description, through the
// same case library as `nelto make` (host/case.h), so a test needs no nelto binary to get a
// project file. Keep a few end-to-end tests through the real `nelto make` as well.
//
// Use:
//   testing_support::ScratchFolder folder;
//   const auto project = testing_support::make_project(R"(
//     [conditions]
//     Maxstp = 10
//     [grid]
//     type = "structured"
//     ni = 5
//     nj = 4
//     x = { start = 0.0, step = 1.0 }
//     y = { start = 0.0, step = 1.0 }
//     [node_attributes]
//     Elevation = -10.0
//   )", folder / "case.cgn");
// Files the case names (node_file, tpo, ...) are looked for in the project file's folder.
// A case with a mistake throws nelto::CaseError with nelto's own message.
//
// The end-to-end form runs the real executable:
//   const auto made = testing_support::make_project_with_nelto(NELTO_EXE, case_file, project);
//   ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
#pragma once

#include <filesystem>
#include <string_view>

#include "process.h"

namespace testing_support {

// Writes the project file `output` from the case description `toml`; returns `output`.
std::filesystem::path make_project(std::string_view toml, const std::filesystem::path& output);

// Runs `nelto make case_file -o output` with the executable `nelto` (time limit two minutes)
// and returns what it did.
ProcessResult make_project_with_nelto(const std::filesystem::path& nelto,
                                      const std::filesystem::path& case_file,
                                      const std::filesystem::path& output);

}  // namespace testing_support
