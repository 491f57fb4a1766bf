// Cutting the firmware file into the page image, on real files.
#include "image/PageImage.h"
#include "NativeFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class PageImageTest : public ::testing::Test {
protected:
    // Builds from the firmware file `name` in the program folder into the temporary folder and
    // returns the result with its image handle, if any; every test here passes the same final
    // argument, and fw.bin is the default name.
    CPageImageResult Build(const std::string& name = "fw.bin")
    {
        return BuildPageImage(files, program.Path(), temp.Path(), name, "LTSM_Update");
    }

    // Real files on disk, so the sharing and locking cases below meet the file system's own rules
    // and not a fake's.
    CNativeFileSystem files;
    CTestDir program;
    CTestDir temp;
};

// Firmware length and expected image length. The image is the firmware rounded up to whole
// 256-byte pages: 1 or 255 bytes become 256, and 257 or 300 become 512.
struct CSizeCase {
    size_t nFirmware;
    size_t nImage;
};

// Each case gets a fresh fixture, so fresh empty folders.
class PageImageSizeTest : public PageImageTest, public ::testing::WithParamInterface<CSizeCase> {};

TEST_P(PageImageSizeTest, ImageIsTheFirmwarePaddedToWholePagesWithFF)
{
    const auto firmware = FirmwarePattern(GetParam().nFirmware);
    program.Write("fw.bin", firmware);

    // Default name, so the firmware written just above is the one cut.
    CPageImageResult result = Build();

    ASSERT_TRUE(result.bComplete);
    EXPECT_FALSE(result.message.has_value());
    result.image.reset();  // on Windows nobody else may read the image while it is held
    // The image is read back by PAGE_IMAGE_NAME in the temporary folder, so the build writes a
    // real file under that fixed name.
    const auto image = temp.Read(PAGE_IMAGE_NAME);
    ASSERT_EQ(image.size(), GetParam().nImage);
    // The image starts with the firmware byte for byte. For 256 or 512 bytes the padding loop
    // below runs zero times.
    EXPECT_TRUE(std::equal(firmware.begin(), firmware.end(), image.begin()));
    for (size_t i = firmware.size(); i < image.size(); ++i)
        ASSERT_EQ(image[i], 0xFF) << "padding at " << i;
    // Built from a copy, compared with the bytes read back.
    EXPECT_EQ(program.Read("fw.bin"), firmware) << "the firmware file is never written";
}

// The sizes sit on both sides of each page boundary. 65536 bytes is exactly 256 pages and gets no
// padding.
INSTANTIATE_TEST_SUITE_P(Sizes, PageImageSizeTest,
                         ::testing::Values(CSizeCase{1, 256}, CSizeCase{255, 256}, CSizeCase{256, 256},
                                           CSizeCase{257, 512}, CSizeCase{300, 512}, CSizeCase{512, 512},
                                           CSizeCase{65536, 65536}));

// While the build's handle lives, nobody else can open the image. The handle still reads every
// page, and handing it to DeletePageImage removes the file.
TEST_F(PageImageTest, ImageIsHeldFromItsBuildUntilItIsDeleted)
{
    program.Write("fw.bin", FirmwarePattern(300));
    CPageImageResult result = Build();
    ASSERT_TRUE(result.bComplete);
    ASSERT_NE(result.image, nullptr);
    EFileError error = EFileError::None;
    // A second exclusive open of the image fails and reports InUse while result.image is still
    // alive.
    EXPECT_EQ(files.OpenExclusive(temp.File(PAGE_IMAGE_NAME), false, true, &error), nullptr);
    EXPECT_EQ(error, EFileError::InUse) << "no other update may take it meanwhile";

    std::vector<uint8_t> page(256);
    // The second page of a 300-byte firmware holds bytes 256..299 as page[0..43]. The first
    // padding byte is therefore page[44], and page[0] is firmware byte 256.
    ASSERT_TRUE(result.image->Seek(256));
    ASSERT_EQ(result.image->Read(page.data(), page.size()), 256);
    EXPECT_EQ(page[44], 0xFF) << "the held handle reads the whole image";
    EXPECT_EQ(page[0], FirmwarePattern(300)[256]);

    // DeletePageImage takes the handle by move, so result.image must not be used after this call.
    DeletePageImage(files, temp.Path(), std::move(result.image));
    EXPECT_FALSE(temp.Exists(PAGE_IMAGE_NAME));
}

