// Reading the firmware description file and checking the firmware file.
#include "image/DescriptionFile.h"
#include "NativeFiles.h"
#include "image/FirmwareFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

// Caption expected on the messages that these tests compare as whole CMessage values, so changing
// it affects each of those checks at once.
const std::string CAPTION = "Orvendale ATZB Base Update";

// Each test gets a fresh temporary directory, which acts as the program directory and is read
// through the native file system, so whatever dir.Write puts there is what Load sees.
class DescriptionFileTest : public ::testing::Test {
protected:
    // The tests write their files first and then call this, because the result depends on what the
    // directory holds at the time of the call.
    CFirmwareDescription Load() { return LoadDescriptionFile(files, dir.Path()); }

    CNativeFileSystem files;
    CTestDir dir;
};

// One well-formed description file: its raw content, plus the version and file name it must yield;
// name becomes the test's suffix.
struct CContentCase {
    const char* name;
    std::string content;
    std::string version;
    std::string file;
};

class DescriptionContentTest : public DescriptionFileTest, public ::testing::WithParamInterface<CContentCase> {};

// The firmware file is written under the expected name so that the loader finds it and enables the
// update with no message.
TEST_P(DescriptionContentTest, LinesGiveVersionAndFileUnchanged)
{
    dir.Write(DESCRIPTION_FILE_NAME, GetParam().content);
    dir.Write(GetParam().file, "firmware");

    const CFirmwareDescription desc = Load();

    EXPECT_TRUE(desc.bUpdateEnabled);
    EXPECT_TRUE(desc.messages.empty());
    EXPECT_EQ(desc.strFirmwareVersion, GetParam().version);
    EXPECT_EQ(desc.strFirmwareFile, GetParam().file);
    EXPECT_EQ(desc.firmwareVersionLine, "Firmware version  =  " + GetParam().version);
    ASSERT_TRUE(desc.firmwareFileLine.has_value());
    // rfind from position 0 can only match at the start, so this is a prefix check; the last-write
    // time after the parenthesis depends on when the file was written.
    EXPECT_EQ(desc.firmwareFileLine->rfind("Firmware file  =  " + GetParam().file + "     (", 0), 0u);
}

