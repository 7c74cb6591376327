// No kill loses a project, and no damaged file ends a program by a signal: the states a
// kill -9 inside a flush or inside the set-up leaves, built byte for byte, are mended by the
// next opener (the case and the records completed before the kill kept); damaged files are
// refused by every program with its message; --copy keeps the case when no record is whole
// and never takes the place of a side file of the project.
#include <gtest/gtest.h>

#include <cgnslib.h>
#include <hdf5.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"
#include "host_process.h"
#include "process.h"
#include "project_check.h"
#include "project_mend.h"
#include "record_guard.h"
#include "scratch.h"

// The HDF5 library's own checksum of its metadata blocks (the one it checks a version 2
// superblock against): the oracle for a superblock changed by a test.
extern "C" std::uint32_t H5_checksum_metadata(const void* data, std::size_t len,
                                              std::uint32_t initval);

namespace host_test {
namespace {

namespace fs = std::filesystem;


bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// "the file" "PATH" as the messages name it, in double quotes.
std::string quoted(const fs::path& file) {
  std::string text(1, '"');
  text += file.string();
  text += '"';
  return text;
}

// A version 2 superblock (what the project files hold): the end of file at byte 28, the
// checksum of the 44 bytes before it at byte 44.
constexpr std::size_t end_at = 28;
constexpr std::size_t checksum_at = 44;

std::uint64_t recorded_end(const fs::path& file) {
  const std::string bytes = read_file(file);
  std::uint64_t end = 0;
  std::memcpy(&end, bytes.data() + end_at, sizeof end);
  return end;
}

// Writes `end` as the superblock's end of file, with the checksum the library expects.
void record_end(const fs::path& file, std::uint64_t end) {
  std::string bytes = read_file(file);
  ASSERT_GT(bytes.size(), checksum_at + 4);
  ASSERT_EQ(bytes[8], 2) << "not a version 2 superblock";
  std::memcpy(bytes.data() + end_at, &end, sizeof end);
  const std::uint32_t sum = H5_checksum_metadata(bytes.data(), checksum_at, 0);
  std::memcpy(bytes.data() + checksum_at, &sum, sizeof sum);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

ino_t stat_inode(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

testing_support::ProcessResult killed_at(const std::vector<std::string>& argv,
                                         const std::string& point) {
  testing_support::ProcessOptions options;
  options.time_limit = std::chrono::seconds(90);
  options.environment["NELTO_STOP_AT"] = point;
  return testing_support::run_process(argv, options);
}

// A kill between the superblock's write and the file's growth at a flush leaves the file
// shorter than the end its superblock records, which the HDF5 library refuses whole: show
// and --copy read it grown on a copy (the project untouched), the next run grows it and
// goes on, and a run that ends whole leaves no copy of the project behind.
TEST(KillInsideAFlush, FileShortOfItsRecordedEndIsGrownToIt) {
  TempDir dir;
  dir.write("case.toml", record_writer_case);
  ASSERT_EQ(run({nelto(), "make", "case.toml"}, dir.path()).status, 0);
  const fs::path project = dir / "case.cgn";
  ASSERT_EQ(killed_at({RECORD_WRITER, project.string(), "5", "0"}, "3:6").signal, SIGKILL);
  const auto size = fs::file_size(project);
  ASSERT_EQ(recorded_end(project), size);
  record_end(project, size + 1536);

  const Result shown = run({nelto(), "show", project.string()}, dir.path());
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(records_shown(shown), 2) << shown.out;
  const Result copied =
      run({nelto(), "show", project.string(), "--copy", (dir / "copy.cgn").string()}, dir.path());
  ASSERT_EQ(copied.status, 0) << copied.err;
  EXPECT_TRUE(contains(copied.out, "(2 records)")) << copied.out;
  EXPECT_EQ(fs::file_size(project), size);
  EXPECT_TRUE(fixture::cgnscheck_errors((dir / "copy.cgn").string()).empty());

  const Result next = run({RECORD_WRITER, project.string(), "4", "0"}, dir.path());
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_TRUE(contains(next.err, "ended 1536 bytes short of its recorded end")) << next.err;
  EXPECT_EQ(records_shown(run({nelto(), "show", project.string()}, dir.path())), 4);
  EXPECT_FALSE(fs::exists(dir / "case.cgn.backup"));
}

// A kill while the library had written some of its bookkeeping before the flush that would
// have moved the recorded end of file past it: nothing opens the file as it is. With the
// recorded end moved to the file's end it is whole again: show and --copy read it so (on a
// copy) and the next run mends it, with every complete record and no copy put back.
TEST(KillBetweenFlushes, BookkeepingPastTheRecordedEndIsMended) {
  TempDir dir;
  dir.write("case.toml", record_writer_case);
  ASSERT_EQ(run({nelto(), "make", "case.toml"}, dir.path()).status, 0);
  const fs::path project = dir / "case.cgn";
  ASSERT_EQ(killed_at({RECORD_WRITER, project.string(), "5", "0"}, "3:6").signal, SIGKILL);
  const auto size = fs::file_size(project);
  record_end(project, size / 2);

  const Result shown = run({nelto(), "show", project.string()}, dir.path());
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(records_shown(shown), 2) << shown.out;
  EXPECT_FALSE(contains(shown.err, "shown instead")) << shown.err;
  const Result copied =
      run({nelto(), "show", project.string(), "--copy", (dir / "copy.cgn").string()}, dir.path());
  ASSERT_EQ(copied.status, 0) << copied.err;
  EXPECT_TRUE(contains(copied.out, "(2 records)")) << copied.out;
  EXPECT_EQ(recorded_end(project), size / 2);

  const Result next = run({RECORD_WRITER, project.string(), "4", "0"}, dir.path());
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_TRUE(contains(next.err, "that end is moved to the file's end")) << next.err;
  EXPECT_FALSE(contains(next.err, "put back")) << next.err;
  EXPECT_EQ(records_shown(run({nelto(), "show", project.string()}, dir.path())), 4);
}

// The checksum written with a moved end is the one the HDF5 library computes.
TEST(KillBetweenFlushes, SuperblockChecksumIsTheLibrarys) {
  std::string bytes;
  for (int k = 0; k < 64; ++k) bytes += static_cast<char>(k * 37 + 11);
  for (std::size_t length = 0; length <= bytes.size(); ++length)
    EXPECT_EQ(project_mend::metadata_checksum(reinterpret_cast<const unsigned char*>(bytes.data()),
                                              length),
              H5_checksum_metadata(bytes.data(), length, 0))
        << length;
}

// les3d killed inside its set-up (its 3-D grid is written, its first record begun) with a
// group that existed torn: nothing opens the file.
// show and --copy give the case from the copy the run took before its first change, and
// the next run puts that copy back and runs.
TEST(KillInsideTheSetUp, PutsBackTheCopyTakenBeforeTheRun) {
  TempDir dir;
  const fs::path project = dir / "dunes.cgn";
  const Result made = run(
      {nelto(), "make", std::string(EXAMPLES_DIR) + "/les3d_dunes.toml", "-o", project.string()},
      dir.path());
  ASSERT_EQ(made.status, 0) << made.err;
  const auto made_size = fs::file_size(project);
  ASSERT_EQ(killed_at({LES3D_EXE, project.string()}, "1:1").signal, SIGKILL);
  ASSERT_TRUE(fs::exists(dir / "dunes.cgn.backup"));
  EXPECT_EQ(fs::file_size(dir / "dunes.cgn.backup"), made_size);
  // The root group torn: its object header (at byte 48, after the superblock) no longer
  // reads.
  std::string bytes = read_file(project);
  ASSERT_EQ(bytes.substr(48, 4), "OHDR");
  bytes[51] = 'X';
  std::ofstream(project, std::ios::binary | std::ios::trunc) << bytes;

  const Result shown = run({nelto(), "show", project.string()}, dir.path());
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_TRUE(contains(shown.err, "is damaged")) << shown.err;
  EXPECT_TRUE(contains(shown.err, "shown instead: " + project.string() + ".backup")) << shown.err;
  EXPECT_EQ(records_shown(shown), 0) << shown.out;
  EXPECT_TRUE(contains(shown.out, "Conditions:")) << shown.out;
  const Result copied =
      run({nelto(), "show", project.string(), "--copy", (dir / "copy.cgn").string()}, dir.path());
  ASSERT_EQ(copied.status, 0) << copied.err;

  const testing_support::ProcessResult next = killed_at({LES3D_EXE, project.string()}, "1:5");
  EXPECT_EQ(next.signal, SIGKILL) << next.err;
  EXPECT_TRUE(contains(next.err, "the copy taken before that run is put back")) << next.err;
  const Result after = run({nelto(), "show", project.string()}, dir.path());
  ASSERT_EQ(after.status, 0) << after.err;
  EXPECT_TRUE(contains(after.out, "3-D grid: structured")) << after.out;
  EXPECT_EQ(records_shown(after), 0) << after.out;
}

// A writer killed inside its first record leaves no complete record: --copy holds the case
// and no record, as show says, and the CGNS checker finds nothing wrong with it.
TEST(CopyAfterAKill, WithNoCompleteRecordHoldsTheCase) {
  TempDir dir;
  dir.write("case.toml", record_writer_case);
  ASSERT_EQ(run({nelto(), "make", "case.toml"}, dir.path()).status, 0);
  const fs::path project = dir / "case.cgn";
  ASSERT_EQ(killed_at({RECORD_WRITER, project.string(), "3", "0"}, "1:6").signal, SIGKILL);
  EXPECT_EQ(records_shown(run({nelto(), "show", project.string()}, dir.path())), 0);
  const fs::path copy = dir / "copy.cgn";
  const Result copied =
      run({nelto(), "show", project.string(), "--copy", copy.string()}, dir.path());
  ASSERT_EQ(copied.status, 0) << copied.err;
  EXPECT_TRUE(contains(copied.out, "(0 records)")) << copied.out;
  const Result of_copy = run({nelto(), "show", copy.string()}, dir.path());
  ASSERT_EQ(of_copy.status, 0) << of_copy.err;
  EXPECT_EQ(records_shown(of_copy), 0);
  EXPECT_TRUE(contains(of_copy.out, "Elevation")) << of_copy.out;
  EXPECT_TRUE(fixture::cgnscheck_errors(copy.string()).empty());
}

// --copy never takes the place of a side file of the project (the guard would be lost with
// the count of the complete records), nor takes an empty name for no name.
TEST(CopyOntoASideFile, IsRefused) {
  TempDir dir;
  dir.write("case.toml", record_writer_case);
  ASSERT_EQ(run({nelto(), "make", "case.toml"}, dir.path()).status, 0);
  const fs::path project = dir / "case.cgn";
  ASSERT_EQ(killed_at({RECORD_WRITER, project.string(), "3", "0"}, "2:6").signal, SIGKILL);
  const std::string guard = read_file(dir / "case.cgn.records");
  ASSERT_FALSE(guard.empty());
  for (const std::string& target :
       {(dir / "case.cgn.records").string(), std::string("case.cgn.records"),
        (dir / "case.cgn.writer").string(), (dir / "case.cgn.lock").string(),
        (dir / "case.cgn.cancel").string(), (dir / "case.cgn.backup").string(),
        (dir / "." / "case.cgn.records").string(), std::string()}) {
    SCOPED_TRACE(target);
    const Result r = run({nelto(), "show", "case.cgn", "--copy", target}, dir.path());
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_LT(r.status, 128);
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  EXPECT_EQ(read_file(dir / "case.cgn.records"), guard);
  EXPECT_FALSE(fs::exists(dir / "case.cgn.lock"));
  EXPECT_FALSE(fs::exists(dir / "case.cgn.cancel"));
}

// --- Damaged files end no program by a signal. ---

// Byte-damaged results of the flow2d basin and les3d dunes examples whose dense link table
// the HDF5 library decodes into entries it never sets and then frees: whether that crashes
// depends on what the heap held, so the look in a child must see it as the program would.
struct DamagedFile {
  const char* file;
  const char* solver;
};

const std::vector<DamagedFile> damaged_files = {
    {"flow2d_dense_links_damaged.cgn", FLOW2D_EXE},
    {"les3d_dense_links_damaged.cgn", LES3D_EXE},
};

class DamagedLinkTables : public ::testing::TestWithParam<DamagedFile> {};

TEST_P(DamagedLinkTables, AreRefusedWithAMessageByEveryProgram) {
  TempDir dir;
  const fs::path project = dir / "p.cgn";
  fs::copy_file(fs::path(DATA_DIR) / GetParam().file, project);
  fs::permissions(project, fs::perms::owner_read | fs::perms::owner_write);
  const std::vector<std::vector<std::string>> programs = {
      {GetParam().solver, project.string()},
      {KORVA_EXE, project.string()},
      {nelto(), "show", project.string()},
      {nelto(), "show", project.string(), "--copy", (dir / "copy.cgn").string()},
  };
  for (const auto& argv : programs) {
    SCOPED_TRACE(argv[0] + " " + argv[1]);
    const Result r = run(argv, dir.path());
    EXPECT_FALSE(r.timed_out);
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_LT(r.status, 128) << "ended by a signal\n" << r.err;
    EXPECT_TRUE(contains(r.err, quoted(project) + " is damaged")) << r.err;
  }
  EXPECT_FALSE(fs::exists(dir / "copy.cgn"));
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedLinkTables, ::testing::ValuesIn(damaged_files),
                         [](const ::testing::TestParamInfo<DamagedFile>& info) {
                           return std::string(info.param.file).substr(0, 5);
                         });

// --- nelto make on a full disk. ---

// A project file that cannot be written whole (the process's file-size limit stands in for
// a full disk: nelto ignores SIGXFSZ, so a write past it fails as on a full disk) ends nelto
// make with its message and a plain error status, not a signal nor a crash in the HDF5
// library's clean-up at exit; no temporary file is left (at 0 blocks the library cannot even
// write the new file's first block), and an existing project file of that name stays as it
// was.
TEST(MakeOnAFullDisk, EndsWithItsMessage) {
  TempDir dir;
  dir.write("case.toml", std::string(record_writer_case) + "[cell_attributes]\nManning = 0.03\n");
  dir.write("p.cgn", "an earlier project");
  for (const char* limit : {"0", "2", "6", "10"}) {  // blocks of 1024 bytes
    SCOPED_TRACE(limit);
    // Its messages go through a pipe, which the limit does not bound.
    const Result r = run({"/bin/bash", "-c",
                          std::string("set -o pipefail; (ulimit -f ") + limit + "; exec " +
                              nelto() + " make case.toml -o p.cgn) 2>&1 | cat"},
                         dir.path());
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "nelto: error: cannot ")) << r.out;
    EXPECT_TRUE(contains(r.out, "File too large")) << r.out;
    EXPECT_FALSE(contains(r.out, "HDF5")) << r.out;
    EXPECT_FALSE(contains(r.out, "Sanitizer")) << r.out;
    EXPECT_TRUE(read_file(dir / "p.cgn") == "an earlier project");
    for (const auto& entry : fs::directory_iterator(dir.path()))
      EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
  }
}

// --- A torn record stays torn. ---

// The fields shown for the record `show` ends with, by name.
bool shows_field(const Result& shown, const std::string& name) {
  const std::size_t fields = shown.out.find("Fields of record");
  return fields != std::string::npos && shown.out.find("  " + name, fields) != std::string::npos;
}

// A kill inside record 3 (its time, solution pointer and step count flushed, one field of
// three written: every count of the file agrees) leaves the guard odd with 2 complete
// records, the only mark of the torn one. The next run, killed as soon as it has written its
// own guard line (before its copy of the file and its first change), has settled the file to
// those 2 first: show, --copy and the run after see 2 whole records, never a third without
// its fields.
TEST(TornRecord, StaysTornAfterTheNextRunIsKilledBeforeItsFirstChange) {
  TempDir dir;
  dir.write("case.toml", record_writer_case);
  ASSERT_EQ(run({nelto(), "make", "case.toml"}, dir.path()).status, 0);
  const fs::path project = dir / "case.cgn";
  ASSERT_EQ(killed_at({RECORD_WRITER, project.string(), "5", "0"}, "3:6").signal, SIGKILL);
  const std::string torn_guard = read_file(dir / "case.cgn.records");
  ASSERT_EQ(torn_guard.substr(32, 10), "0000000002") << torn_guard;
  const testing_support::ProcessResult early =
      killed_at({RECORD_WRITER, project.string(), "5", "0"}, "0:1");
  ASSERT_EQ(early.signal, SIGKILL) << early.err;
  EXPECT_TRUE(contains(early.err, "its 2 complete records are kept")) << early.err;
  EXPECT_NE(read_file(dir / "case.cgn.records"), torn_guard);  // the next run's own line

  const Result shown = run({nelto(), "show", project.string()}, dir.path());
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(records_shown(shown), 2) << shown.out;
  for (const char* field : {"Depth", "VelocityX", "VelocityY"})
    EXPECT_TRUE(shows_field(shown, field)) << field << "\n" << shown.out;
  const Result copied =
      run({nelto(), "show", project.string(), "--copy", (dir / "copy.cgn").string()}, dir.path());
  ASSERT_EQ(copied.status, 0) << copied.err;
  EXPECT_TRUE(contains(copied.out, "(2 records)")) << copied.out;
  EXPECT_TRUE(fixture::cgnscheck_errors((dir / "copy.cgn").string()).empty());
  // The torn record's solution went with the settling: no node of it is left in the copy.
  int fn = 0;
  ASSERT_EQ(cg_open((dir / "copy.cgn").c_str(), CG_MODE_READ, &fn), CG_OK);
  int solutions = 0;
  EXPECT_EQ(cg_nsols(fn, 1, 1, &solutions), CG_OK);
  cg_close(fn);
  EXPECT_EQ(solutions, 2);
  const Result next = run({RECORD_WRITER, project.string(), "4", "0"}, dir.path());
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(records_shown(run({nelto(), "show", project.string()}, dir.path())), 4);
}

// The next run cuts the torn record away on a trial copy, which then takes the file's place:
// killed between the cut and that rename (where a cut made in place, killed half-way, left a
// file nothing opens and no copy of it), it leaves the file as it was and the trial copy
// beside it. show still reads the 2 whole records, and the run after removes that trial copy,
// settles the file itself and writes its own records.
TEST(TornRecord, SurvivesAKillBetweenTheCutAndItsRename) {
  TempDir dir;
  dir.write("case.toml", record_writer_case);
  ASSERT_EQ(run({nelto(), "make", "case.toml"}, dir.path()).status, 0);
  const fs::path project = dir / "case.cgn";
  ASSERT_EQ(killed_at({RECORD_WRITER, project.string(), "5", "0"}, "3:6").signal, SIGKILL);
  const std::string torn = read_file(project);
  const testing_support::ProcessResult cut =
      killed_at({RECORD_WRITER, project.string(), "5", "0"}, "0:2");
  ASSERT_EQ(cut.signal, SIGKILL) << cut.err;
  EXPECT_EQ(read_file(project), torn);
  EXPECT_TRUE(fs::exists(dir / "case.cgn.mending"));
  EXPECT_FALSE(fs::exists(dir / "case.cgn.backup"));

  const Result shown = run({nelto(), "show", project.string()}, dir.path());
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(records_shown(shown), 2) << shown.out;
  const Result next = run({RECORD_WRITER, project.string(), "4", "0"}, dir.path());
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_TRUE(contains(next.err, "its 2 complete records are kept")) << next.err;
  EXPECT_EQ(records_shown(run({nelto(), "show", project.string()}, dir.path())), 4);
  for (const char* left : {"case.cgn.mending", "case.cgn.backup", "case.cgn.records"})
    EXPECT_FALSE(fs::exists(dir / left)) << left;
}

// The copy a killed run left is known by the note its writer lock keeps of it (device,
// inode, size, time of change): the next run settles it as its own. A file the user writes
// over it in place (same inode, other bytes) is not the run's copy any more: the next run
// refuses the project, naming it, and neither drops nor puts back the user's file.
TEST(CopyLeftByAKill, IsTheRunsOnlyWhileItIsWhatTheRunWrote) {
  TempDir dir;
  dir.write("case.toml", record_writer_case);
  ASSERT_EQ(run({nelto(), "make", "case.toml"}, dir.path()).status, 0);
  const fs::path project = dir / "case.cgn";
  const fs::path copy = dir / "case.cgn.backup";
  ASSERT_EQ(run({RECORD_WRITER, project.string(), "2", "0"}, dir.path()).status, 0);
  ASSERT_EQ(killed_at({RECORD_WRITER, project.string(), "5", "0"}, "1:1").signal, SIGKILL);
  ASSERT_TRUE(fs::exists(copy));
  const ino_t inode = stat_inode(copy);
  {
    std::ofstream over(copy, std::ios::binary | std::ios::trunc);  // the same inode
    over << read_file(project);
  }
  ASSERT_EQ(stat_inode(copy), inode);
  const std::string users = read_file(copy);
  const Result refused = run({RECORD_WRITER, project.string(), "3", "0"}, dir.path());
  EXPECT_NE(refused.status, 0) << refused.err;
  EXPECT_TRUE(contains(refused.err, "\"" + copy.string() + "\" bears the name of the copy"))
      << refused.err;
  EXPECT_EQ(read_file(copy), users);

  // Moved away, the project runs as after any kill.
  fs::rename(copy, dir / "mine.cgn");
  const Result next = run({RECORD_WRITER, project.string(), "3", "0"}, dir.path());
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(records_shown(run({nelto(), "show", project.string()}, dir.path())), 3);
  EXPECT_EQ(read_file(dir / "mine.cgn"), users);
}

// The copy a run takes before its first change is taken of the settled file: when it is put
// back (the file torn by a kill in that run's set-up), the torn record does not come back as
// a whole one, even once the guard that marked it is gone and a later run is killed before
// its own first change.
TEST(TornRecord, DoesNotComeBackWholeWithTheCopyPutBack) {
  TempDir dir;
  dir.write("case.toml", record_writer_case);
  ASSERT_EQ(run({nelto(), "make", "case.toml"}, dir.path()).status, 0);
  const fs::path project = dir / "case.cgn";
  ASSERT_EQ(killed_at({RECORD_WRITER, project.string(), "5", "0"}, "3:6").signal, SIGKILL);
  ASSERT_EQ(killed_at({RECORD_WRITER, project.string(), "5", "0"}, "1:1").signal, SIGKILL);
  ASSERT_TRUE(fs::exists(dir / "case.cgn.backup"));
  std::string bytes = read_file(project);
  ASSERT_EQ(bytes.substr(48, 4), "OHDR");
  bytes[51] = 'X';
  std::ofstream(project, std::ios::binary | std::ios::trunc) << bytes;

  const Result instead = run({nelto(), "show", project.string()}, dir.path());
  ASSERT_EQ(instead.status, 0) << instead.err;
  EXPECT_TRUE(contains(instead.err, "shown instead")) << instead.err;
  EXPECT_EQ(records_shown(instead), 2) << instead.out;
  const testing_support::ProcessResult early =
      killed_at({RECORD_WRITER, project.string(), "5", "0"}, "0:1");
  ASSERT_EQ(early.signal, SIGKILL) << early.err;
  EXPECT_TRUE(contains(early.err, "the copy taken before that run is put back")) << early.err;
  const Result shown = run({nelto(), "show", project.string()}, dir.path());
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(records_shown(shown), 2) << shown.out;
  EXPECT_TRUE(shows_field(shown, "VelocityY")) << shown.out;
}

// --- A node under two parents. ---

// A second hard link to a node (one HDF5 object, two parents), made with the HDF5 library as
// a tool or a torn link table leaves it: the look refuses the file, so the solver does not
// run on it (its removal of the earlier records would take the other parent's node with
// them and leave a file nothing opens) and show says so; the file is left as it was.
struct SecondParent {
  const char* name;
  const char* node;  // the node linked twice
  const char* link;  // its second name
};

const std::vector<SecondParent> second_parents = {
    {"RecordArrayUnderACondition", "/Case/Zone1/FlowSolution0002/Depth",
     "/Case/CalculationConditions/Maxstp/Loop"},
    {"ZoneTypeUnderTheTimeSeries", "/Case/Zone1/ZoneType", "/Case/BaseIterativeData/Loop"},
};

void PrintTo(const SecondParent& link, std::ostream* os) { *os << link.name; }

class NodeUnderTwoParents : public ::testing::TestWithParam<SecondParent> {};

TEST_P(NodeUnderTwoParents, IsRefusedByTheLook) {
  TempDir dir;
  dir.write("case.toml", record_writer_case);
  ASSERT_EQ(run({nelto(), "make", "case.toml"}, dir.path()).status, 0);
  const fs::path project = dir / "case.cgn";
  ASSERT_EQ(run({RECORD_WRITER, project.string(), "2", "0"}, dir.path()).status, 0);
  const hid_t file = H5Fopen(project.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
  ASSERT_GE(file, 0);
  ASSERT_GE(H5Lcreate_hard(file, GetParam().node, file, GetParam().link, H5P_DEFAULT,
                           H5P_DEFAULT),
            0);
  H5Fclose(file);
  const std::string damaged = read_file(project);
  const std::string why = "is linked under more than one parent";

  const Result shown = run({nelto(), "show", project.string()}, dir.path());
  EXPECT_EQ(shown.status, 1) << shown.out;
  EXPECT_TRUE(contains(shown.err, why)) << shown.err;
  const Result solver = run({RECORD_WRITER, project.string(), "2", "0"}, dir.path());
  EXPECT_EQ(solver.status, 2) << solver.err;
  EXPECT_TRUE(contains(solver.err, quoted(project) + " is damaged")) << solver.err;
  EXPECT_TRUE(contains(solver.err, why)) << solver.err;
  EXPECT_EQ(read_file(project), damaged);
  EXPECT_FALSE(fs::exists(dir / "case.cgn.backup"));
}

INSTANTIATE_TEST_SUITE_P(Links, NodeUnderTwoParents, ::testing::ValuesIn(second_parents),
                         [](const ::testing::TestParamInfo<SecondParent>& info) {
                           return std::string(info.param.name);
                         });

// --- The look ends with its program. ---

fs::path look_pid_file;

// An opener that never ends: the look it is part of waits until it is ended.
std::string never_ending_opener(const std::string&) {
  std::ofstream(look_pid_file) << ::getpid() << "\n";
  ::sleep(120);
  return "";
}

// A program killed while its look (a child process) reads the project: the look ends with it
// instead of holding the program's descriptors (its writer lock) until its time limit.
TEST(LookAtAProject, EndsWithTheProgramThatLooks) {
  TempDir dir;
  dir.write("case.toml", record_writer_case);
  ASSERT_EQ(run({nelto(), "make", "case.toml"}, dir.path()).status, 0);
  look_pid_file = dir / "look.pid";
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    project_check::examine((dir / "case.cgn").string(), never_ending_opener);
    ::_exit(0);
  }
  long look = 0;
  for (int wait = 0; wait < 400 && look == 0; ++wait) {
    const std::string text = read_file(look_pid_file);
    if (text.ends_with("\n")) look = std::stol(text);
    else std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(program, SIGKILL);
  int status = 0;
  ::waitpid(program, &status, 0);
  ASSERT_GT(look, 0);
  bool ended = false;
  for (int wait = 0; wait < 100 && !ended; ++wait) {
    ended = !record_guard::process_alive(look);
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(ended) << "the look " << look << " outlived its program";
  if (!ended) ::kill(static_cast<pid_t>(look), SIGKILL);
}

}  // namespace
}  // namespace host_test