TEST_F(PageImageTest, StaleImageIsReplacedNotAppendedTo)
{
    // A 4096-byte leftover from an earlier run.
    temp.Write(PAGE_IMAGE_NAME, std::vector<uint8_t>(4096, 0x77));
    program.Write("fw.bin", FirmwarePattern(300));
    ASSERT_TRUE(Build().bComplete);
    // A 300-byte firmware gives 512 bytes and not 4096 + 512. The old content is truncated, not
    // appended to.
    EXPECT_EQ(temp.Read(PAGE_IMAGE_NAME).size(), 512u);
}

TEST_F(PageImageTest, EmptyFirmwareIsRefusedWithoutAnImage)
{
    // An empty vector creates the file with length zero, so the file exists but has no bytes.
    program.Write("fw.bin", std::vector<uint8_t>{});
    const CPageImageResult result = Build();
    EXPECT_FALSE(result.bComplete);
    ASSERT_TRUE(result.message.has_value());
    // Compared exactly, trailing spaces included.
    EXPECT_EQ(result.message->strText,
              "The firmware file is empty: no firmware was sent to the Orvendale ATZB Base.     ");
    // A refused build leaves no image behind.
    EXPECT_FALSE(temp.Exists(PAGE_IMAGE_NAME));
}

struct CSendableCase {
    const char* name;
    // A negative value means the file is never created.
    int64_t nBytes;     // -1: no firmware file
    const char* pszIn;  // part of the message, nullptr when none
};

class FirmwareSizeCheckTest : public PageImageTest, public ::testing::WithParamInterface<CSendableCase> {};

// Before the Base is woken: only a firmware that can be sent goes on.
TEST_P(FirmwareSizeCheckTest, RefusesWhatCannotBeSent)
{
    // Writing an empty file and then growing it with resize_file gives zero bytes of the wanted
    // length without filling memory.
    if (GetParam().nBytes >= 0) {
        program.Write("fw.bin", "");
        std::filesystem::resize_file(program.File("fw.bin"), static_cast<uintmax_t>(GetParam().nBytes));
    }
    // The check reads the file's size only. It returns a message for an empty or oversized file
    // and nothing otherwise.
    const auto message = CheckFirmwareSize(files, program.Path(), "fw.bin");
    ASSERT_EQ(message.has_value(), GetParam().pszIn != nullptr);
    if (message) {
        EXPECT_NE(message->strText.find(GetParam().pszIn), std::string::npos) << message->strText;
        EXPECT_EQ(message->strCaption, "Firmware Update Error");
        EXPECT_EQ(message->icon, EMessageIcon::Exclamation);
    }
}

// The limit is 65535 pages of 256 bytes, so 16,776,960 bytes pass and one more byte is refused. A
// missing file gets no message from this check; the image build reports it instead, as the next
// test shows.
INSTANTIATE_TEST_SUITE_P(Sizes, FirmwareSizeCheckTest,
                         ::testing::Values(CSendableCase{"Empty", 0, "is empty"}, CSendableCase{"OneByte", 1, nullptr},
                                           CSendableCase{"LargestSendable", 65535LL * 256, nullptr},
                                           CSendableCase{"OneByteTooMany", 65535LL * 256 + 1, "too large"},
                                           CSendableCase{"Missing", -1, nullptr}),
                         [](const ::testing::TestParamInfo<CSendableCase>& param) {
                             return std::string(param.param.name);
                         });

