// Reading a project file while a solver writes records into it: the record-write guard,
// nelto show and show --copy against a running writer, a writer killed inside a record, a
// full disk, and a stop request that must not outlive its run.
#include <cgnslib.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "held_lock.h"
#include "neltolib.h"
#include "process.h"
#include "project.h"
#include "record_guard.h"
#include "records.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// A structured grid of ni x nj nodes; the writer fills it.
std::string grid_case(int ni, int nj) {
  return "[grid]\ntype = \"structured\"\nni = " + std::to_string(ni) +
         "\nnj = " + std::to_string(nj) +
         "\nx = { start = 0.0, step = 1.0 }\ny = { start = 0.0, step = 1.0 }\n"
         "[node_attributes]\nElevation = -5.0\n";
}

ProcessOptions limit(double seconds) {
  ProcessOptions options;
  options.time_limit = std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  return options;
}

// What nelto show printed: the record count and, per field of the record shown, its min and
// max.
struct Shown {
  long records = -1;
  long record_shown = 0;
  std::vector<std::tuple<std::string, double, double>> fields;
};

Shown parse_show(const std::string& out) {
  Shown s;
  std::istringstream lines(out);
  std::string line;
  bool in_fields = false;
  while (std::getline(lines, line)) {
    if (line.starts_with("Records: ")) s.records = std::stol(line.substr(9));
    if (line.starts_with("Fields of record ")) {
      s.record_shown = std::stol(line.substr(17));
      in_fields = true;
      std::getline(lines, line);  // the column heads
      continue;
    }
    if (in_fields && line.starts_with("  ")) {
      std::istringstream words(line);
      std::string name;
      double min = 0;
      double max = 0;
      words >> name >> min >> max;
      s.fields.emplace_back(name, min, max);
    }
  }
  return s;
}

// The record shown holds the writer's three fields, each all of its own record number.
void expect_whole(const Shown& s, const std::string& out) {
  ASSERT_GE(s.records, 0) << out;
  if (s.records == 0) return;
  EXPECT_EQ(s.record_shown, s.records) << out;
  ASSERT_EQ(s.fields.size(), 3u) << out;
  for (const auto& [name, min, max] : s.fields) {
    EXPECT_EQ(min, static_cast<double>(s.records)) << name << "\n" << out;
    EXPECT_EQ(max, static_cast<double>(s.records)) << name << "\n" << out;
  }
}

// Every record of a file read back with the CGNS library: its time, its three fields and its
// scalar belong to it.
void expect_records_whole(const fs::path& project, int count) {
  const ProjectRecords records(project);
  ASSERT_EQ(records.count(), count);
  const std::vector<double> times = records.times();
  const std::vector<double> volume = count > 0 ? records.scalar("Volume") : std::vector<double>{};
  for (int r = 1; r <= count; ++r) {
    EXPECT_EQ(times[static_cast<std::size_t>(r - 1)], 10.0 * r);
    EXPECT_EQ(volume[static_cast<std::size_t>(r - 1)], 100.0 * r);
    EXPECT_EQ(records.field_names(r),
              (std::vector<std::string>{"Depth", "VelocityX", "VelocityY"}));
    for (const char* name : {"Depth", "VelocityX", "VelocityY"}) {
      const std::vector<double> v = records.field(r, name);
      EXPECT_TRUE(std::all_of(v.begin(), v.end(), [r](double x) { return x == r; }))
          << "record " << r << " field " << name;
    }
  }
}

