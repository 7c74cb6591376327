// The one check of output names that every program makes, and the fresh temporary files.
#include "output_files.h"

#include <csignal>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
  const NameCase cases[] = {
      {"p.cgn", "it is the project file"},
      {"link.cgn", "it is the project file"},
      {"p.cgn.records", "it is the project's record guard"},
      {"p.cgn.writer", "it is the project's writer lock"},
      {"p.cgn.lock", "it is the project's lock"},
      {"p.cgn.cancel", "it is the project's stop request"},
      {"p.cgn.backup", "it is the copy of the project"},
      {"p.cgn.backup.tmp", "it is the temporary copy"},
      {"dir/../p.cgn.backup", "it is the copy of the project"},
      {"dangling.txt", "it is a symbolic link"},
      {"pipe", "it exists and is not a regular file"},
      {"dir", "it is a folder"},
      {"old.txt", ""},
      {"new.txt", ""},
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

}  // namespace
