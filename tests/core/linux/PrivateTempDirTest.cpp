// The private folder of an update in the user's temporary directory, and the
// removal of folders that killed runs left behind.
#include "platform/UserTempDir.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class PrivateTempDirTest : public ::testing::Test {
protected:
    // A folder as a run makes it, with a page image inside.
    void Plant(const std::string& name, mode_t mode)
    {
        ASSERT_EQ(mkdir(shared.File(name).c_str(), mode), 0);
        ASSERT_EQ(chmod(shared.File(name).c_str(), mode), 0);
        shared.Write(name + "/Hex.tmp", "old image");
    }

    bool Exists(const std::string& name) const
    {
        struct stat st {};
        return lstat(shared.File(name).c_str(), &st) == 0;
    }

    CTestDir shared;
    CScopedEnv tmp{"TMPDIR", shared.Path()};
};

TEST_F(PrivateTempDirTest, IsMadePrivateInTheTemporaryDirectoryAndRemovedWithWhatIsLeft)
{
    std::string path;
    {
        CPrivateTempDir dir("orvendale-update");
        ASSERT_TRUE(dir.Created());
        path = dir.Path();
        EXPECT_EQ(path.rfind(shared.Path() + "orvendale-update.", 0), 0u) << path;
        EXPECT_EQ(path.back(), '/');
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        shared.Write(path.substr(shared.Path().size()) + "Hex.tmp", "left over");
    }
    struct stat st {};
    EXPECT_NE(stat(path.c_str(), &st), 0) << "gone with the object";
}

TEST_F(PrivateTempDirTest, FolderOfAKilledRunIsRemovedButNoOther)
{
    Plant("orvendale-update.Kil1ed", 0700);    // ours, private, held by nobody: stale
    Plant("orvendale-update.Open0k", 0755);    // not private: not one of ours
    Plant("LTSM_Update.Kil1ed", 0700);         // another program's prefix
    Plant("orvendale-update.toolong1", 0700);  // not a name mkdtemp makes
    CPrivateTempDir running("orvendale-update");
    ASSERT_TRUE(running.Created());
    const std::string runningName =
        running.Path().substr(shared.Path().size(), running.Path().size() - shared.Path().size() - 1);

    CPrivateTempDir next("orvendale-update");
    ASSERT_TRUE(next.Created());
    EXPECT_FALSE(Exists("orvendale-update.Kil1ed"));
    EXPECT_TRUE(Exists("orvendale-update.Open0k"));
    EXPECT_TRUE(Exists("LTSM_Update.Kil1ed"));
    EXPECT_TRUE(Exists("orvendale-update.toolong1"));
    EXPECT_TRUE(Exists(runningName)) << "a running update's folder is held";
}

TEST_F(PrivateTempDirTest, AnotherUsersFolderIsLeftAlone)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to plant a folder of another user";
    Plant("orvendale-update.Other1", 0700);
    ASSERT_EQ(chown(shared.File("orvendale-update.Other1").c_str(), 65534, 65534), 0);
    CPrivateTempDir dir("orvendale-update");
    EXPECT_TRUE(Exists("orvendale-update.Other1/Hex.tmp"));
}

}  // namespace
