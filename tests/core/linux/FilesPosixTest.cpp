// The description and firmware files on Linux: a FIFO in their place, and
// the last-write time in the local time zone.
#include "image/DescriptionFile.h"
#include "image/FirmwareFile.h"
#include "platform/linux/PosixFileSystem.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

class DescriptionFilePosixTest : public ::testing::Test {
protected:
    CFirmwareDescription Load() { return LoadDescriptionFile(files, dir.Path()); }

    CPosixFileSystem files;
    CTestDir dir;
};

TEST_F(DescriptionFilePosixTest, FifoIsRefusedAtOnceAndNamedAsSuch)
{
    ASSERT_EQ(mkfifo(dir.File(DESCRIPTION_FILE_NAME).c_str(), 0600), 0);
    const CFirmwareDescription desc = Load();  // would block for ever in open() if it waited for a writer
    EXPECT_FALSE(desc.bUpdateEnabled);
    ASSERT_EQ(desc.messages.size(), 1u);
    EXPECT_NE(desc.messages[0].strText.find("\n\nIt is not a regular file but a FIFO, a device or a socket.\n\n"),
              std::string::npos);
}

TEST(FirmwareFileTest, CheckShowsTheFilesLocalLastWriteTime)
{
    CPosixFileSystem files;
    CTestDir dir;
    dir.Write("fw.bin", "x");
    setenv("TZ", "UTC", 1);
    tzset();
    struct timespec times[2] = {{1268000707, 0}, {1268000707, 0}};  // 2010-03-07 22:25:07 UTC
    ASSERT_EQ(utimensat(AT_FDCWD, dir.File("fw.bin").c_str(), times, 0), 0);

    const CFirmwareCheck check = CheckFirmwareFile(files, dir.Path(), "fw.bin");

    EXPECT_TRUE(check.bOpened);
    EXPECT_FALSE(check.message.has_value());
    EXPECT_EQ(check.strFileLine, "Firmware file  =  fw.bin     (3-7-2010, 10:25:07 PM)");
    unsetenv("TZ");
    tzset();
}

}  // namespace
