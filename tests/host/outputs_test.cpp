// What nelto writes as an output (a project from `make -o`, a copy from `show --copy`) never
// takes the place of anything but a regular file or nothing, never a side file of a project;
// its temporary file is gone however nelto ends (an error, a signal, the file-size limit), and
// one left by a killed nelto is cleared by the next run of the same output. A project reached
// through a symbolic link is one project: one writer lock, and a mended file put in place of
// the file, never of the link.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host_process.h"
#include "process.h"
#include "project_mend.h"
#include "scratch.h"

namespace host_test {
namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The hidden temporary files (".NAME.PID.tmp") in a folder.
std::vector<std::string> temporaries(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".") && name.ends_with(".tmp")) found.push_back(name);
  }
  return found;
}

fs::path made_project(const TempDir& dir) {
  dir.write("case.toml", record_writer_case);
  const Result made = run({nelto(), "make", "case.toml", "-o", "p.cgn"}, dir.path());
  EXPECT_EQ(made.status, 0) << made.err;
  return dir / "p.cgn";
}

// --- Outputs replace nothing but a regular file. ---

// What stands at the output's path, made in the test's folder.
struct Occupant {
  const char* name;
  const char* reason;  // what the refusal says
  void (*make)(const fs::path&);
};

const std::vector<Occupant> occupants = {
    {"Fifo", "it exists and is not a regular file",
     [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    {"Folder", "it is a folder", [](const fs::path& p) { fs::create_directory(p); }},
    {"Link", "it is a symbolic link",
     [](const fs::path& p) {
       testing_support::write_file(p.parent_path() / "target.cgn", "kept");
       fs::create_symlink("target.cgn", p);
     }},
    {"DanglingLink", "it is a symbolic link",
     [](const fs::path& p) { fs::create_symlink("nowhere.cgn", p); }},
    {"Socket", "it exists and is not a regular file",
     [](const fs::path& p) { ASSERT_EQ(::mknod(p.c_str(), S_IFSOCK | 0600, 0), 0); }},
};

void PrintTo(const Occupant& occupant, std::ostream* os) { *os << occupant.name; }

class OutputOverASpecialFile : public ::testing::TestWithParam<Occupant> {};

// show --copy and make -o refuse the path before anything is written, and leave what is
// there as it was (a FIFO a FIFO, a link a link pointing where it pointed).
TEST_P(OutputOverASpecialFile, IsRefusedAndLeftAsItWas) {
  TempDir dir;
  made_project(dir);
  const fs::path out = dir / "out.cgn";
  GetParam().make(out);
  const auto before = fs::symlink_status(out).type();
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{nelto(), "show", "p.cgn", "--copy", "out.cgn"},
        std::vector<std::string>{nelto(), "make", "case.toml", "-o", "out.cgn"}}) {
    SCOPED_TRACE(argv[1]);
    const Result r = run(argv, dir.path(), 30);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, GetParam().reason)) << r.err;
    EXPECT_EQ(fs::symlink_status(out).type(), before);
    EXPECT_TRUE(temporaries(dir.path()).empty());
  }
  if (fs::exists(dir / "target.cgn")) {
    EXPECT_EQ(read_file(dir / "target.cgn"), "kept");
  }
}

INSTANTIATE_TEST_SUITE_P(Occupants, OutputOverASpecialFile, ::testing::ValuesIn(occupants),
                         [](const ::testing::TestParamInfo<Occupant>& info) {
                           return std::string(info.param.name);
                         });

// A device node (a null device of the test's own, made only where the test may make one) is
// never replaced by a copy or a project.
TEST(OutputOverADevice, IsRefused) {
  TempDir dir;
  made_project(dir);
  const fs::path device = dir / "null.node";
  if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "no device node can be made here";
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{nelto(), "show", "p.cgn", "--copy", device.string()},
        std::vector<std::string>{nelto(), "make", "case.toml", "-o", device.string()}}) {
    SCOPED_TRACE(argv[1]);
    const Result r = run(argv, dir.path(), 30);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "it exists and is not a regular file")) << r.err;
    EXPECT_TRUE(fs::is_character_file(device));
  }
}

