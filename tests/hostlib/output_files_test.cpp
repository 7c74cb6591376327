// The one check of output names that every program makes, and the fresh temporary files.
#include "output_files.h"

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <cerrno>
#include <fcntl.h>
#include <variant>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "project_writer.h"
#include "scratch.h"

namespace fs = std::filesystem;
using testing_support::ScratchFolder;
using testing_support::write_file;

namespace {

// Each case: the output's name in the folder (the project is "p.cgn", a real file reached also
// through "link.cgn") and the start of the reason, empty where it may be written.
struct NameCase {
  const char* output;
  const char* reason;
};

TEST(OutputFiles, RefusesTheProjectItsSideFilesLinksAndSpecialFiles) {
  ScratchFolder folder("output_names");
  write_file(folder / "p.cgn", "project");
  fs::create_symlink("p.cgn", folder / "link.cgn");
  fs::create_symlink("elsewhere.txt", folder / "dangling.txt");
  ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
  fs::create_directory(folder / "dir");
  write_file(folder / "old.txt", "an older output");
  write_file(folder / "q.cgn.writer", "4321 korva\n");
  write_file(folder / "q.cgn", "another project");
  write_file(folder / "dir" / "r", "a project without an extension");
  const NameCase cases[] = {
      {"p.cgn", "it is the project file"},
      {"link.cgn", "it is the project file"},
      {"p.cgn.records", "it is the project's record guard"},
      {"p.cgn.writer", "it is the project's writer lock"},
      {"p.cgn.lock", "it is the project's lock"},
      {"p.cgn.cancel", "it is the project's stop request"},
      {"p.cgn.backup", "it is the copy of the project"},
      {"p.cgn.backup.tmp", "it is the temporary copy"},
      {"p.cgn.mending", "it is the project's trial copy"},
      {"dir/../p.cgn.backup", "it is the copy of the project"},
      // The side files of any other project that exists, there or not.
      {"q.cgn.writer", "it is the name of a side file of the project"},
      {"q.cgn.records", "it is the name of a side file of the project"},
      {"q.cgn.mending", "it is the name of a side file of the project"},
      {"q.cgn.backup.tmp", "it is the name of a side file of the project"},
      {"dir/r.lock", "it is the name of a side file of the project"},
      {"dangling.txt", "it is a symbolic link"},
      {"pipe", "it exists and is not a regular file"},
      {"dir", "it is a folder"},
      {"old.txt", ""},
      {"new.txt", ""},
      {"p.records.cgn", ""},
      {".lock", ""},
      // A side file's form where no project of that stem exists: refused for the form
      // alone (that project's first run would take the file for its own), a folder of that
      // stem no project either.
      {"day1.backup", "its name has the form of a side file's (\".backup\""},
      {"nightly.backup.tmp", "its name has the form of a side file's (\".backup.tmp\""},
      {"dir/run.lock", "its name has the form of a side file's (\".lock\""},
      {"absent.cgn.records", "its name has the form of a side file's (\".records\""},
      {"absent.cgn.writer", "its name has the form of a side file's (\".writer\""},
      {"absent.cgn.cancel", "its name has the form of a side file's (\".cancel\""},
      {"absent.cgn.mending", "its name has the form of a side file's (\".mending\""},
      {"dir.backup", "its name has the form of a side file's (\".backup\""},
      {"dir.records", "its name has the form of a side file's (\".records\""},
  };
  for (const NameCase& c : cases) {
    const std::string reason =
        output_files::refusal((folder / c.output).string(), (folder / "p.cgn").string());
    EXPECT_EQ(reason.substr(0, std::string(c.reason).size()), c.reason) << c.output;
    if (std::string(c.reason).empty()) {
      EXPECT_EQ(reason, "") << c.output;
    }
  }
  // The side files of a project reached through a link are those of the real file.
  EXPECT_EQ(output_files::refusal((folder / "p.cgn.records").string(),
                                  (folder / "link.cgn").string()),
            "it is the project's record guard");
  EXPECT_EQ(output_files::refusal("/dev/null", ""), "it exists and is not a regular file");
  EXPECT_EQ(output_files::refusal("", ""), "it is not a file name");
  // With no project at hand, the same: another project's side file is named with its project.
  EXPECT_EQ(output_files::refusal((folder / "q.cgn.writer").string(), ""),
            "it is the name of a side file of the project \"" + (folder / "q.cgn").string() +
                "\" (the project's writer lock)");
  EXPECT_EQ(output_files::project_refusal(""), "it is not a file name");
}

TEST(OutputFiles, AFreshFileIsNeverMadeOverAFileOrThroughALink) {
  ScratchFolder folder("fresh");
  write_file(folder / "target.txt", "kept");
  fs::create_symlink("target.txt", folder / "link.tmp");
  fs::create_symlink("absent.txt", folder / "dangling.tmp");
  for (const char* name : {"target.txt", "link.tmp", "dangling.tmp"}) {
    EXPECT_EQ(output_files::create_fresh((folder / name).string()), -1) << name;
  }
  EXPECT_EQ(testing_support::read_file(folder / "target.txt"), "kept");
  EXPECT_FALSE(fs::exists(folder / "absent.txt"));
  const int fd = output_files::create_fresh((folder / "new.tmp").string());
  ASSERT_GE(fd, 0);
  ::close(fd);
  output_files::release((folder / "new.tmp").string());
  EXPECT_TRUE(fs::exists(folder / "new.tmp"));
}

TEST(OutputFiles, ATemporaryFileIsRemovedWhenTheProcessEndsBySignal) {
  ScratchFolder folder("signal");
  for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    const fs::path temporary = folder / ("out." + std::to_string(sig) + ".tmp");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int fd = output_files::create_fresh(temporary.string());
      if (fd < 0) ::_exit(2);
      ::raise(sig);
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << sig;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_FALSE(fs::exists(temporary)) << sig;
  }
}

