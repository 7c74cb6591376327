// The open-file dialog stand-in: the name from the command line, from a graphical chooser
// (a fake zenity first on PATH) and the answer of a batch run with nobody to ask.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "open_file_dialog.h"
#include "process.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::run_process;
using testing_support::ScratchFolder;
using testing_support::write_file;

// The request every DialogArgument test passes; the expectations below add ".txt" to a name
// without an extension, so the last field serves as the default extension.
const dialog::OpenFileRequest text_files{"Text Files", "*.txt", "txt"};

// One default-extension case: the name as typed and what with_default_extension must give back for
// the default "txt".
struct ExtensionCase {
  const char* typed;
  const char* returned;
};

// gtest prints each parameter through this, so a failing case is shown by its typed name rather
// than as raw bytes.
void PrintTo(const ExtensionCase& c, std::ostream* os) { *os << c.typed; }

class DefaultExtension : public testing::TestWithParam<ExtensionCase> {};

// The cases fix where an extension is looked for: only in the last path component, so the dot in
// "survey.v2" does not count, and a name ending in "/" gets nothing added.
TEST_P(DefaultExtension, IsAddedOnlyToAFileNameWithoutOne) {
  EXPECT_EQ(dialog::with_default_extension(GetParam().typed, "txt"), GetParam().returned);
}

INSTANTIATE_TEST_SUITE_P(Names, DefaultExtension,
                         testing::Values(ExtensionCase{"soundings", "soundings.txt"},
                                         ExtensionCase{"soundings.dat", "soundings.dat"},
                                         ExtensionCase{"survey.v2/soundings", "survey.v2/soundings.txt"},
                                         ExtensionCase{"/data/x.y/list.txt", "/data/x.y/list.txt"},
                                         ExtensionCase{"folder/", "folder/"}));

// Only the folder has to exist: the scratch folder does, so "not_yet_there" is accepted and comes
// back with ".txt" added.
TEST(DialogArgument, IsTakenWithTheDefaultExtensionWhenItsFolderExists) {
  ScratchFolder folder;
  const std::string typed = (folder / "not_yet_there").string();
  const std::string_view arguments[] = {typed};
  EXPECT_EQ(dialog::choose_open_file(text_files, arguments), typed + ".txt");
}

TEST(DialogArgument, InAFolderThatDoesNotExistIsRefused) {
  ScratchFolder folder;
  const std::string typed = (folder / "no_such_folder" / "list.txt").string();
  const std::string_view arguments[] = {typed};
  EXPECT_THROW(dialog::choose_open_file(text_files, arguments), dialog::DialogError);
}

// Both forms are refused: the folder "maps.d", whose dot looks like an extension, and the scratch
// folder written with a trailing slash.
TEST(DialogArgument, NamingAFolderIsRefused) {
  ScratchFolder folder;
  fs::create_directory(folder / "maps.d");
  for (const std::string& typed : {(folder / "maps.d").string(), folder.path().string() + "/"}) {
    const std::string_view arguments[] = {typed};
    EXPECT_THROW(dialog::choose_open_file(text_files, arguments), dialog::DialogError) << typed;
  }
}

// An empty argument cancels (nullopt) rather than failing, while a second argument is an error.
TEST(DialogArgument, MoreThanOneIsRefusedAndAnEmptyOneCancels) {
  const std::string_view two[] = {"a.txt", "b.txt"};
  EXPECT_THROW(dialog::choose_open_file(text_files, two), dialog::DialogError);
  const std::string_view empty[] = {""};
  EXPECT_EQ(dialog::choose_open_file(text_files, empty), std::nullopt);
}

// Each tool with its filter, an input it converts and the point file it writes.
struct ToolCase {
  const char* program;
  // The exact text the tool must pass to zenity after "--file-filter=".
  const char* filter;
  const char* input;  // file name in the scratch folder
  const char* typed;  // what the chooser answers: the input without its extension
};