TEST(RecordGuard, LineRoundTripsAndATornLineIsRefused) {
  const record_guard::State s{41, 12345, 20};
  const std::string line = record_guard::format(s);
  EXPECT_EQ(line, "00000000000000000041 0000012345 0000000020\n");
  EXPECT_TRUE(s.writing());
  EXPECT_EQ(record_guard::parse(line), s);
  for (const std::string& torn :
       {line.substr(0, 30), line.substr(0, line.size() - 1), line + line,
        std::string("0000000000000000004x 0000012345 0000000020\n"),
        std::string("00000000000000000041-0000012345 0000000020\n"), std::string()}) {
    EXPECT_FALSE(record_guard::parse(torn)) << torn;
  }
  ScratchFolder folder;
  record_guard::State read;
  const std::string project = (folder / "p.cgn").string();
  EXPECT_EQ(record_guard::read(project, read), record_guard::Read::missing);
  write_file(folder / "p.cgn.records", line.substr(0, 10));
  EXPECT_EQ(record_guard::read(project, read), record_guard::Read::unreadable);
  // Text no writer leaves, even half-way, and what is not a regular file: never read again.
  write_file(folder / "p.cgn.records", "not a guard\n");
  EXPECT_EQ(record_guard::read(project, read), record_guard::Read::foreign);
  fs::remove(folder / "p.cgn.records");
  ASSERT_EQ(::mkfifo((folder / "p.cgn.records").c_str(), 0600), 0);
  EXPECT_EQ(record_guard::read(project, read), record_guard::Read::not_a_file);
  fs::remove(folder / "p.cgn.records");
  write_file(folder / "p.cgn.records", line);
  EXPECT_EQ(record_guard::read(project, read), record_guard::Read::ok);
  EXPECT_EQ(read, s);
}