// No output takes a name of a side file's form, whether or not its project exists: a project
// or a copy there would be taken for the guard, the writer lock or the copy of another one (a
// copy over a running solver's writer lock let a second solver take its live file for a
// damaged one), and one there before its project is made would be replaced or removed by that
// project's first run. What stands there is left as it was.
TEST(OutputOntoASideFileName, IsRefusedWhetherOrNotItsProjectExists) {
  TempDir dir;
  made_project(dir);
  ASSERT_EQ(run({nelto(), "make", "case.toml", "-o", "q.cgn"}, dir.path(), 30).status, 0);
  dir.write("p.cgn.writer", "4321 korva\n");
  dir.write("p.cgn.backup", "the copy of p.cgn");
  dir.write("other.cgn", "another project");
  fs::create_directory(dir / "results");
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {
      {"p.cgn.records", "side file of the project"},
      {"p.cgn.writer", "side file of the project"},
      {"p.cgn.lock", "side file of the project"},
      {"p.cgn.cancel", "side file of the project"},
      {"p.cgn.backup", "side file of the project"},
      {"p.cgn.backup.tmp", "side file of the project"},
      {"p.cgn.mending", "side file of the project"},
      {"other.cgn.backup", "side file of the project \"other.cgn\""},
      {"other.cgn.mending", "side file of the project \"other.cgn\""},
      // No file of that stem: refused for its form alone.
      {"day1.records", "its name has the form of a side file's"},
      {"day1.writer", "its name has the form of a side file's"},
      {"day1.lock", "its name has the form of a side file's"},
      {"day1.cancel", "its name has the form of a side file's"},
      {"day1.backup", "its name has the form of a side file's"},
      {"day1.backup.tmp", "its name has the form of a side file's"},
      {"day1.mending", "its name has the form of a side file's"},
      {"nightly.backup", "its name has the form of a side file's"},
      // A folder of that stem is no project, and its name no project's.
      {"results.backup", "its name has the form of a side file's"},
      {"results.records", "its name has the form of a side file's"},
  };
  for (const auto& c : cases) {
    const bool existed = fs::exists(dir / c.name);
    const std::string before = existed ? read_file(dir / c.name) : "";
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{nelto(), "show", "q.cgn", "--copy", c.name},
          std::vector<std::string>{nelto(), "make", "case.toml", "-o", c.name}}) {
      SCOPED_TRACE(argv[1] + " " + c.name);
      const Result r = run(argv, dir.path(), 30);
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      EXPECT_TRUE(contains(r.err, c.reason)) << r.err;
      EXPECT_EQ(fs::exists(dir / c.name), existed);
      if (existed) {
        EXPECT_EQ(read_file(dir / c.name), before);
      }
      EXPECT_TRUE(temporaries(dir.path()).empty());
    }
  }
  // A name that only looks alike is an output like any other.
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{nelto(), "make", "case.toml", "-o", "p.records.cgn"},
        std::vector<std::string>{nelto(), "make", "case.toml", "-o", "lock"},
        std::vector<std::string>{nelto(), "show", "q.cgn", "--copy", "nightly.backups"}}) {
    SCOPED_TRACE(argv.back());
    const Result r = run(argv, dir.path(), 30);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(dir / argv.back()));
  }
}