// Runs `body` in a child process and answers its exit status (-1 when a signal ended it).
int in_child(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

extern "C" void own_handler(int) { ::_exit(7); }

// A program's own handler of a signal still runs, after the temporary files are gone.
TEST(OutputFiles, AProgramsOwnHandlerRunsAfterTheRemoval) {
  ScratchFolder folder("own_handler");
  const fs::path temporary = folder / "out.tmp";
  EXPECT_EQ(in_child([&] {
              ::signal(SIGTERM, own_handler);
              if (output_files::create_fresh(temporary.string()) < 0) return 2;
              ::raise(SIGTERM);
              return 3;
            }),
            7);
  EXPECT_FALSE(fs::exists(temporary));
}

// A child forked after the file was made (a look at a file, a reader) that ends by a signal
// leaves the parent's temporary file in place.
TEST(OutputFiles, AForkedChildLeavesTheParentsTemporaryFiles) {
  ScratchFolder folder("forked");
  const fs::path temporary = folder / "out.tmp";
  EXPECT_EQ(in_child([&] {
              if (output_files::create_fresh(temporary.string()) < 0) return 2;
              if (in_child([] {
                    ::raise(SIGTERM);
                    return 0;
                  }) != -1)
                return 3;
              return fs::exists(temporary) ? 0 : 4;
            }),
            0);
}

// The temporary files removed on a signal are held in fixed slots: one more than they hold is
// not made at all (EMFILE), never made and left untracked; a slot let go of takes a new one.
TEST(OutputFiles, ATemporaryFileBeyondTheSlotsIsNotMade) {
  ScratchFolder folder("slots");
  std::vector<fs::path> made;
  int error = 0;
  for (int k = 0; k < 1000; ++k) {
    const fs::path path = folder / ("t" + std::to_string(k) + ".tmp");
    const int fd = output_files::create_fresh(path.string());
    if (fd < 0) {
      error = errno;
      EXPECT_FALSE(fs::exists(path));
      break;
    }
    ::close(fd);
    made.push_back(path);
  }
  EXPECT_EQ(error, EMFILE);
  ASSERT_FALSE(made.empty());
  // Each one made is removed by the signal that ends a child (the parent's slots copied).
  EXPECT_EQ(in_child([] {
              ::raise(SIGTERM);
              return 0;
            }),
            -1);
  for (const fs::path& path : made) EXPECT_TRUE(fs::exists(path)) << "a child forgets them";
  output_files::release(made.back().string());
  const int fd = output_files::create_fresh((folder / "again.tmp").string());
  EXPECT_GE(fd, 0);
  if (fd >= 0) ::close(fd);
  output_files::remove_tracked();
  for (const fs::path& path : made) EXPECT_EQ(fs::exists(path), path == made.back()) << path;
  EXPECT_FALSE(fs::exists(folder / "again.tmp"));
}

// A copy past the process's file-size limit fails with the system's reason (SIGXFSZ ignored),
// and one within it copies every byte.
TEST(OutputFiles, ACopyPastTheFileSizeLimitFailsWithItsReason) {
  ScratchFolder folder("file_size");
  std::string bytes;
  for (int k = 0; k < 20000; ++k) bytes += static_cast<char>(k * 7);
  write_file(folder / "source", bytes);
  const fs::path big = folder / "big.tmp";
  const fs::path small = folder / "small.tmp";
  EXPECT_EQ(in_child([&] {
              ::signal(SIGXFSZ, SIG_IGN);
              const rlimit most{8192, 8192};
              if (::setrlimit(RLIMIT_FSIZE, &most) != 0) return 2;
              const int fd = output_files::create_fresh(big.string());
              if (fd < 0) return 3;
              return output_files::copy_into((folder / "source").string(), fd) == "File too large"
                         ? 0
                         : 4;
            }),
            0);
  const int fd = output_files::create_fresh(small.string());
  ASSERT_GE(fd, 0);
  write_file(folder / "short", "abc");
  EXPECT_EQ(output_files::copy_into((folder / "source").string(), fd), "");
  EXPECT_EQ(testing_support::read_file(small), bytes);
  // A second copy into the same file starts again from its start and ends where its source does.
  EXPECT_EQ(output_files::copy_into((folder / "short").string(), fd), "");
  EXPECT_EQ(testing_support::read_file(small), "abc");
  ::close(fd);
  output_files::release(small.string());
}

// The name the side files of a project are made from: the path as given where no link lies on
// it, the real path where one does (the file itself or a folder on the way).
TEST(OutputFiles, AProjectIsNamedByItsRealPathWhereALinkLiesOnTheWay) {
  ScratchFolder folder("project_path");
  fs::create_directory(folder / "real");
  write_file(folder / "real" / "p.cgn", "project");
  fs::create_symlink("real/p.cgn", folder / "link.cgn");
  fs::create_directory_symlink("real", folder / "dir");
  const std::string real = fs::canonical(folder / "real" / "p.cgn").string();
  EXPECT_EQ(output_files::project_path((folder / "real" / "p.cgn").string()),
            (folder / "real" / "p.cgn").string());
  EXPECT_EQ(output_files::project_path((folder / "link.cgn").string()), real);
  EXPECT_EQ(output_files::project_path((folder / "dir" / "p.cgn").string()), real);
  // "deep/.." is "real" (the folder the link leads into, up one), not the folder of "deep".
  fs::create_directory(folder / "real" / "sub");
  fs::create_directory_symlink("real/sub", folder / "deep");
  EXPECT_EQ(output_files::project_path((folder / "deep" / ".." / "p.cgn").string()), real);
}

// make -o: a side file's name of a project is refused as the name of a new project.
TEST(OutputFiles, AProjectIsNeverMadeUnderTheNameOfASideFile) {
  ScratchFolder folder("project_names");
  write_file(folder / "p.cgn", "project");
  for (const char* name : {"p.cgn.records", "p.cgn.writer", "p.cgn.lock", "p.cgn.cancel",
                           "p.cgn.backup", "p.cgn.backup.tmp"}) {
    const std::string reason = output_files::project_refusal((folder / name).string());
    EXPECT_EQ(reason.substr(0, 44), "it is the name of a side file of the project") << name;
  }
  // Where no project "day1" exists, the same name is refused for its form, and says so.
  for (const char* name : {"day1.records", "day1.writer", "day1.lock", "day1.cancel",
                           "day1.backup", "day1.backup.tmp", "day1.mending"}) {
    const std::string reason = output_files::project_refusal((folder / name).string());
    EXPECT_EQ(reason.substr(0, 40), "its name has the form of a side file's (") << name;
    EXPECT_NE(reason.find("whether or not one exists"), std::string::npos) << reason;
  }
  EXPECT_EQ(output_files::project_refusal((folder / "p.records.cgn").string()), "");
  EXPECT_EQ(output_files::project_refusal((folder / "run.locks").string()), "");
  EXPECT_EQ(output_files::project_refusal("/dev/null"), "it exists and is not a regular file");
}

// Temporary files of an output left by processes that are gone are cleared; those of a live
// process, and names that only look alike, are left.
TEST(OutputFiles, StaleTemporaryFilesOfAnOutputAreCleared) {
  ScratchFolder folder("stale");
  const std::string own = ".out.cgn." + std::to_string(::getpid()) + ".tmp";
  for (const std::string name : {".out.cgn.99999999.tmp", ".out.cgn.99999998.tmp", own.c_str(),
                                 ".out.cgn.9x.tmp", ".other.cgn.99999999.tmp"})
    write_file(folder / name, "left");
  EXPECT_EQ(output_files::clear_stale((folder / "out.cgn").string()), 2);
  EXPECT_EQ(folder.entries(),
            (std::vector<std::string>{".other.cgn.99999999.tmp", own, ".out.cgn.9x.tmp"}));
  EXPECT_EQ(output_files::temporary_name((folder / "out.cgn").string()),
            (folder / own).string());
}

// A file another process is writing (open for writing, or a project whose writer lock it
// holds) is refused as an output, naming the process, and never cut in place; once that
// process is gone it is an output like any other.
TEST(OutputFiles, AFileAnotherProcessWritesIsRefusedAndNeverCut) {
  ScratchFolder folder("in_use");
  write_file(folder / "p.cgn", "project");
  write_file(folder / "log.txt", "another program's log");
  fs::create_hard_link(folder / "log.txt", folder / "alias.txt");
  int ready[2];
  int done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Holds log.txt open for writing and the writer lock of p.cgn until told to end.
    const int log = ::open((folder / "log.txt").c_str(), O_WRONLY | O_APPEND);
    const auto lock = project_writer::take((folder / "p.cgn").string());
    char c = log >= 0 && std::holds_alternative<int>(lock) && std::get<int>(lock) >= 0 ? 'y' : 'n';
    if (::write(ready[1], &c, 1) != 1 || ::read(done[0], &c, 1) < 0) ::_exit(2);
    ::_exit(0);
  }
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');
  const std::string in_use = "it is in use: process " + std::to_string(child) + " (";
  for (const char* name : {"log.txt", "alias.txt", "p.cgn", "p.cgn.writer"}) {
    const std::string reason = output_files::refusal((folder / name).string(), "");
    const std::string expected =
        std::string(name) == "p.cgn.writer" ? "it is the name of a side file" : in_use;
    EXPECT_EQ(reason.substr(0, expected.size()), expected) << name;
  }
  // The writer lock's file itself, by a name that is no side file's.
  fs::create_hard_link(folder / "p.cgn.writer", folder / "lock_alias.txt");
  EXPECT_EQ(output_files::refusal((folder / "lock_alias.txt").string(), "").substr(0, in_use.size()),
            in_use);
  std::string why;
  for (const char* name : {"alias.txt", "p.cgn"}) {
    EXPECT_EQ(output_files::open_to_replace((folder / name).string(), why), nullptr) << name;
    EXPECT_EQ(why.substr(0, in_use.size()), in_use) << name;
  }
  EXPECT_EQ(testing_support::read_file(folder / "log.txt"), "another program's log");
  EXPECT_EQ(testing_support::read_file(folder / "p.cgn"), "project");

  ASSERT_EQ(::write(done[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(output_files::refusal((folder / "alias.txt").string(), ""), "");
  std::FILE* file = output_files::open_to_replace((folder / "alias.txt").string(), why);
  ASSERT_NE(file, nullptr) << why;
  std::fputs("new", file);
  std::fclose(file);
  EXPECT_EQ(testing_support::read_file(folder / "log.txt"), "new");
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

}  // namespace
