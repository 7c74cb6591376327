// The host's requests to a running solver: stop (the cancel file) and hold (the lock
// file), both beside the project file.

#include <cgnslib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixture.h"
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
    NELTO_CHECK_CANCEL_F(flag);
    EXPECT_EQ(flag, 1);
    NELTO_CHECK_CANCEL_F(flag);
    EXPECT_EQ(flag, 1) << "asking again does not consume the request";
    EXPECT_TRUE(std::filesystem::exists(path + ".cancel")) << "the solver never deletes it";
    std::filesystem::remove(path + ".cancel");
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
    touch(dir.file("held.cgn.lock"));
    touch(dir.file("plain_file"));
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
        {"a folder on the path is a plain file", dir.file("plain_file") + "/case.cgn", 2},
        {"blank path", std::string(256, ' '), 2},
    };
    for (const auto& c : cases) {
        int flag = -1;
        NELTO_CHECK_LOCK_F(c.path, flag);
        EXPECT_EQ(flag, c.flag) << c.what;
    }
    EXPECT_TRUE(std::filesystem::exists(dir.file("held.cgn.lock"))) << "never deleted";
}

TEST(Lock, FollowsTheLockFileAsTheHostTakesAndReleasesIt)
{
    fixture::TempDir dir;
    const std::string project = dir.file("case.cgn");
    int flag = -1;
    NELTO_CHECK_LOCK_F(project, flag);
    EXPECT_EQ(flag, 0);
    touch(project + ".lock");
    NELTO_CHECK_LOCK_F(project, flag);
    EXPECT_EQ(flag, 1);
    std::filesystem::remove(project + ".lock");
    NELTO_CHECK_LOCK_F(project, flag);
    EXPECT_EQ(flag, 0);
}

}  // namespace