TEST(RecordGuard, AnEndedProcessIsNotAWriterEvenBeforeItIsReaped) {
  EXPECT_TRUE(record_guard::process_alive(::getpid()));
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  // Until it is reaped the child is a zombie: kill(pid, 0) still succeeds.
  for (int k = 0; k < 500 && record_guard::process_alive(child); ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(record_guard::process_alive(child));
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_FALSE(record_guard::process_alive(child));
}

// The guard through the host library's own calls: odd exactly while a record is open, the
// count of whole records beside it, a record left open settled at the solver's next other
// call, and a later run continuing the sequence.
TEST(RecordGuard, FollowsTheRecordsOfTheHostLibrary) {
  ScratchFolder folder;
  const fs::path project = make_project(grid_case(4, 3), folder / "case.cgn");
  const std::string path = project.string();
  const std::vector<double> field(12, 1.0);
  const auto guard = [&] {
    record_guard::State s;
    EXPECT_EQ(record_guard::read(path, s), record_guard::Read::ok);
    return s;
  };
  int fn = 0;
  int ier = 0;
  ASSERT_EQ(cg_open(path.c_str(), CG_MODE_MODIFY, &fn), CG_OK);
  CG_NELTO_INIT_F(fn, ier);
  ASSERT_EQ(ier, 0);
  // A file without results is not changed by the binding: no guard yet.
  record_guard::State none;
  EXPECT_EQ(record_guard::read(path, none), record_guard::Read::missing);

  CG_NELTO_WRITE_SOL_TIME_F(1.0, ier);
  const record_guard::State first = guard();
  EXPECT_TRUE(first.writing());
  EXPECT_EQ(first.pid, static_cast<long>(::getpid()));
  EXPECT_EQ(first.complete, 0);
  CG_NELTO_WRITE_SOL_REAL_F("Depth", field, ier);
  EXPECT_EQ(guard(), first);
  NELTO_WRITE_SOL_END_F(path, ier);
  EXPECT_EQ(guard(), (record_guard::State{first.sequence + 1, first.pid, 1}));

  // Record 2 left open, as korva leaves its first record: settled by the next other call.
  CG_NELTO_WRITE_SOL_TIME_F(2.0, ier);
  CG_NELTO_WRITE_SOL_REAL_F("Depth", field, ier);
  EXPECT_EQ(guard(), (record_guard::State{first.sequence + 2, first.pid, 1}));
  int flag = 0;
  NELTO_CHECK_CANCEL_F(flag);
  EXPECT_EQ(guard(), (record_guard::State{first.sequence + 3, first.pid, 2}));
  // A field added to it later opens it again; a flush inside a record keeps it open.
  CG_NELTO_WRITE_SOL_REAL_F("VelocityX", field, ier);
  EXPECT_EQ(guard(), (record_guard::State{first.sequence + 4, first.pid, 1}));
  CG_NELTO_FLUSH_F(path, fn, ier);
  EXPECT_EQ(ier, 0);
  EXPECT_TRUE(guard().writing());
  NELTO_WRITE_SOL_END_F(path, ier);
  const record_guard::State ended = guard();
  EXPECT_EQ(ended, (record_guard::State{first.sequence + 5, first.pid, 2}));
  cg_close(fn);

  // A second run binds the file without saying anything new of it (the guard as the first
  // run left it), and removes the results under the guard with its first record, counting on
  // from there.
  ASSERT_EQ(cg_open(path.c_str(), CG_MODE_MODIFY, &fn), CG_OK);
  CG_NELTO_INIT_F(fn, ier);
  ASSERT_EQ(ier, 0);
  EXPECT_EQ(guard(), ended);
  CG_NELTO_WRITE_SOL_TIME_F(9.0, ier);
  ASSERT_EQ(ier, 0);
  const record_guard::State again = guard();
  EXPECT_TRUE(again.writing());
  EXPECT_GT(again.sequence, ended.sequence);
  EXPECT_EQ(again.complete, 0);
  CG_NELTO_WRITE_SOL_REAL_F("Depth", field, ier);
  NELTO_WRITE_SOL_END_F(path, ier);
  EXPECT_EQ(guard(), (record_guard::State{again.sequence + 1, first.pid, 1}));
  cg_close(fn);
  EXPECT_EQ(ProjectRecords(project).count(), 1);
}

// nelto show in a loop against a writer that adds a record every few milliseconds: the count
// never goes down, and the record shown is always whole. On a loaded machine a show may not
// find a quiet moment within its bounded time: it then says so and prints nothing, which is
// no half record; any other failure, or anything printed that is not whole, fails the test.
// The writer rests now and then, so that at least one show reads the file whole: a guard
// that let no read through would fail. The time limits are only there to end a hung process,
// far above what either needs.
TEST(GuardedReads, ShowDuringARunNeverSeesAHalfRecord) {
  ScratchFolder folder;
  const fs::path project = make_project(grid_case(30, 20), folder / "case.cgn");
  ProcessOptions options = limit(600);
  options.environment["RECORD_WRITER_REST"] = "20:1000";
  RunningProcess writer({RECORD_WRITER, project.string(), "120", "10"}, options);
  long last = 0;
  int reads = 0;
  int out_of_time = 0;
  while (writer.running()) {
    const ProcessResult r = run_process({NELTO_EXE, "show", project.string()}, limit(300));
    if (r.exit_code != 0 && r.out.empty() &&
        r.err.find("could not be read whole within") != std::string::npos) {
      ++out_of_time;
      continue;
    }
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Shown s = parse_show(r.out);
    EXPECT_GE(s.records, last) << r.out;
    expect_whole(s, r.out);
    last = s.records;
    ++reads;
  }
  const ProcessResult w = writer.finish();
  ASSERT_EQ(w.exit_code, 0) << w.err;
  std::cout << "shows during the run: " << reads << " whole, " << out_of_time
            << " out of time\n";
  EXPECT_GT(reads, 0);
  expect_records_whole(project, 120);
  // A writer that ended with every record whole takes its guard away.
  EXPECT_FALSE(fs::exists(project.string() + ".records"));
}

// A guard file that holds text no writer leaves (not a guard line, nor one caught half-way)
// would never read as one: show says so at once instead of trying for its whole time, and
// leaves the file as it is.
TEST(GuardedReads, AGuardOfOtherTextIsSaidAtOnce) {
  ScratchFolder folder;
  const fs::path project = make_project(grid_case(4, 3), folder / "case.cgn");
  for (const std::string& text :
       {std::string("not a guard\n"), std::string(record_guard::line_length, 'x')}) {
    write_file(project.string() + ".records", text);
    const ProcessResult r = run_process({NELTO_EXE, "show", project.string()}, limit(60));
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find("\"" + project.string() + ".records\" holds text that is not a guard "
                         "line"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("within"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(project.string() + ".records"), text);
  }
}

// Records back to back, with no pause: a reader gets its window all the same, because the
// writer waits for the project lock a reader holds before it starts a record. Every show
// reads the file where it lies, whole, on a loaded machine as well.
TEST(GuardedReads, ShowReadsARunThatWritesRecordsBackToBack) {
  ScratchFolder folder;
  const fs::path project = make_project(grid_case(60, 40), folder / "case.cgn");
  RunningProcess writer({RECORD_WRITER, project.string(), "400", "0"}, limit(120));
  ASSERT_TRUE(wait_for_file(project.string() + ".records", 60));
  for (int k = 0; k < 3 && writer.running(); ++k) {
    const ProcessResult r = run_process({NELTO_EXE, "show", project.string()}, limit(30));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    expect_whole(parse_show(r.out), r.out);
  }
  const ProcessResult w = writer.finish();
  ASSERT_EQ(w.exit_code, 0) << w.err;
  expect_records_whole(project, 400);
}

// The writer's wait for a reader is bounded: a lock held for longer than that (10 s) holds the
// record back that long, the console says why, and the record is then written.
TEST(GuardedReads, TheWriterWaitsForAReaderForABoundedTime) {
  ScratchFolder folder;
  const fs::path project = make_project(grid_case(12, 10), folder / "case.cgn");
  testing_support::HeldLock lock(project);
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult w = run_process({RECORD_WRITER, project.string(), "1", "0"}, limit(60));
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(w.exit_code, 0) << w.err;
  EXPECT_GE(waited, std::chrono::seconds(10));
  EXPECT_NE(w.out.find(" Waiting for the reader that holds " + project.string() +
                       ".lock (process " + std::to_string(::getpid()) + " ("),
            std::string::npos)
      << w.out;
  expect_records_whole(project, 1);
}

// Killed (kill -9) inside record 4: while it hangs there alive, show prints nothing and
// gives up with a message; once it is gone, show and --copy give the three whole records.
TEST(GuardedReads, AWriterKilledInsideARecordLeavesItsCompleteRecords) {
  ScratchFolder folder;
  const fs::path project = make_project(grid_case(12, 10), folder / "case.cgn");
  RunningProcess writer({RECORD_WRITER, project.string(), "6", "0", "4"}, limit(60));
  ASSERT_TRUE(wait_for_file(project.string() + ".hanging", 30));

  const ProcessResult waiting = run_process({NELTO_EXE, "show", project.string()}, limit(30));
  EXPECT_NE(waiting.exit_code, 0);
  EXPECT_EQ(waiting.out, "");
  EXPECT_NE(waiting.err.find("could not be read whole"), std::string::npos) << waiting.err;
  EXPECT_NE(waiting.err.find(std::to_string(writer.pid())), std::string::npos) << waiting.err;
  EXPECT_FALSE(fs::exists(project.string() + ".lock"));

  ::kill(writer.pid(), SIGKILL);
  EXPECT_EQ(writer.finish().signal, SIGKILL);
  const ProcessResult r = run_process({NELTO_EXE, "show", project.string()}, limit(30));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Shown s = parse_show(r.out);
  EXPECT_EQ(s.records, 3) << r.out;
  expect_whole(s, r.out);
  EXPECT_NE(
      run_process({NELTO_EXE, "show", project.string(), "--record", "4"}, limit(30)).exit_code, 0);

  const fs::path copy = folder / "copy.cgn";
  const ProcessResult c =
      run_process({NELTO_EXE, "show", project.string(), "--copy", copy.string()}, limit(30));
  ASSERT_EQ(c.exit_code, 0) << c.err;
  EXPECT_NE(c.out.find("(3 records)"), std::string::npos) << c.out;
  expect_records_whole(copy, 3);
}

// A copy taken during a run opens with the CGNS library, and its records are what nelto
// show reports for it.
TEST(GuardedReads, CopyDuringARunMatchesWhatShowReportsForIt) {
  ScratchFolder folder;
  const fs::path project = make_project(grid_case(30, 20), folder / "case.cgn");
  RunningProcess writer({RECORD_WRITER, project.string(), "80", "10"}, limit(60));
  const fs::path copy = folder / "copy.cgn";
  int copies = 0;
  while (writer.running() && copies < 5) {
    const ProcessResult c =
        run_process({NELTO_EXE, "show", project.string(), "--copy", copy.string()}, limit(30));
    ASSERT_EQ(c.exit_code, 0) << c.err;
    ++copies;
    const ProcessResult r = run_process({NELTO_EXE, "show", copy.string()}, limit(30));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Shown s = parse_show(r.out);
    expect_whole(s, r.out);
    expect_records_whole(copy, static_cast<int>(s.records));
    std::string count_line("(");
    count_line += std::to_string(s.records);
    count_line += " record";
    EXPECT_NE(c.out.find(count_line), std::string::npos) << c.out;
  }
  EXPECT_GT(copies, 0);
  EXPECT_EQ(writer.finish().exit_code, 0);
  // No temporary file is left beside the copy.
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"case.cgn", "copy.cgn"}));
}