// A user's own file under one of the project's side files' names (a copy of the project
// made by hand as "p.cgn.backup", a project made as "p.cgn.cancel" before this round's
// refusal) is no leftover of a run: a writer of the project refuses to open it, naming the
// file, and nelto run starts no solver; the file and the project stay byte for byte.
TEST(UserFileUnderASideFileName, IsKeptAndTheRunRefused) {
  TempDir dir;
  const fs::path project = made_project(dir);
  ASSERT_EQ(run({RECORD_WRITER, project.string(), "2", "0"}, dir.path(), 60).status, 0);
  const std::string project_bytes = read_file(project);
  for (const char* suffix :
       {".records", ".writer", ".lock", ".cancel", ".backup", ".backup.tmp", ".mending"}) {
    SCOPED_TRACE(suffix);
    const fs::path side = project.string() + suffix;
    fs::copy_file(project, side);
    // A solver's open refuses it (the same for every solver); nelto run refuses a stop
    // request that is none itself, before any solver starts.
    std::vector<std::vector<std::string>> runs{{RECORD_WRITER, project.string(), "3", "0"}};
    if (std::string(suffix) == ".cancel")
      runs.push_back({nelto(), "run", KORVA_EXE, project.string()});
    for (const std::vector<std::string>& argv : runs) {
      const Result r = run(argv, dir.path(), 60);
      EXPECT_NE(r.status, 0) << r.out << r.err;
      EXPECT_TRUE(contains(r.err, "\"" + side.string() + "\" bears the name of")) << r.err;
      EXPECT_TRUE(contains(r.err, "it is kept")) << r.err;
      EXPECT_EQ(read_file(side), project_bytes);
      EXPECT_EQ(read_file(project), project_bytes);
    }
    // show reads (or, for a guard that is none, refuses) without touching it, and nelto lock
    // never takes over a lock file that no holder made.
    run({nelto(), "show", project.string()}, dir.path(), 30);
    EXPECT_EQ(read_file(side), project_bytes);
    if (std::string(suffix) == ".lock") {
      const Result lock = run({nelto(), "lock", project.string(), "--seconds", "0"}, dir.path());
      EXPECT_EQ(lock.status, 1) << lock.out << lock.err;
      EXPECT_TRUE(contains(lock.err, "bears the name of the project's lock")) << lock.err;
      EXPECT_EQ(read_file(side), project_bytes);
    }
    fs::remove(side);
  }
  // With the files moved away the project runs, and a stop request (an empty file, or a few
  // words) is still one.
  dir.write("p.cgn.cancel", "stop\n");
  const Result stopped = run({nelto(), "run", KORVA_EXE, project.string()}, dir.path(), 60);
  EXPECT_TRUE(contains(stopped.err, "removed a stop request left from an earlier run"))
      << stopped.err;
  EXPECT_FALSE(fs::exists(dir / "p.cgn.cancel"));
  const Result again = run({RECORD_WRITER, project.string(), "3", "0"}, dir.path(), 60);
  EXPECT_EQ(again.status, 0) << again.err;
  for (const char* suffix :
       {".records", ".writer", ".lock", ".cancel", ".backup", ".backup.tmp", ".mending"})
    EXPECT_FALSE(fs::exists(project.string() + suffix)) << suffix;
}

// --- Outputs onto a file that another process is writing. ---

// The 2-D solver's basin example, two steps long, with one output line in place of the line
// that switches that output off.
std::string flow2d_case_with(const std::string& off_line, const std::string& output) {
  std::string text = read_file(fs::path(EXAMPLES_DIR) / "flow2d_basin.toml");
  const auto replace = [&text](const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
  };
  replace("END_TIME = 300.0", "END_TIME = 0.4");
  replace("NELTO_STR_TIME = 20.0", "NELTO_STR_TIME = 0.2");
  replace("NELTO_DLT_TIME = 20.0", "NELTO_DLT_TIME = 0.2");
  replace(off_line, output);
  return text;
}

struct LiveOutput {
  const char* name;
  std::vector<std::string> args;  // run in the test's folder; "FLOW2D" runs flow2d on f.cgn
  std::string case_text;          // flow2d's case (f.toml), when it runs
};

