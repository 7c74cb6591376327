// A project file that no accident can break: a damaged or mistyped file is refused by every
// solver and by `nelto show` with the file named, never a crash; a run killed inside a record
// leaves every completed record to the next reader and the next run; a second solver on a
// project is refused whatever HDF5's file locking is set to, also when the writer lock is gone
// or the project is reached by a hard link, and never mends the live file; a side file that is
// not a regular file is refused with a message, never waited on.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "fixture.h"
#include "host_process.h"
#include "process.h"
#include "scratch.h"

namespace host_test {
namespace {

namespace fs = std::filesystem;

// A project made by `nelto make` from one of the examples.
fs::path example_project(const std::string& example, const fs::path& output) {
  const Result made =
      run({nelto(), "make", std::string(EXAMPLES_DIR) + "/" + example, "-o", output.string()},
          output.parent_path());
  EXPECT_EQ(made.status, 0) << made.err;
  return output;
}

// Overwrites the signature of the HDF5 object header that follows the first occurrence of
// `name` in the file: the node's header no longer reads, as after a changed byte on the disk.
void break_object_header_after(const fs::path& file, const std::string& name) {
  std::string bytes = read_file(file);
  const std::size_t named = bytes.find(name);
  ASSERT_NE(named, std::string::npos) << name;
  const std::size_t header = bytes.find("OHDR", named);
  ASSERT_NE(header, std::string::npos) << name;
  bytes[header + 3] = 'X';
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

struct Solver {
  const char* name;
  const char* exe;
  const char* example;
  const char* integer_key;  // an integer condition it reads
};

const std::vector<Solver> solvers = {
    {"korva", KORVA_EXE, "korva_basin.toml", "Maxstp"},
    {"flow2d", FLOW2D_EXE, "flow2d_basin.toml", "ICON_09"},
    {"les3d", LES3D_EXE, "les3d_dunes.toml", "ipostsItm"},
};

struct Damage {
  const char* what;
  std::function<void(const fs::path&, const Solver&)> apply;
  const char* named;  // what the message names besides the file
};

const std::vector<Damage> damages = {
    {"an integer condition stored as an 8-byte real",
     [](const fs::path& p, const Solver& s) {
       fixture::store_as_reals(p.string(), std::string("/Case/CalculationConditions/") +
                                               s.integer_key);
     },
     "CalculationConditions/"},
    {"the zone's size array stored as 8-byte reals",
     [](const fs::path& p, const Solver&) { fixture::store_as_reals(p.string(), "/Case/Zone1"); },
     "/Case/Zone1"},
    {"a broken object header",
     [](const fs::path& p, const Solver&) { break_object_header_after(p, "CalculationConditions"); },
     ""},
};

void expect_refused_as_damaged(const Result& r, const fs::path& project, const char* named) {
  EXPECT_FALSE(r.timed_out);
  EXPECT_NE(r.status, 0) << r.out << r.err;
  EXPECT_LT(r.status, 128) << "ended by a signal\n" << r.out << r.err;
  const std::string said = r.out + r.err;
  EXPECT_NE(said.find("\"" + project.string() + "\" is damaged"), std::string::npos) << said;
  EXPECT_NE(said.find(named), std::string::npos) << said;
  EXPECT_EQ(said.find("Sanitizer"), std::string::npos) << said;
}

class DamagedProjects : public ::testing::TestWithParam<Solver> {};

TEST_P(DamagedProjects, AreRefusedByNameByTheSolverAndByShow) {
  const Solver& solver = GetParam();
  TempDir dir;
  const fs::path good = example_project(solver.example, dir / "good.cgn");
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    const fs::path project = dir / "damaged.cgn";
    fs::copy_file(good, project, fs::copy_options::overwrite_existing);
    damage.apply(project, solver);
    expect_refused_as_damaged(run({solver.exe, project.string()}, dir.path()), project,
                              damage.named);
    expect_refused_as_damaged(run({nelto(), "show", project.string()}, dir.path()), project,
                              damage.named);
    expect_refused_as_damaged(
        run({nelto(), "show", project.string(), "--copy", (dir / "copy.cgn").string()},
            dir.path()),
        project, damage.named);
    EXPECT_FALSE(fs::exists(dir / "copy.cgn"));
    EXPECT_FALSE(fs::exists(dir / "damaged.cgn.writer"));
  }
}

INSTANTIATE_TEST_SUITE_P(Solvers, DamagedProjects, ::testing::ValuesIn(solvers),
                         [](const ::testing::TestParamInfo<Solver>& info) {
                           return std::string(info.param.name);
                         });

// --- A kill inside a record. ---


// The record writer (tests/host/record_writer.cpp) is killed, as by kill -9, at a write
// point of its third record (the test build's fault hook, one test per point): show, --copy
// and the next run find the two records completed before it. At point 3 the series on the
// disk is one longer than its step count.
class KillInsideARecord : public ::testing::TestWithParam<int> {};

TEST_P(KillInsideARecord, EveryCompletedRecordStaysReadable) {
  TempDir dir;
  dir.write("case.toml", record_writer_case);
  ASSERT_EQ(run({nelto(), "make", "case.toml"}, dir.path()).status, 0);
  const fs::path project = dir / "case.cgn";
  testing_support::ProcessOptions options;
  options.time_limit = std::chrono::seconds(60);
  options.environment["NELTO_STOP_AT"] = "3:" + std::to_string(GetParam());
  const testing_support::ProcessResult killed =
      testing_support::run_process({RECORD_WRITER, project.string(), "5", "0"}, options);
  ASSERT_EQ(killed.signal, SIGKILL) << killed.err;
  const Result shown = run({nelto(), "show", project.string()}, dir.path());
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(records_shown(shown), 2) << shown.out;
  const Result copied =
      run({nelto(), "show", project.string(), "--copy", (dir / "copy.cgn").string()}, dir.path());
  ASSERT_EQ(copied.status, 0) << copied.err;
  EXPECT_NE(copied.out.find("(2 records)"), std::string::npos) << copied.out;
  // The next run opens the project and writes its own records.
  const Result next = run({RECORD_WRITER, project.string(), "4", "0"}, dir.path());
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(records_shown(run({nelto(), "show", project.string()}, dir.path())), 4);
}

INSTANTIATE_TEST_SUITE_P(WritePoints, KillInsideARecord, ::testing::Range(1, 8));

// --- One writer at a time. ---

// With HDF5's own file locking off, a second solver on a project is refused by the host
// layer's writer lock, naming the project and the running process; the first one's records
// stay whole.
TEST(SecondWriter, IsRefusedWithHdf5FileLockingOff) {
  TempDir dir;
  dir.write("case.toml", record_writer_case);
  ASSERT_EQ(run({nelto(), "make", "case.toml"}, dir.path()).status, 0);
  const fs::path project = dir / "case.cgn";
  testing_support::ProcessOptions options;
  options.time_limit = std::chrono::seconds(60);
  options.environment["HDF5_USE_FILE_LOCKING"] = "FALSE";
  // The first writer stops inside its second record and waits there.
  testing_support::RunningProcess first({RECORD_WRITER, project.string(), "3", "0", "2"}, options);
  ASSERT_TRUE(testing_support::wait_for_file(dir / "case.cgn.hanging", 30));
  const testing_support::ProcessResult second =
      testing_support::run_process({RECORD_WRITER, project.string(), "3", "0"}, options);
  EXPECT_EQ(second.exit_code, 2) << second.err;  // it could not open the project
  EXPECT_NE(second.err.find("\"" + project.string() + "\" is in use: process " +
                            std::to_string(first.pid()) + " (record_writer) is writing it"),
            std::string::npos)
      << second.err;
  ::kill(first.pid(), SIGKILL);
  first.finish();
  // The first writer's complete record is whole, and the file opens.
  const Result shown = run({nelto(), "show", project.string()}, dir.path());
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(records_shown(shown), 1) << shown.out;
}

// A solver at work on a project keeps it whatever else is found beside it: with its writer
// lock removed (a user clearing what look like stale files), or with the project reached by a
// hard link (another name, so another writer lock), a second solver finds the file open for
// writing in the first one and is refused, naming it; it never takes the file HDF5 has locked
// for the first one for a damaged one, and never puts the copy taken before the first run
// back over it. With HDF5's file locking on and off.
TEST(SecondWriter, IsRefusedWithoutTheWriterLockAndThroughAHardLink) {
  for (const char* locking : {"TRUE", "FALSE"}) {
    SCOPED_TRACE(std::string("HDF5_USE_FILE_LOCKING=") + locking);
    TempDir dir;
    dir.write("case.toml", record_writer_case);
    ASSERT_EQ(run({nelto(), "make", "case.toml"}, dir.path()).status, 0);
    const fs::path project = dir / "case.cgn";
    testing_support::ProcessOptions options;
    options.time_limit = std::chrono::seconds(120);
    options.environment["HDF5_USE_FILE_LOCKING"] = locking;
    testing_support::RunningProcess first({RECORD_WRITER, project.string(), "3", "0", "2"},
                                          options);
    ASSERT_TRUE(testing_support::wait_for_file(dir / "case.cgn.hanging", 60));
    // The first writer took its copy before its first change: one to put back, were the
    // second one to take the live file for a damaged one.
    ASSERT_TRUE(fs::exists(dir / "case.cgn.backup"));
    struct stat before {};
    ASSERT_EQ(::stat(project.c_str(), &before), 0);
    ASSERT_TRUE(fs::remove(dir / "case.cgn.writer"));
    fs::create_hard_link(project, dir / "hard.cgn");
    const std::string first_named =
        "is in use: process " + std::to_string(first.pid()) + " (record_writer) is writing it";
    for (const fs::path& name : {project, dir / "hard.cgn"}) {
      SCOPED_TRACE(name.string());
      const testing_support::ProcessResult second =
          testing_support::run_process({RECORD_WRITER, name.string(), "3", "0"}, options);
      EXPECT_EQ(second.exit_code, 2) << second.err;  // it could not open the project
      EXPECT_NE(second.err.find("\"" + name.string() + "\" " + first_named), std::string::npos)
          << second.err;
      EXPECT_EQ(second.err.find("put back"), std::string::npos) << second.err;
    }
    struct stat after {};
    ASSERT_EQ(::stat(project.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // the live file was not replaced
    ::kill(first.pid(), SIGKILL);
    first.finish();
    fs::remove(dir / "hard.cgn");
    // The first writer's complete record is whole, and the file opens.
    const Result shown = run({nelto(), "show", project.string()}, dir.path());
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(records_shown(shown), 1) << shown.out;
  }
}

// --- Side files that are not regular files. ---

// What stands at a side file's path instead of a regular file.
struct SpecialSideFile {
  const char* name;
  const char* suffix;
  const char* kind;  // what the message calls it
  void (*make)(const fs::path&);
};

void make_fifo(const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }
void make_loop(const fs::path& p) { fs::create_symlink(p.filename(), p); }
void make_folder(const fs::path& p) { fs::create_directory(p); }
void make_link_to_a_file(const fs::path& p) {
  std::ofstream(p.string() + ".target") << "a file";
  fs::create_symlink(p.filename().string() + ".target", p);
}

const std::vector<SpecialSideFile> special_side_files = {
    {"LockFifo", ".lock", "a FIFO", make_fifo},
    {"LockLinkLoop", ".lock", "a symbolic link", make_loop},
    {"GuardFifo", ".records", "a FIFO", make_fifo},
    {"GuardFolder", ".records", "a folder", make_folder},
    {"WriterLockFifo", ".writer", "a FIFO", make_fifo},
    {"StopRequestFifo", ".cancel", "a FIFO", make_fifo},
    {"CopyLinkToAFile", ".backup", "a symbolic link", make_link_to_a_file},
    {"TrialCopyFifo", ".mending", "a FIFO", make_fifo},
};

void PrintTo(const SpecialSideFile& s, std::ostream* os) { *os << s.name; }

class SpecialSideFiles : public ::testing::TestWithParam<SpecialSideFile> {};

// A solver and nelto show refuse the project with a message that names the side file and what
// it is, and end (the time limit only catches a hang); what stands there is left as it was.
TEST_P(SpecialSideFiles, AreRefusedWithAMessageNeverWaitedOn) {
  TempDir dir;
  dir.write("case.toml", record_writer_case);
  ASSERT_EQ(run({nelto(), "make", "case.toml"}, dir.path()).status, 0);
  const fs::path project = dir / "case.cgn";
  const fs::path side = project.string() + GetParam().suffix;
  GetParam().make(side);
  const auto type = fs::symlink_status(side).type();
  const std::string said = "\"" + side.string() + "\" is " + GetParam().kind +
                           ", not a regular file";
  testing_support::ProcessOptions options;
  options.time_limit = std::chrono::seconds(60);
  const testing_support::ProcessResult solver =
      testing_support::run_process({RECORD_WRITER, project.string(), "2", "0"}, options);
  EXPECT_FALSE(solver.timed_out);
  EXPECT_EQ(solver.exit_code, 2) << solver.err;
  EXPECT_NE(solver.err.find(said), std::string::npos) << solver.err;
  const Result shown = run({nelto(), "show", project.string()}, dir.path(), 60);
  EXPECT_FALSE(shown.timed_out);
  EXPECT_EQ(shown.status, 1) << shown.out << shown.err;
  EXPECT_NE(shown.err.find(said), std::string::npos) << shown.err;
  EXPECT_EQ(fs::symlink_status(side).type(), type);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SpecialSideFiles, ::testing::ValuesIn(special_side_files),
                         [](const ::testing::TestParamInfo<SpecialSideFile>& info) {
                           return std::string(info.param.name);
                         });

// A project path that is a FIFO (or reached through a link to one): every solver, nelto run
// and nelto show refuse it at once, saying what it is, with a non-zero exit and no writer lock
// left beside it (the time limit only catches a hang).
TEST(FifoProject, IsRefusedAtOnceNamedForWhatItIs) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "p.cgn").c_str(), 0600), 0);
  fs::create_symlink("p.cgn", dir / "link.cgn");
  for (const char* name : {"p.cgn", "link.cgn"}) {
    std::vector<std::vector<std::string>> commands;
    for (const Solver& solver : solvers) commands.push_back({solver.exe, name});
    commands.push_back({nelto(), "run", "les3d", name});
    commands.push_back({nelto(), "show", name});
    for (const std::vector<std::string>& argv : commands) {
      SCOPED_TRACE(argv[0] + " " + argv[1] + " " + name);
      const Result r = run(argv, dir.path(), 30);
      EXPECT_FALSE(r.timed_out);
      EXPECT_NE(r.status, 0) << r.out << r.err;
      EXPECT_LT(r.status, 128) << r.out << r.err;
      EXPECT_NE((r.out + r.err).find("is a FIFO, not a regular file"), std::string::npos)
          << r.out << r.err;
      EXPECT_FALSE(fs::exists(dir / "p.cgn.writer"));
      EXPECT_TRUE(fs::is_fifo(dir / "p.cgn"));
    }
  }
}

}  // namespace
}  // namespace host_test
