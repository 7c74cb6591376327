// The host's requests to a running solver: stop (the cancel file) and hold (the lock
// file), both beside the project file.

#include <cgnslib.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "held_lock.h"
#include "neltolib.h"

namespace {

void touch(const std::string& path) { std::ofstream(path) << ""; }

TEST(Cancel, AnsweredByTheCancelFileBesideTheBoundProject)
{
    fixture::TempDir dir;
    const std::string path = dir.file("case.cgn");
    fixture::write_structured_case(path);
    const int fn = fixture::open_modify(path);
    int ier = -1;
    CG_NELTO_INIT_F(fn, ier);
    ASSERT_EQ(ier, 0);

    int flag = -1;
    NELTO_CHECK_CANCEL_F(flag);
    EXPECT_EQ(flag, 0);
    touch(path + ".cancel");
    testing::internal::CaptureStdout();
    NELTO_CHECK_CANCEL_F(flag);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(flag, 1);
    // The run told to stop takes its request away (none is left to stop the next run), and
    // says on the console that it stops on request.
    EXPECT_FALSE(std::filesystem::exists(path + ".cancel"));
    EXPECT_EQ(said, " Stop requested (" + path + ".cancel): the solver stops on request\n");
    NELTO_CHECK_CANCEL_F(flag);
    EXPECT_EQ(flag, 0);

    // A request for another project is not ours.
    touch(dir.file("other.cgn.cancel"));
    NELTO_CHECK_CANCEL_F(flag);
    EXPECT_EQ(flag, 0);
    cg_close(fn);
}

TEST(Cancel, NothingBoundMeansNoRequest)
{
    int ier = 0;
    CG_NELTO_INIT_F(-5, ier);
    ASSERT_NE(ier, 0);
    int flag = -1;
    NELTO_CHECK_CANCEL_F(flag);
    EXPECT_EQ(flag, 0);
}

TEST(Lock, AnswersHeldFreeOrFailedCheck)
{
    fixture::TempDir dir;
    const std::string project = dir.file("case.cgn");
    testing_support::HeldLock held(dir.file("held.cgn"));
    // Left by holders that are gone: one killed (the file names it, its flock went with it)
    // and an empty one of an older host.
    {
        testing_support::HeldLock killed(dir.file("left.cgn"));
        killed.abandon();
    }
    touch(dir.file("empty.cgn.lock"));
    touch(dir.file("plain_file"));
    // The held project reached through a link: the lock is that of the file the link names.
    touch(dir.file("held.cgn"));
    std::filesystem::create_symlink("held.cgn", dir.file("link.cgn"));
    // What no holder makes stands at the lock's path: it holds no one, and is never waited on.
    ASSERT_EQ(::mkfifo(dir.file("fifo.cgn.lock").c_str(), 0600), 0);
    std::filesystem::create_symlink("loop.cgn.lock", dir.file("loop.cgn.lock"));
    // A path as a 256-character, blank-padded text of the calling solver.
    std::string padded = dir.file("held.cgn");
    padded.resize(256, ' ');
    struct Case {
        const char* what;
        std::string path;
        int flag;
    };
    const std::vector<Case> cases{
        {"no lock file", project, 0},
        {"lock file present", dir.file("held.cgn"), 1},
        {"blank-padded path", padded, 1},
        {"the held project through a link", dir.file("link.cgn"), 1},
        {"lock left by a holder that was killed", dir.file("left.cgn"), 0},
        {"empty lock file that nobody holds", dir.file("empty.cgn"), 0},
        {"a FIFO at the lock's path", dir.file("fifo.cgn"), 0},
        {"a link loop at the lock's path", dir.file("loop.cgn"), 0},
        {"a folder on the path is a plain file", dir.file("plain_file") + "/case.cgn", 2},
        {"blank path", std::string(256, ' '), 2},
    };
    for (const auto& c : cases) {
        int flag = -1;
        NELTO_CHECK_LOCK_F(c.path, flag);
        EXPECT_EQ(flag, c.flag) << c.what;
    }
    for (const char* left :
         {"held.cgn.lock", "left.cgn.lock", "empty.cgn.lock", "fifo.cgn.lock", "loop.cgn.lock"})
        EXPECT_NE(std::filesystem::symlink_status(dir.file(left)).type(),
                  std::filesystem::file_type::not_found)
            << left << " never deleted";
}

TEST(Lock, FollowsTheLockFileAsTheHostTakesAndReleasesIt)
{
    fixture::TempDir dir;
    const std::string project = dir.file("case.cgn");
    int flag = -1;
    NELTO_CHECK_LOCK_F(project, flag);
    EXPECT_EQ(flag, 0);
    testing_support::HeldLock lock(project);
    NELTO_CHECK_LOCK_F(project, flag);
    EXPECT_EQ(flag, 1);
    lock.release();
    NELTO_CHECK_LOCK_F(project, flag);
    EXPECT_EQ(flag, 0);
}

}  // namespace