void expect_full_disk_stop(const ProcessResult& w, const fs::path& project, long& kept) {
  EXPECT_EQ(w.exit_code, 3) << w.err;  // the writer's own error stop, no crash
  EXPECT_EQ(w.signal, 0) << w.err;
  EXPECT_NE(w.err.find("no room for record"), std::string::npos) << w.err;
  EXPECT_NE(w.err.find(project.string()), std::string::npos) << w.err;
  EXPECT_NE(w.err.find("MB needed"), std::string::npos) << w.err;
  const auto at = w.err.find("whose ");
  ASSERT_NE(at, std::string::npos) << w.err;
  kept = std::stol(w.err.substr(at + 6));
}

// A limit the host library is given in place of a small disk, and the process's own
// file-size limit (past which a write fails as on a full disk).
TEST(FullDisk, NoRoomStopsTheWriterAndKeepsEveryCompleteRecord) {
  for (const char* limit_name : {"NELTO_SPACE_LIMIT", "RECORD_WRITER_FSIZE"}) {
    SCOPED_TRACE(limit_name);
    ScratchFolder folder;
    const fs::path project = make_project(grid_case(50, 40), folder / "case.cgn");
    ProcessOptions options = limit(120);
    options.environment[limit_name] = std::to_string(fs::file_size(project) + 2 * 1024 * 1024);
    const ProcessResult w = run_process({RECORD_WRITER, project.string(), "1000", "0"}, options);
    long kept = -1;
    expect_full_disk_stop(w, project, kept);
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 1000);
    expect_records_whole(project, static_cast<int>(kept));
    const ProcessResult r = run_process({NELTO_EXE, "show", project.string()}, limit(30));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(parse_show(r.out).records, kept);
  }
}