// A writer at work on p.cgn (hanging inside its record 4, its three records before whole):
// every program's output aimed at it, by its name, a hard link to it, or a hard link to its
// writer lock, is refused before anything is written, naming the process; the live file,
// its records and its lock's text are left whole.
TEST(OutputOntoALiveProject, IsRefusedNamingTheWriterByEveryProgram) {
  TempDir dir;
  const fs::path project = made_project(dir);
  ASSERT_EQ(run({nelto(), "make", "case.toml", "-o", "q.cgn"}, dir.path(), 30).status, 0);
  for (const char* input : {"flow2d_basin_elevation.txt", "flow2d_basin_depth.txt"})
    fs::copy_file(fs::path(EXAMPLES_DIR) / input, dir / input);
  const std::string print_off = "ICON_01 = 1           # no print file";
  const std::string restart_off = "ICON_04 = 0           # no restart output";
  const std::string dump_off = "ICON_05 = 0           # no dump file";
  const auto print_to = [&](const std::string& name) {
    return flow2d_case_with(print_off, "ICON_01 = 0\nPRINT_FILE = \"" + name +
                                           "\"\nPS_TIME = 0.0\nPDL_TIME = 0.2");
  };
  const std::vector<LiveOutput> outputs = {
      {"make", {nelto(), "make", "case.toml", "-o", "p.cgn"}, ""},
      {"copy", {nelto(), "show", "q.cgn", "--copy", "p.cgn"}, ""},
      {"print", {"FLOW2D"}, print_to("p.cgn")},
      {"print_through_a_hard_link", {"FLOW2D"}, print_to("hl.cgn")},
      {"print_onto_the_writer_lock", {"FLOW2D"}, print_to("hl.txt")},
      {"plot",
       {"FLOW2D"},
       flow2d_case_with(dump_off, "ICON_05 = 1\nPLOT_FILE = \"p.cgn\"\nFS_TIME = 0.0\n"
                                  "DL_TIME = 0.2")},
      {"restart", {"FLOW2D"}, flow2d_case_with(restart_off, "ICON_04 = 1\nOR_FILE = \"p.cgn\"")},
  };
  testing_support::ProcessOptions options;
  options.time_limit = std::chrono::seconds(120);
  testing_support::RunningProcess writer({RECORD_WRITER, project.string(), "6", "0", "4"},
                                         options);
  ASSERT_TRUE(testing_support::wait_for_file(dir / "p.cgn.hanging", 60));
  fs::create_hard_link(project, dir / "hl.cgn");
  fs::create_hard_link(dir / "p.cgn.writer", dir / "hl.txt");
  const std::string lock_text = read_file(dir / "p.cgn.writer");
  // The holder's line, then the note of the copy the run took before its first change.
  ASSERT_EQ(lock_text.substr(0, lock_text.find('\n') + 1),
            std::to_string(writer.pid()) + " record_writer\n");
  struct stat before {};
  ASSERT_EQ(::stat(project.c_str(), &before), 0);
  const std::string in_use =
      "in use: process " + std::to_string(writer.pid()) + " (record_writer) is writing it";
  for (const LiveOutput& output : outputs) {
    SCOPED_TRACE(output.name);
    std::vector<std::string> argv = output.args;
    if (argv[0] == "FLOW2D") {
      dir.write("f.toml", output.case_text);
      ASSERT_EQ(run({nelto(), "make", "f.toml", "-o", "f.cgn"}, dir.path(), 30).status, 0);
      argv = {FLOW2D_EXE, "f.cgn"};
    }
    const Result r = run(argv, dir.path(), 60);
    EXPECT_FALSE(r.timed_out);
    EXPECT_NE(r.status, 0) << r.out << r.err;
    std::string said = r.out + r.err;
    for (char& c : said) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(contains(said, in_use)) << r.out << r.err;
    struct stat after {};
    ASSERT_EQ(::stat(project.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(read_file(dir / "p.cgn.writer"), lock_text);
    EXPECT_TRUE(writer.running());
  }
  ::kill(writer.pid(), SIGKILL);
  writer.finish();
  EXPECT_EQ(records_shown(run({nelto(), "show", "p.cgn"}, dir.path())), 3);
}

// An empty output name is no name: make -o "" writes nothing (not the case's default project).
TEST(OutputWithAnEmptyName, IsRefused) {
  TempDir dir;
  dir.write("case.toml", record_writer_case);
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{nelto(), "make", "case.toml", "-o", ""},
        std::vector<std::string>{nelto(), "show", "case.toml", "--copy", ""}}) {
    SCOPED_TRACE(argv[1]);
    const Result r = run(argv, dir.path(), 30);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "not a file name")) << r.err;
    EXPECT_FALSE(fs::exists(dir / "case.cgn"));
  }
}

// --- Temporary files. ---

// A temporary file left by a make or --copy that was killed (its process gone) is removed by
// the next run of the same output; one of a live process, and other files, are left alone.
TEST(StaleTemporaryFiles, AreClearedByTheNextRunOfTheSameOutput) {
  TempDir dir;
  made_project(dir);
  // No process has a number this high (the system's limit is 4194304).
  const std::string stale_copy = ".copy.cgn.99999999.tmp";
  const std::string stale_make = ".made.cgn.99999998.tmp";
  const std::string live = ".copy.cgn." + std::to_string(::getpid()) + ".tmp";
  for (const std::string& name : {stale_copy, stale_make, live}) dir.write(name, "left over");
  dir.write(".copy.cgn.x.tmp", "not a temporary file of nelto");
  ASSERT_EQ(run({nelto(), "show", "p.cgn", "--copy", "copy.cgn"}, dir.path()).status, 0);
  ASSERT_EQ(run({nelto(), "make", "case.toml", "-o", "made.cgn"}, dir.path()).status, 0);
  EXPECT_FALSE(fs::exists(dir / stale_copy));
  EXPECT_FALSE(fs::exists(dir / stale_make));
  EXPECT_TRUE(fs::exists(dir / live));
  EXPECT_TRUE(fs::exists(dir / ".copy.cgn.x.tmp"));
}