// Only the program's file name, so test names do not depend on where the build puts the tools.
void PrintTo(const ToolCase& c, std::ostream* os) {
  *os << fs::path(c.program).filename().string();
}

class DialogOfTool : public testing::TestWithParam<ToolCase> {
protected:
  // bin/ is made empty here; a test that wants a chooser installs the fake zenity into it
  // afterwards.
  void SetUp() override {
    fs::create_directory(folder / "bin");
    const ToolCase& tool = GetParam();
    // A .nc input is made by ncgen from small.cdl; ASSERT_EQ stops the test in SetUp when ncgen
    // fails, so no later check runs on a missing grid.
    if (std::string(tool.input).ends_with(".nc")) {
      ASSERT_EQ(run_process({NCGEN_PROGRAM, "-o", (folder / tool.input).string(),
                             (fs::path(TOOLS_TEST_DATA) / "small.cdl").string()})
                    .exit_code,
                0);
    } else {
      write_file(folder / tool.input, "  1 35.12345139.54321   120\n");
    }
  }
  // A zenity that records its arguments, prints `answer` and ends with `status`.
  void install_fake_zenity(const std::string& answer, int status) {
    const fs::path script = folder / "bin" / "zenity";
    write_file(script, "#!/bin/sh\n"
                       "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                           (folder / "zenity.args").string() + "'\n" +
                           "printf '%s\\n' '" + answer + "'\n" + "exit " +
                           std::to_string(status) + "\n");
    // owner_all includes the execute bit, without which the script could not be run from PATH.
    fs::permissions(script, fs::perms::owner_all);
  }
  testing_support::ProcessOptions with_display() const {
    testing_support::ProcessOptions options;
    // DISPLAY is set and WAYLAND_DISPLAY removed, so the tool sees an X display and tries the
    // chooser.
    options.environment["DISPLAY"] = ":99";
    options.environment["WAYLAND_DISPLAY"] = std::nullopt;
    // bin/ comes first, so the fake zenity is found before any installed one.
    options.environment["PATH"] = (folder / "bin").string() + ":/usr/bin:/bin";
    // A tool that ends up waiting on a real chooser or prompt stops the test after 60 seconds
    // instead of hanging it.
    options.time_limit = std::chrono::seconds(60);
    return options;
  }
  ScratchFolder folder;
};

TEST_P(DialogOfTool, ZenityChoosesTheFileWithTheToolsFilter) {
  const ToolCase& tool = GetParam();
  // The answer omits the extension; the Filespec line shows the tool added it and opened the real
  // input.
  install_fake_zenity((folder / tool.typed).string(), 0);
  const auto run = run_process({tool.program}, with_display());
  ASSERT_FALSE(run.timed_out);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(read_file(folder / "zenity.args"),
            std::string("--file-selection\n--file-filter=") + tool.filter + "\n");
  EXPECT_NE(run.out.find(" Filespec is " + (folder / tool.input).string() + "\n"),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(fs::exists(folder / (std::string(tool.typed) + ".tpo")));
}

TEST_P(DialogOfTool, ZenityCancelledEndsWithoutAFile) {
  // An empty answer with status 1 is the cancel; the tool exits 1 and writes no point file.
  install_fake_zenity("", 1);
  const auto run = run_process({GetParam().program}, with_display());
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, " No file name specified\n");
  EXPECT_FALSE(fs::exists(folder / (std::string(GetParam().typed) + ".tpo")));
}

// With neither display variable set, the tool must give the cancel answer without asking, as a
// batch run would.
TEST_P(DialogOfTool, BatchRunWithNobodyToAskCancelsAtOnce) {
  testing_support::ProcessOptions batch;
  batch.environment["DISPLAY"] = std::nullopt;
  batch.environment["WAYLAND_DISPLAY"] = std::nullopt;
  batch.time_limit = std::chrono::seconds(60);
  const auto run = run_process({GetParam().program}, batch);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, " No file name specified\n");
  EXPECT_FALSE(fs::exists(folder / (std::string(GetParam().typed) + ".tpo")));
}