// Runs `body` in a child process that sees a tmpfs of `size` mounted on the new folder `disk`,
// in a mount namespace of its own (the test's process never sees it), and reports what the
// body said and its failures; the test is skipped where no tmpfs can be mounted.
void on_a_small_disk(const fs::path& disk, const std::string& size,
                     const std::function<std::string()>& body) {
  fs::create_directory(disk);
  const std::string options = std::string("size=").append(size);
  const fs::path report = disk.parent_path() / (disk.filename().string() + "_report.txt");
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("hydro_test", disk.c_str(), "tmpfs", 0, options.c_str()) != 0)
      ::_exit(77);
    int status = 0;
    std::string text;
    try {
      text = body();
      status = ::testing::Test::HasFailure() ? 1 : 0;
    } catch (const std::exception& e) {
      text = e.what();
      status = 2;
    }
    std::ofstream(report) << text;
    ::_exit(status);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << read_file(report);
}

// A real file system that fills up.
TEST(FullDisk, ASmallFileSystemStopsTheWriterAndKeepsEveryCompleteRecord) {
  ScratchFolder folder;
  const fs::path made = make_project(grid_case(50, 40), folder / "made.cgn");
  const fs::path disk = folder / "disk";
  on_a_small_disk(disk, "3m", [&] {
    const fs::path project = disk / "case.cgn";
    fs::copy_file(made, project);
    const ProcessResult w =
        run_process({RECORD_WRITER, project.string(), "1000", "0"}, limit(120));
    long kept = -1;
    expect_full_disk_stop(w, project, kept);
    expect_records_whole(project, static_cast<int>(kept));
    return "kept " + std::to_string(kept) + "\n" + w.err;
  });
}