// A --copy ended by a signal that can be caught (here while it waits for a writer inside a
// record to end it) leaves no temporary file.
TEST(TemporaryFiles, AreRemovedWhenNeltoIsEndedBySignal) {
  TempDir dir;
  made_project(dir);
  // A writer inside a record makes --copy wait (the guard odd, its writer alive).
  testing_support::ProcessOptions options;
  options.time_limit = std::chrono::seconds(60);
  testing_support::RunningProcess writer({RECORD_WRITER, (dir / "p.cgn").string(), "3", "0", "2"},
                                         options);
  ASSERT_TRUE(testing_support::wait_for_file(dir / "p.cgn.hanging", 30));
  for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGPIPE}) {
    SCOPED_TRACE(sig);
    testing_support::ProcessOptions copy_options;
    copy_options.working_directory = dir.path();
    copy_options.time_limit = std::chrono::seconds(30);
    testing_support::RunningProcess copy({nelto(), "show", "p.cgn", "--copy", "copy.cgn"},
                                         copy_options);
    // Its temporary file exists from the start of the copy.
    const fs::path tmp = dir / (".copy.cgn." + std::to_string(copy.pid()) + ".tmp");
    ASSERT_TRUE(testing_support::wait_for_file(tmp, 20));
    ::kill(copy.pid(), sig);
    const testing_support::ProcessResult ended = copy.finish();
    EXPECT_EQ(ended.signal, sig);
    EXPECT_FALSE(fs::exists(tmp));
    EXPECT_FALSE(fs::exists(dir / "copy.cgn"));
  }
  ::kill(writer.pid(), SIGKILL);
  writer.finish();
}

// --- The file-size limit. ---

// Under a file-size limit smaller than what they write, make and --copy end with a message
// and exit status 1 (no SIGXFSZ), their temporary file gone and the earlier output kept.
TEST(FileSizeLimit, EndsMakeAndCopyWithAMessage) {
  TempDir dir;
  const fs::path project = made_project(dir);
  ASSERT_EQ(run({RECORD_WRITER, project.string(), "3", "0"}, dir.path()).status, 0);
  dir.write("copy.cgn", "an earlier copy");
  dir.write("made.cgn", "an earlier project");
  const auto size = fs::file_size(project);
  const std::string limit = std::to_string(size / 1024 / 2);  // blocks of 1024 bytes
  for (const std::string& command :
       {nelto() + " show p.cgn --copy copy.cgn", nelto() + " make case.toml -o made.cgn"}) {
    SCOPED_TRACE(command);
    const Result r = run({"/bin/sh", "-c", "ulimit -f " + limit + "; exec " + command},
                         dir.path());
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "File too large")) << r.err;
    EXPECT_FALSE(contains(r.err, "HDF5")) << r.err;
    EXPECT_TRUE(temporaries(dir.path()).empty());
  }
  EXPECT_TRUE(read_file(dir / "copy.cgn") == "an earlier copy");
  EXPECT_TRUE(read_file(dir / "made.cgn") == "an earlier project");
  EXPECT_EQ(records_shown(run({nelto(), "show", "p.cgn"}, dir.path())), 3);
}

// A solver under a file-size limit that leaves no room for its first record stops with that
// message (not SIGXFSZ) before it changes anything: the earlier run's records are kept and no
// copy or temporary file is left.
TEST(FileSizeLimit, StopsASolverWithItsMessageBeforeItChangesTheFile) {
  TempDir dir;
  const fs::path project = made_project(dir);
  ASSERT_EQ(run({RECORD_WRITER, project.string(), "2", "0"}, dir.path()).status, 0);
  const auto size = fs::file_size(project);
  const std::string limit = std::to_string(size / 1024 + 2);
  const Result r = run({"/bin/sh", "-c",
                        "ulimit -f " + limit + "; exec " + std::string(RECORD_WRITER) +
                            " p.cgn 2 0"},
                       dir.path());
  EXPECT_EQ(r.status, 3) << r.err;  // a record could not be written: not a signal
  EXPECT_TRUE(contains(r.err, "no room for record 1")) << r.err;
  EXPECT_TRUE(contains(r.err, "which keeps the records of the run before")) << r.err;
  EXPECT_FALSE(fs::exists(dir / "p.cgn.backup.tmp"));
  EXPECT_FALSE(fs::exists(dir / "p.cgn.backup"));
  EXPECT_EQ(fs::file_size(project), size);
  EXPECT_EQ(records_shown(run({nelto(), "show", "p.cgn"}, dir.path())), 2);
}