// The PATH from with_display holds no zenity, so the chooser cannot start even though DISPLAY is
// set.
TEST_P(DialogOfTool, DisplayWithoutZenityFallsBackToTheBatchAnswer) {
  testing_support::ProcessOptions options = with_display();  // bin/ holds no zenity
  const auto run = run_process({GetParam().program}, options);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, " No file name specified\n");
}

// A name whose folder is missing fails with a message on standard error instead of asking again.
TEST_P(DialogOfTool, ArgumentInAMissingFolderIsAnError) {
  const auto run = run_process({GetParam().program, (folder / "nowhere" / "x").string()});
  ASSERT_FALSE(run.timed_out);
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.err.find("The folder does not exist"), std::string::npos) << run.err;
}

// A pseudo-terminal whose answers are typed ahead, for a run whose standard input is a
// terminal.
class TypedAhead {
public:
  // The slave end is opened and kept open so the typed answers written to the master wait as
  // input; O_NOCTTY keeps this process from taking the terminal as its own, and a failed write
  // clears the name.
  explicit TypedAhead(const std::string& answers) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    name_ = ::ptsname(master_);
    slave_ = ::open(name_.c_str(), O_RDWR | O_NOCTTY);
    if (slave_ >= 0 && ::write(master_, answers.data(), answers.size()) < 0) name_.clear();
  }
  TypedAhead(const TypedAhead&) = delete;
  TypedAhead& operator=(const TypedAhead&) = delete;
  // Both ends stay open for the object's lifetime, so the tool can read the answers at any time
  // while the test runs.
  ~TypedAhead() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  // Empty when opening or writing failed; the tests assert against that before running the tool.
  const std::string& terminal() const { return name_; }

private:
  int master_ = -1;
  int slave_ = -1;
  std::string name_;
};

// The first typed name lies in a missing folder, so the tool must complain and prompt again; the
// second, without its extension, is accepted.
TEST_P(DialogOfTool, ConsolePromptTakesATypedNameAndAsksAgainForAMissingFolder) {
  const TypedAhead keyboard((folder / "nowhere" / "x").string() + "\n" +
                            (folder / GetParam().typed).string() + "\n");
  ASSERT_FALSE(keyboard.terminal().empty());
  testing_support::ProcessOptions options;
  options.environment["DISPLAY"] = std::nullopt;
  options.environment["WAYLAND_DISPLAY"] = std::nullopt;
  options.standard_input = keyboard.terminal();
  const auto run = run_process({GetParam().program}, options);
  ASSERT_FALSE(run.timed_out);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("The folder does not exist: " + (folder / "nowhere").string() + "\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find(" Filespec is " + (folder / GetParam().input).string() + "\n"),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(fs::exists(folder / (std::string(GetParam().typed) + ".tpo")));
}

TEST_P(DialogOfTool, EmptyAnswerAtTheConsolePromptCancels) {
  // A lone newline is an empty answer, which cancels just as an empty dialog argument does.
  const TypedAhead keyboard("\n");
  ASSERT_FALSE(keyboard.terminal().empty());
  testing_support::ProcessOptions options;
  options.environment["DISPLAY"] = std::nullopt;
  options.environment["WAYLAND_DISPLAY"] = std::nullopt;
  options.standard_input = keyboard.terminal();
  const auto run = run_process({GetParam().program}, options);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.out.find(" No file name specified\n"), std::string::npos) << run.out;
  EXPECT_FALSE(fs::exists(folder / (std::string(GetParam().typed) + ".tpo")));
}

// Both tools go through every DialogOfTool test, each with its own filter and the input SetUp
// makes for it.
INSTANTIATE_TEST_SUITE_P(
    Tools, DialogOfTool,
    testing::Values(ToolCase{TEXT_TO_TPO_PROGRAM, "Text Files | *.txt", "list.txt", "list"},
                    ToolCase{NETCDF_TO_TPO_PROGRAM, "Netcdf Files | *.nc", "grid.nc", "grid"}));

}  // namespace