// A missing firmware still clears a leftover image, so a later transfer cannot pick up stale
// pages. Its message has no icon, unlike the size messages.
TEST_F(PageImageTest, MissingFirmwareRemovesStaleImageAndSaysSo)
{
    temp.Write(PAGE_IMAGE_NAME, "stale");
    const CPageImageResult result = Build("missing.bin");
    EXPECT_FALSE(result.bComplete);
    ASSERT_TRUE(result.message.has_value());
    EXPECT_EQ(*result.message,
              (CMessage{"Unable to open the firmware file.", "Firmware Update Error", EMessageIcon::None}));
    EXPECT_FALSE(temp.Exists(PAGE_IMAGE_NAME));
}

TEST_F(PageImageTest, FirmwareHeldByAWriterCannotBeOpened)
{
    program.Write("fw.bin", FirmwarePattern(10));
    // An open whose first flag is true, used here and below as the writer's open, stands for a
    // program that is writing the file.
    const auto holder = files.OpenExclusive(program.File("fw.bin"), true, false);
    ASSERT_NE(holder, nullptr);
    // The build fails, and its message says the firmware could not be opened.
    EXPECT_EQ(Build().message->strText, "Unable to open the firmware file.");
}

TEST_F(PageImageTest, FirmwareIsSharedWithAnotherUpdateReadingIt)
{
    // Several Bases updated at once each build their image from one file.
    program.Write("fw.bin", FirmwarePattern(300));
    // An open with both flags false stands for another update reading the same file.
    const auto otherReader = files.OpenExclusive(program.File("fw.bin"), false, false);
    ASSERT_NE(otherReader, nullptr);
    const CPageImageResult result = Build();
    EXPECT_TRUE(result.bComplete) << (result.message ? result.message->strText : "");
    // Even with a reader sharing it, the firmware refuses a writer.
    EXPECT_EQ(files.OpenExclusive(program.File("fw.bin"), true, false), nullptr) << "but no writer meanwhile";
}

TEST_F(PageImageTest, ImageHeldByAnotherOpenerCannotBeCreated)
{
    program.Write("fw.bin", FirmwarePattern(300));
    // The image name already exists and is then held open by another opener, so the build cannot
    // create it.
    temp.Write(PAGE_IMAGE_NAME, "");
    const auto holder = files.OpenExclusive(temp.File(PAGE_IMAGE_NAME), true, true);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(Build().message->strText, "Unable to create the temporary firmware file.");
}

// A firmware size, and whether a build of that size completes.
struct CLargeCase {
    int64_t nBytes;
    bool bAccepted;
};

class PageImageLimitTest : public PageImageTest, public ::testing::WithParamInterface<CLargeCase> {};

TEST_P(PageImageLimitTest, PageNumbersMustNotReachTheEndMarker)
{
    // Its size matters, not its content (sparse where the file system can).
    program.Write("fw.bin", "");
    // Only the length matters, so the file is grown with zeros.
    std::filesystem::resize_file(program.File("fw.bin"), static_cast<uintmax_t>(GetParam().nBytes));

    const CPageImageResult result = Build();

    EXPECT_EQ(result.bComplete, GetParam().bAccepted);
    if (!GetParam().bAccepted) {
        ASSERT_TRUE(result.message.has_value());
        EXPECT_NE(result.message->strText.find("too large"), std::string::npos);
        // The refusal message names the 65535-page limit.
        EXPECT_NE(result.message->strText.find("65535 pages"), std::string::npos);
        // The size is checked before any image file appears.
        EXPECT_FALSE(temp.Exists(PAGE_IMAGE_NAME)) << "refused before any page is written";
    }
}

// 3 << 30 is 3,221,225,472 bytes. That is past 2^31 - 1, so the size must not be held in a signed
// 32-bit value on its way to the check.
INSTANTIATE_TEST_SUITE_P(Limit, PageImageLimitTest,
                         ::testing::Values(CLargeCase{65535LL * 256, true}, CLargeCase{65535LL * 256 + 1, false},
                                           CLargeCase{3LL << 30, false}));

TEST_F(PageImageTest, DeleteWithNoImageDoesNothing)
{
    // Called with no handle and no image file present, it leaves the folder as it was.
    DeletePageImage(files, temp.Path());
    EXPECT_FALSE(temp.Exists(PAGE_IMAGE_NAME));
}

}  // namespace