// The copy a solver takes before its first change fails under a file-size limit smaller than
// the project with the system's reason (the solver then goes on without it, saying so), and
// leaves neither the copy nor its temporary file.
TEST(FileSizeLimit, TheCopyBeforeARunFailsWithItsReason) {
  TempDir dir;
  const fs::path project = made_project(dir);
  const auto size = fs::file_size(project);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit most{static_cast<rlim_t>(size / 2), static_cast<rlim_t>(size / 2)};
    if (::setrlimit(RLIMIT_FSIZE, &most) != 0) ::_exit(2);
    ::_exit(project_mend::take_backup(project.string()) == "File too large" ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(fs::exists(dir / "p.cgn.backup.tmp"));
  EXPECT_FALSE(fs::exists(dir / "p.cgn.backup"));
  // Without the limit it is taken whole.
  EXPECT_EQ(project_mend::take_backup(project.string()), "");
  EXPECT_EQ(read_file(dir / "p.cgn.backup"), read_file(project));
}

// --- A project reached through a symbolic link. ---

// Two names of one project give one writer lock: a solver on the link is refused while one
// writes the file under its own name, whatever HDF5's file locking says.
TEST(ProjectThroughALink, HasOneWriterLock) {
  TempDir dir;
  const fs::path project = made_project(dir);
  fs::create_symlink("p.cgn", dir / "link.cgn");
  testing_support::ProcessOptions options;
  options.time_limit = std::chrono::seconds(60);
  options.environment["HDF5_USE_FILE_LOCKING"] = "FALSE";
  testing_support::RunningProcess first({RECORD_WRITER, project.string(), "3", "0", "2"}, options);
  ASSERT_TRUE(testing_support::wait_for_file(dir / "p.cgn.hanging", 30));
  const testing_support::ProcessResult second = testing_support::run_process(
      {RECORD_WRITER, (dir / "link.cgn").string(), "3", "0"}, options);
  EXPECT_EQ(second.exit_code, 2) << second.err;
  EXPECT_TRUE(contains(second.err, "is in use: process " + std::to_string(first.pid())))
      << second.err;
  EXPECT_FALSE(fs::exists(dir / "link.cgn.writer"));
  EXPECT_FALSE(fs::exists(dir / "link.cgn.records"));
  ::kill(first.pid(), SIGKILL);
  first.finish();
  EXPECT_TRUE(fs::is_symlink(dir / "link.cgn"));
  EXPECT_EQ(records_shown(run({nelto(), "show", "link.cgn"}, dir.path())), 1);
}

// A run through the link killed while it set up, the file then unopenable: the next run
// through the link puts the copy back into the file the link names, and the link stays a link.
TEST(ProjectThroughALink, IsMendedInTheFileNotOverTheLink) {
  TempDir dir;
  const fs::path project = made_project(dir);
  fs::create_symlink("p.cgn", dir / "link.cgn");
  const fs::path link = dir / "link.cgn";
  ASSERT_EQ(run({RECORD_WRITER, link.string(), "2", "0"}, dir.path()).status, 0);
  testing_support::ProcessOptions options;
  options.time_limit = std::chrono::seconds(60);
  options.environment["NELTO_STOP_AT"] = "1:1";
  ASSERT_EQ(testing_support::run_process({RECORD_WRITER, link.string(), "3", "0"}, options).signal,
            SIGKILL);
  EXPECT_TRUE(fs::exists(dir / "p.cgn.backup"));
  EXPECT_FALSE(fs::exists(dir / "link.cgn.backup"));
  // The root group torn: its object header (after the superblock) no longer reads.
  std::string bytes = read_file(project);
  ASSERT_EQ(bytes.substr(48, 4), "OHDR");
  bytes[51] = 'X';
  std::ofstream(project, std::ios::binary | std::ios::trunc) << bytes;

  const Result next = run({RECORD_WRITER, link.string(), "3", "0"}, dir.path());
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_TRUE(contains(next.err, "the copy taken before that run is put back")) << next.err;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(records_shown(run({nelto(), "show", "p.cgn"}, dir.path())), 3);
  EXPECT_EQ(records_shown(run({nelto(), "show", "link.cgn"}, dir.path())), 3);
}

}  // namespace
}  // namespace host_test