// Runs the writer again on a copy of `made` on `disk`, where another file takes all the room
// but `room_kb`: the run either keeps the earlier run's `earlier` records (it says so) or
// writes at least one record of its own. What it said, for the report.
std::string run_again_with_room(const fs::path& made, const fs::path& disk, long room_kb,
                                int earlier, const ProcessOptions& options) {
  SCOPED_TRACE(room_kb);
  for (const auto& entry : fs::directory_iterator(disk)) fs::remove(entry.path());
  const fs::path project = disk / "case.cgn";
  fs::copy_file(made, project);
  struct statvfs space {};
  EXPECT_EQ(::statvfs(disk.c_str(), &space), 0);
  const long free_bytes = static_cast<long>(space.f_bavail * space.f_frsize);
  const int filler = ::open((disk / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
  EXPECT_EQ(::posix_fallocate(filler, 0, free_bytes - room_kb * 1024), 0);
  ::close(filler);
  const ProcessResult w = run_process({RECORD_WRITER, project.string(), "1000", "0"}, options);
  EXPECT_EQ(w.signal, 0) << w.err;
  const bool kept_earlier =
      w.err.find("which keeps the records of the run before") != std::string::npos;
  const long records = ProjectRecords(project).count();
  if (kept_earlier) {
    expect_records_whole(project, earlier);
  } else {
    EXPECT_GE(records, 1) << w.err;
    expect_records_whole(project, static_cast<int>(records));
  }
  const ProcessResult r = run_process({NELTO_EXE, "show", project.string()}, limit(30));
  EXPECT_EQ(parse_show(r.out).records, records) << r.out << r.err;
  // A run stopped for room leaves no guard: every record it kept is whole.
  EXPECT_FALSE(fs::exists(project.string() + ".records")) << w.err;
  return std::to_string(room_kb) + " KB: " + w.err;
}

// A run again on a disk that has about the room of one record left, as a run that filled it
// leaves it: the run either keeps the earlier run's records (it says so) or writes at least
// one record of its own; never does the copy taken before the run, nor the removal of the
// earlier records, leave a file with neither. The room left ranges from just that of a record
// to that of a record, the copy and the margin again.
TEST(FullDisk, ARunAgainOnAFullDiskKeepsTheEarlierRecords) {
  ScratchFolder folder;
  const fs::path made = make_project(grid_case(50, 40), folder / "made.cgn");
  const ProcessResult earlier = run_process({RECORD_WRITER, made.string(), "3", "0"}, limit(60));
  ASSERT_EQ(earlier.exit_code, 0) << earlier.err;
  const fs::path disk = folder / "disk";
  on_a_small_disk(disk, "8m", [&] {
    std::string said;
    for (const long room_kb : {1100L, 1300L, 1600L, 2000L})
      said += run_again_with_room(made, disk, room_kb, 3, limit(120));
    return said;
  });
}

// The same for a writer whose first change is its 3-D grid (les3d): the grid of 20 000 nodes
// (0.5 MB), the copy of the 2 MB project and record 1 (three fields, 0.5 MB, each with the
// margin) must all fit before the earlier records go. The room left ranges from less than the
// grid and the copy need to more than all three need.
TEST(FullDisk, ARunAgainWithAThreeDimensionalGridKeepsTheEarlierRecords) {
  ScratchFolder folder;
  const fs::path made = make_project(grid_case(50, 40), folder / "made.cgn");
  ProcessOptions options = limit(120);
  options.environment["RECORD_WRITER_LAYERS"] = "10";
  const ProcessResult earlier = run_process({RECORD_WRITER, made.string(), "3", "0"}, options);
  ASSERT_EQ(earlier.exit_code, 0) << earlier.err;
  const fs::path disk = folder / "disk";
  on_a_small_disk(disk, "16m", [&] {
    std::string said;
    for (const long room_kb : {3000L, 3600L, 4000L, 4400L, 4800L, 5200L, 6000L})
      said += run_again_with_room(made, disk, room_kb, 3, options);
    return said;
  });
}

// Stop, then run again: the request of the first run does not cancel the second, which goes
// to its end with all its records.
TEST(StopRequest, AStoppedRunDoesNotCancelTheNextOne) {
  ScratchFolder folder;
  const fs::path project = make_project(
      "[conditions]\nInputManner = 0\n"
      "Longitude = 142.05\nLatitude = 38.12\nLength = 12.0\nWidth = 8.0\n"
      "Slip = 3.0\nStrike = 0.0\nDip = 20.0\nRake = 90.0\nDepth = 1.0\n"
      "Longitude2 = 0.0\nLatitude2 = 0.0\nLength2 = 0.0\nWidth2 = 0.0\n"
      "Slip2 = 0.0\nStrike2 = 0.0\nDip2 = 0.0\nRake2 = 0.0\nDepth2 = 0.0\n"
      "Dlayer = 2\nDamp = 0\nMaxstp = 40\nInterval = 10\n"
      "[grid]\ntype = \"structured\"\nni = 14\nnj = 12\n"
      "x = { start = 142.0, step = 0.016666666666666666 }\n"
      "y = { start = 38.0, step = 0.016666666666666666 }\n"
      "[node_attributes]\nElevation = -4000.0\n",
      folder / "case.cgn");
  // The project lock holds korva before its second record, so the stop comes mid-run.
  std::optional<testing_support::HeldLock> lock(std::in_place, project);
  RunningProcess first({NELTO_EXE, "run", KORVA_EXE, project.string()}, limit(120));
  ASSERT_TRUE(wait_for_file(project.string() + ".records", 60));
  const ProcessResult stop = run_process({NELTO_EXE, "stop", project.string()}, limit(30));
  ASSERT_EQ(stop.exit_code, 0) << stop.err;
  EXPECT_NE(stop.out.find("asked the solver to stop"), std::string::npos) << stop.out;
  lock.reset();
  const ProcessResult stopped = first.finish();
  ASSERT_EQ(stopped.exit_code, 0) << stopped.out << stopped.err;
  EXPECT_NE(stopped.out.find("Solver is stopped"), std::string::npos) << stopped.out;
  EXPECT_FALSE(fs::exists(project.string() + ".cancel"));
  EXPECT_LT(ProjectRecords(project).count(), 5);

  const ProcessResult second =
      run_process({NELTO_EXE, "run", KORVA_EXE, project.string()}, limit(120));
  ASSERT_EQ(second.exit_code, 0) << second.out << second.err;
  EXPECT_EQ(second.out.find("Solver is stopped"), std::string::npos) << second.out;
  EXPECT_EQ(ProjectRecords(project).count(), 5);  // time 0 and every 10 of 40 steps
}

}  // namespace