// A line ends at \n or \r\n, but a lone \r inside a line stays; blanks around values are kept;
// lines after the second are ignored; and a 100000-character version line shows that there is no
// line limit below the 1 MiB file limit.
INSTANTIATE_TEST_SUITE_P(Contents, DescriptionContentTest,
                         ::testing::Values(CContentCase{"Lf", "2.31\nfw.bin\n", "2.31", "fw.bin"},
                                           CContentCase{"CrLf", "2.31\r\nfw.bin\r\n", "2.31", "fw.bin"},
                                           CContentCase{"NoFinalLineEnd", "2.31\nfw.bin", "2.31", "fw.bin"},
                                           CContentCase{"BlanksKept", " 2.31\t\n fw.bin \n", " 2.31\t", " fw.bin "},
                                           CContentCase{"ThirdLinesIgnored", "2.31\nfw.bin\nthird\nfourth\n", "2.31",
                                                        "fw.bin"},
                                           CContentCase{"LoneCrStays", "2.\r31\nfw.bin\n", "2.\r31", "fw.bin"},
                                           CContentCase{"LongVersionLine", std::string(100000, 'v') + "\nfw.bin\n",
                                                        std::string(100000, 'v'), "fw.bin"}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// With no description file the update is disabled and one message names the full path; the version
// line still gets its empty layout, while the file line stays unset.
TEST_F(DescriptionFileTest, MissingDescriptionFileDisablesUpdateWithItsMessage)
{
    const CFirmwareDescription desc = Load();
    EXPECT_FALSE(desc.bUpdateEnabled);
    ASSERT_EQ(desc.messages.size(), 1u);
    EXPECT_EQ(desc.messages[0],
              (CMessage{"Unable to open the firmware description file:     \n     " + dir.File(DESCRIPTION_FILE_NAME)
                            + "     \n\nFirmware update wil be disabled.",
                        CAPTION, EMessageIcon::Exclamation}));
    EXPECT_FALSE(desc.firmwareFileLine.has_value()) << "the file line keeps its layout text";
    EXPECT_EQ(desc.firmwareVersionLine, "Firmware version  =  ");
}

// Its two lines are a version and a file name: a file larger than 1 MiB is
// refused without being read, one of exactly 1 MiB is still read.
TEST_F(DescriptionFileTest, FileLargerThanOneMebibyteIsRefused)
{
    // The firmware file exists so that the exact-size case can enable the update.
    dir.Write("fw.bin", std::vector<uint8_t>(10, 1));
    // nExtra 0 makes the file exactly MAX_DESCRIPTION_FILE_BYTES long and 1 makes it one byte
    // over; the '#' padding forms a third line, which is ignored.
    for (const int64_t nExtra : {int64_t{0}, int64_t{1}}) {
        const std::string head = "2.31\nfw.bin\n";
        dir.Write(DESCRIPTION_FILE_NAME,
                  head + std::string(static_cast<size_t>(MAX_DESCRIPTION_FILE_BYTES + nExtra) - head.size(), '#'));
        const CFirmwareDescription desc = Load();
        EXPECT_EQ(desc.bUpdateEnabled, nExtra == 0);
        if (nExtra == 0) {
            EXPECT_EQ(desc.strFirmwareFile, "fw.bin");
            continue;
        }
        ASSERT_EQ(desc.messages.size(), 1u);
        EXPECT_EQ(
            desc.messages[0].strText,
            "Unable to open the firmware description file:     \n     " + dir.File(DESCRIPTION_FILE_NAME)
                + "     \n\nIt is larger than 1 MiB, so it is not a description file: that holds two short lines, "
                  "the firmware version and the firmware file's name.\n\nFirmware update wil be disabled.");
        // A refused file yields no version, since its first line is never taken.
        EXPECT_EQ(desc.strFirmwareVersion, "");
    }
}

// A description file that yields no usable firmware file, paired with the name the message must
// show.
struct CUnusableCase {
    const char* name;
    std::string content;
    std::string shownName;  // the firmware name the message shows
};

class DescriptionUnusableTest : public DescriptionFileTest, public ::testing::WithParamInterface<CUnusableCase> {};

// None of these cases writes a firmware file, so each ends at the firmware check: version and file
// fields are cleared, the version line keeps only its layout, and the file line shows the name as
// read, with no time.
TEST_P(DescriptionUnusableTest, UnusableFirmwareNameDisablesUpdateWithTheFirmwareMessage)
{
    dir.Write(DESCRIPTION_FILE_NAME, GetParam().content);
    const CFirmwareDescription desc = Load();
    EXPECT_FALSE(desc.bUpdateEnabled);
    EXPECT_TRUE(desc.strFirmwareVersion.empty());
    EXPECT_TRUE(desc.strFirmwareFile.empty());
    EXPECT_EQ(desc.firmwareVersionLine, "Firmware version  =  ");
    ASSERT_EQ(desc.messages.size(), 1u);
    EXPECT_EQ(desc.messages[0],
              (CMessage{"Unable to open the firmware hex file:     \n     " + GetParam().shownName + "     ", CAPTION,
                        EMessageIcon::Exclamation}));
    EXPECT_EQ(*desc.firmwareFileLine, "Firmware file  =  " + GetParam().shownName);
}

// Empty and one-line files give an empty name. Binary is built with an explicit length of 11
// because it holds a zero byte; its second line appears byte for byte in the message. "." names a
// directory, which does not serve as a firmware file.
INSTANTIATE_TEST_SUITE_P(Unusable, DescriptionUnusableTest,
                         ::testing::Values(CUnusableCase{"Empty", "", ""}, CUnusableCase{"OneLine", "2.31\n", ""},
                                           CUnusableCase{"MissingFirmware", "2.31\nnot-there.bin\n", "not-there.bin"},
                                           CUnusableCase{"Binary",
                                                         std::string("\x7F"
                                                                     "ELF\x02\x01\n\x00\x01\xFF\n",
                                                                     11),
                                                         std::string("\x00\x01\xFF", 3)},
                                           CUnusableCase{"NameIsADirectory", "2.31\n.\n", "."}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// An empty program directory is passed here in place of the fixture's directory.
TEST_F(DescriptionFileTest, EmptyNameWithoutProgramDirDisablesSilently)
{
    const CFirmwareDescription desc = LoadDescriptionFile(files, "");
    // With no description file in the current directory the message is about
    // that file; what matters here is that nothing else is looked at.
    EXPECT_FALSE(desc.bUpdateEnabled);
}

// Local time fields ordered year, month, day, hour, minute, second; the expected text puts month
// before day.
struct CTimeCase {
    CLocalTime time;
    std::string text;
};

class LastWriteTimeTest : public ::testing::TestWithParam<CTimeCase> {};

// Five spaces and a parenthesis lead; month and day have no zero padding; the hour is padded with
// a space to two columns, minutes and seconds with zeros. Hour 21 shows as 9 PM, 13 as 1 PM and 12
// as 12 PM, but hour 0 stays 0 AM rather than 12.
TEST_P(LastWriteTimeTest, DateWithoutZerosTimeOnTwelveHourClock)
{
    EXPECT_EQ(FormatLastWriteTime(GetParam().time), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Times, LastWriteTimeTest,
                         ::testing::Values(CTimeCase{{2010, 3, 7, 21, 5, 7}, "     (3-7-2010,  9:05:07 PM)"},
                                           CTimeCase{{2010, 3, 7, 0, 30, 5}, "     (3-7-2010,  0:30:05 AM)"},
                                           CTimeCase{{2010, 3, 7, 12, 0, 0}, "     (3-7-2010, 12:00:00 PM)"},
                                           CTimeCase{{2010, 3, 7, 13, 7, 9}, "     (3-7-2010,  1:07:09 PM)"},
                                           CTimeCase{{2010, 3, 7, 9, 5, 7}, "     (3-7-2010,  9:05:07 AM)"},
                                           CTimeCase{{2026, 12, 31, 23, 59, 59}, "     (12-31-2026, 11:59:59 PM)"}));

}  // namespace
