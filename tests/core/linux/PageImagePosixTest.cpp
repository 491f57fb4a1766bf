// The page image on Linux: its mode, and the links and other users' files it
// is never written through.
#include "image/PageImage.h"
#include "platform/linux/PosixFileSystem.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each test gets its own program folder, which holds the firmware, and its own temporary folder,
// where the page image is written.
class PageImagePosixTest : public ::testing::Test {
protected:
    CPageImageResult Build(const std::string& name = "fw.bin")
    {
        // Reads the named file from the program folder and writes PAGE_IMAGE_NAME into the
        // temporary folder.
        return BuildPageImage(files, program.Path(), temp.Path(), name, "LTSM_Update");
    }

    CPosixFileSystem files;
    CTestDir program;
    CTestDir temp;
};

TEST_F(PageImagePosixTest, ImageIsReadableByTheUserAloneAndWritableByNobody)
{
    program.Write("fw.bin", FirmwarePattern(10));
    ASSERT_TRUE(Build().bComplete);
    struct stat st {};
    ASSERT_EQ(stat(temp.File(PAGE_IMAGE_NAME).c_str(), &st), 0);
    // Only the owner-read bit remains, so the image can be read by its user alone and written by
    // no one.
    EXPECT_EQ(st.st_mode & 0777, 0400u);
}

TEST_F(PageImagePosixTest, StaleImageOfAWiderModeIsReplacedPrivate)
{
    // A leftover image of 4096 bytes with mode 0644 stands in the way; after a complete build the
    // mode is back to 0400.
    temp.Write(PAGE_IMAGE_NAME, std::vector<uint8_t>(4096, 0x77));
    chmod(temp.File(PAGE_IMAGE_NAME).c_str(), 0644);
    program.Write("fw.bin", FirmwarePattern(300));
    ASSERT_TRUE(Build().bComplete);
    struct stat st {};
    ASSERT_EQ(stat(temp.File(PAGE_IMAGE_NAME).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0400u) << "a wider mode left by someone else is not kept";
}

TEST_F(PageImagePosixTest, SymbolicLinkAsImageIsRefusedAndItsTargetUntouched)
{
    program.Write("fw.bin", FirmwarePattern(300));
    program.Write("victim", "precious");
    // The image name is a symbolic link to another file. The build must fail without writing
    // through the link.
    ASSERT_EQ(symlink(program.File("victim").c_str(), temp.File(PAGE_IMAGE_NAME).c_str()), 0);

    const CPageImageResult result = Build();

    EXPECT_FALSE(result.bComplete);
    EXPECT_EQ(*result.message,
              (CMessage{"Unable to create the temporary firmware file.", "Firmware Update Error", EMessageIcon::None}));
    const auto victim = program.Read("victim");
    EXPECT_EQ(std::string(victim.begin(), victim.end()), "precious");

    // Deleting the image unlinks the name itself, so the link goes while the file it points to
    // stays.
    DeletePageImage(files, temp.Path());
    EXPECT_FALSE(temp.Exists(PAGE_IMAGE_NAME)) << "the cancel removes the link itself";
    EXPECT_TRUE(program.Exists("victim"));
}

TEST_F(PageImagePosixTest, HardLinkToAnotherFileIsRefused)
{
    program.Write("fw.bin", FirmwarePattern(300));
    program.Write("victim", "precious");
    // A hard link shares the victim's inode, so any write to the image name would change
    // "precious", which is 8 bytes.
    ASSERT_EQ(link(program.File("victim").c_str(), temp.File(PAGE_IMAGE_NAME).c_str()), 0);
    EXPECT_FALSE(Build().bComplete);
    EXPECT_EQ(program.Read("victim").size(), 8u);
}

TEST_F(PageImagePosixTest, AnotherUsersImageIsNeitherTruncatedNorRead)
{
    // Only root can chown a file to another owner, so the test is skipped for other users.
    // "someone else's" is 14 bytes, and that size shows the file was neither truncated nor
    // rewritten.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to plant a file of another user";
    program.Write("fw.bin", FirmwarePattern(300));
    temp.Write(PAGE_IMAGE_NAME, "someone else's");
    ASSERT_EQ(chown(temp.File(PAGE_IMAGE_NAME).c_str(), 65534, 65534), 0);
    EXPECT_FALSE(Build().bComplete);
    EXPECT_EQ(temp.Read(PAGE_IMAGE_NAME).size(), 14u);
}

}  // namespace
