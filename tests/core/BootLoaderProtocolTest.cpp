// The boot-loader dialogue against a scripted Base in virtual time.
#include "update/BootLoaderProtocol.h"
#include "NativeFiles.h"
#include "image/PageImage.h"
#include "serial/RS232.h"
#include "tests/support/FixedPorts.h"
#include "tests/support/ScriptedSerialDevice.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <numeric>

namespace {

// Builds the bytes one char per byte, so '\r', '!' and an embedded NUL keep their values in
// scripted replies.
std::vector<uint8_t> Bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Records every notice in arrival order; pClock must point at the fixture's clock before the first
// page notice, because OnPage reads it without a check.
struct CRecordedNotices : IBootLoaderNotices {
    std::vector<std::string> versions;
    std::vector<std::pair<int, int>> pages;
    // Virtual time of each page notice, in step with pages index for index.
    std::vector<uint64_t> pageTimesUs;
    CVirtualClock* pClock = nullptr;

    void OnVersion(const std::string& strVersion) override { versions.push_back(strVersion); }
    void OnPage(int nIndex, int nCount) override
    {
        pages.emplace_back(nIndex, nCount);
        pageTimesUs.push_back(pClock->NowUs());
    }
};

// Each test gets a fresh virtual clock, scripted line, temp folder and port, so no waits are real
// and no state carries from one test to the next.
class BootLoaderProtocolTest : public ::testing::Test {
protected:
    BootLoaderProtocolTest()
    {
        // The line is shared between the fixture and the device the port owns, so tests can script
        // replies and read back every write after the port has taken the device.
        line = std::make_shared<CScriptedLine>();
        // The port reads the same clock as the test, so the pauses measured below are in the
        // port's own time.
        port = std::make_unique<CRS232>(std::make_unique<CScriptedSerialDevice>(clock, line), ports);
        port->Open(3, 38400, 'N', 8, 1);
        // Notices stamp pages with the same clock the link waits on.
        notices.pClock = &clock;
    }

    // Stores the image under the name Run later opens through PageImagePath; the image-less tests
    // skip this call.
    void WriteImage(const std::vector<uint8_t>& image) { dir.Write(PAGE_IMAGE_NAME, image); }

    // Runs the dialogue on the image written with WriteImage, read through
    // one handle as the update holds it; stop, when given, asks it to stop.
    EBootLoaderEnding Run(const std::atomic<bool>* pStop = nullptr)
    {
        // A null pStop means no stop can be asked; the link is rebuilt for each run.
        CDeviceLink link{*port, clock, pStop};
        const auto image = files.OpenExclusive(PageImagePath(dir.Path()), false, true);
        // The dialogue gets only the handle, never the path, which is what the handle tests below
        // rely on.
        return RunBootLoaderProtocol(link, image.get(), notices);
    }

    // The Base answers the entry code with entryReply after nEntryDelayUs
    // and each page by the given replies (default '!', 0 for none).
    void AnswerLikeABase(std::vector<uint8_t> pageReplies = {},
                         std::vector<uint8_t> entryReply = Bytes("OD-BASE-2.30\r!"), uint64_t nEntryDelayUs = 5000)
    {
        // The lambda is mutable so its counters live across writes: bEntered marks the entry code
        // as answered, nFrameBytes adds up the bytes of the current frame, and nFrames indexes
        // pageReplies.
        line->onWrite = [this, pageReplies, entryReply, nEntryDelayUs, nFrameBytes = size_t{0}, nFrames = size_t{0},
                         bEntered = false](const uint8_t* p, size_t n, uint64_t nowUs) mutable {
            // The first write, whatever its size, counts as the entry code and gets the version
            // and ready reply after nEntryDelayUs.
            if (!bEntered) {
                bEntered = true;
                line->DeliverAtUs(nowUs + nEntryDelayUs, entryReply);
                return;
            }
            nFrameBytes += n;
            // Frames are counted by bytes, not by writes: 2 number bytes + 256 data + 1 checksum =
            // 259. The page writes are 1, 1, 256 and 1 bytes, so the sum lands on 259 exactly; the
            // 2 end-marker bytes never reach it and get no reply.
            if (nFrameBytes == 259) {
                nFrameBytes = 0;
                // Past the end of pageReplies every page is accepted with '!'; a 0 entry leaves
                // that frame unanswered.
                const uint8_t reply = nFrames < pageReplies.size() ? pageReplies[nFrames] : '!';
                ++nFrames;
                if (reply != 0)
                    line->DeliverAtUs(nowUs + 2000, {reply});
            }
            (void)p;
        };
    }

    // Writes that form page frames: [number hi, number lo, data..., checksum].
    std::vector<std::vector<uint8_t>> Frames() const
    {
        // Skips the entry code (sizeof minus the literal's NUL), then cuts whole 259-byte frames;
        // a trailing end marker is shorter and drops out. Example: 20 + 3 × 259 + 2 = 799 bytes
        // give 3 frames.
        std::vector<std::vector<uint8_t>> frames;
        std::vector<uint8_t> all = line->AllWritten();
        const size_t nEntry = sizeof(BOOT_LOADER_ENTRY_CODE) - 1;
        size_t i = nEntry;
        while (i + 259 <= all.size()) {
            frames.emplace_back(all.begin() + static_cast<long>(i), all.begin() + static_cast<long>(i + 259));
            i += 259;
        }
        return frames;
    }

    // Last n bytes written; n must not exceed what was written.
    std::vector<uint8_t> Tail(size_t n) const
    {
        const std::vector<uint8_t> all = line->AllWritten();
        return std::vector<uint8_t>(all.end() - static_cast<long>(n), all.end());
    }

    CVirtualClock clock;
    std::shared_ptr<CScriptedLine> line;
    // Declared before port, so the ports exist when the constructor body opens it and outlive it
    // on destruction.
    CFixedPorts ports = EveryComPort();
    // Declared after clock, line and ports, so it is destroyed before the things its device refers
    // to.
    std::unique_ptr<CRS232> port;
    CNativeFileSystem files;
    CTestDir dir;
    CRecordedNotices notices;
};

TEST_F(BootLoaderProtocolTest, ThreePagesTravelWithNumbersChecksumsAndEndMarker)
{
    // 768 bytes through iota wrap in uint8_t, so each of the 3 pages holds 0..255 and the frames
    // can be checked against one known checksum.
    std::vector<uint8_t> image(768);
    std::iota(image.begin(), image.end(), 0);
    WriteImage(image);
    AnswerLikeABase();

    EXPECT_EQ(Run(), EBootLoaderEnding::E8_Completed);

    const std::vector<uint8_t> all = line->AllWritten();
    // 20 entry bytes, 3 frames of 259 and the 2-byte end marker: 799.
    ASSERT_EQ(all.size(), 20u + 3u * 259u + 2u);
    EXPECT_EQ(std::string(all.begin(), all.begin() + 20), BOOT_LOADER_ENTRY_CODE);
    const auto frames = Frames();
    ASSERT_EQ(frames.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        const auto& f = frames[static_cast<size_t>(k)];
        EXPECT_EQ(f[0], 0x00);
        // Pages under 256 have a zero high byte, so the low byte equals k.
        EXPECT_EQ(f[1], k);
        EXPECT_TRUE(std::equal(f.begin() + 2, f.begin() + 258, image.begin() + k * 256));
        // 0 + 1 + … + 255 = 32640 = 0x7F80, and only the low byte is kept.
        EXPECT_EQ(f[258], 0x80) << "bytes 0..255 sum to 0x80 modulo 256";
    }
    EXPECT_EQ(Tail(2), (std::vector<uint8_t>{0xFF, 0xFF}));
    EXPECT_EQ(notices.versions, std::vector<std::string>{"OD-BASE-2.30"});
    EXPECT_EQ(notices.pages, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}}));
}

TEST_F(BootLoaderProtocolTest, PausesAndPurgeComeInTheirOrderAndLength)
{
    // 256 × 0xFF = 0xFF00, so this page's checksum is 0x00.
    WriteImage(std::vector<uint8_t>(256, 0xFF));
    AnswerLikeABase();
    // Taken before Run, so the first write's time shows the settle pause alone.
    const uint64_t nStartUs = clock.NowUs();

    ASSERT_EQ(Run(), EBootLoaderEnding::E8_Completed);

    // Settle 100 ms, purge, entry code; the Base answers 5 ms later.
    const auto& w = line->writes;
    EXPECT_EQ(line->calls.back(), "Purge");
    // The entry code leaves 100 ms after the start, that is, after the settle pause.
    EXPECT_EQ(w[0].nAtUs - nStartUs, 100000u);
    // Page number as two one-byte writes, then 20 ms, data, 10 ms, checksum 0x00.
    ASSERT_EQ(w.size(), 1u + 2u + 1u + 1u + 2u);
    EXPECT_EQ(w[1].bytes.size(), 1u);
    EXPECT_EQ(w[2].bytes.size(), 1u);
    EXPECT_EQ(w[3].nAtUs - w[2].nAtUs, 20000u);
    EXPECT_EQ(w[3].bytes.size(), 256u);
    EXPECT_EQ(w[4].nAtUs - w[3].nAtUs, 10000u);
    EXPECT_EQ(w[4].bytes, std::vector<uint8_t>{0x00});
    // 20 ms after the checksum the reply is awaited; it came 2 ms after it.
    EXPECT_EQ(w[5].nAtUs - w[4].nAtUs, 20000u);
    EXPECT_EQ(clock.NowUs() - w[6].nAtUs, 20000u) << "pause after the end marker";
}

TEST_F(BootLoaderProtocolTest, PageIndexTravelsHighByteFirst)
{
    // 300 pages, so the last index 299 = 0x012B needs both number bytes.
    WriteImage(std::vector<uint8_t>(300 * 256, 0x11));
    AnswerLikeABase();
    ASSERT_EQ(Run(), EBootLoaderEnding::E8_Completed);
    const auto frames = Frames();
    ASSERT_EQ(frames.size(), 300u);
    EXPECT_EQ(frames[299][0], 0x01);
    EXPECT_EQ(frames[299][1], 0x2B);
}

TEST_F(BootLoaderProtocolTest, FourResendsThenAcceptCompleteThePageAndResetTheCount)
{
    std::vector<uint8_t> image(512);
    std::iota(image.begin(), image.end(), 0);
    WriteImage(image);
    // Page 0: four '@' then '!'; page 1: four '@' then '!' again.
    AnswerLikeABase({'@', '@', '@', '@', '!', '@', '@', '@', '@', '!'});

    EXPECT_EQ(Run(), EBootLoaderEnding::E8_Completed);
    const auto frames = Frames();
    ASSERT_EQ(frames.size(), 10u);
    // Every resend must equal the first frame, number and checksum included.
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(frames[i], frames[0]) << "resend " << i << " repeats page 0 byte for byte";
    // Frame 5 is the first one of page 1.
    EXPECT_EQ(frames[5][1], 1);
    // Page notices come once per page, however often it is resent.
    EXPECT_EQ(notices.pages, (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}})) << "no notice on a resend";
}

TEST_F(BootLoaderProtocolTest, ResendUsesThePageAsFirstReadEvenIfTheFileChanges)
{
    WriteImage(std::vector<uint8_t>(256, 0x22));
    AnswerLikeABase({'@', '!'});
    // Rewrite the image after the first frame has left: the resend must not
    // read the file again.
    auto inner = line->onWrite;
    bool bChanged = false;
    line->onWrite = [&](const uint8_t* p, size_t n, uint64_t t) {
        // The first 256-byte write is page 0's data, so the file changes after the frame's data is
        // out and before the '@' is read.
        if (!bChanged && n == 256) {
            bChanged = true;
            WriteImage(std::vector<uint8_t>(256, 0x33));
        }
        inner(p, n, t);
    };
    EXPECT_EQ(Run(), EBootLoaderEnding::E8_Completed);
    const auto frames = Frames();
    ASSERT_EQ(frames.size(), 2u);
    // frames[1] is the resend; its first data byte still holds the original 0x22.
    EXPECT_EQ(frames[1][2], 0x22);
}

// The tick counter wraps in the settle time, in the version wait, in the
// middle of the pages and in the pause after the end marker.
class BootLoaderWrapTest : public BootLoaderProtocolTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(BootLoaderWrapTest, PausesAndLimitsHoldAcrossTheWrap)
{
    // The durations are measured with NowUs, so the checks hold whatever the starting tick.
    clock.SetTickNow(GetParam());
    WriteImage(std::vector<uint8_t>(256 * 4, 0x10));
    // The version and ready reply comes 60 ms after the entry code, later than the 20 ms pause
    // that follows it.
    AnswerLikeABase({}, Bytes("OD-BASE-2.30\r!"), 60000);
    const uint64_t nStartUs = clock.NowUs();

    ASSERT_EQ(Run(), EBootLoaderEnding::E8_Completed);

    // The version comes 60 ms after the entry code; each page takes its 50 ms
    // of pauses (the reply is there when they end); 20 ms after the end marker.
    EXPECT_EQ((clock.NowUs() - nStartUs) / 1000, 100u + 60u + 4u * 50u + 20u);
    const auto& w = line->writes;
    // Writes from index 1 come in fours per page (high, low, data, checksum); with 4 pages there
    // are 19 writes, so i runs 1, 5, 9, 13 and the two end-marker bytes are never read as a page.
    for (size_t i = 1; i + 3 < w.size(); i += 4) {
        EXPECT_EQ(w[i + 2].nAtUs - w[i + 1].nAtUs, 20000u);
        EXPECT_EQ(w[i + 3].nAtUs - w[i + 2].nAtUs, 10000u);
    }
}

TEST_P(BootLoaderWrapTest, VersionLimitHoldsAcrossTheWrap)
{
    clock.SetTickNow(GetParam());
    // No Base is scripted, so the line stays silent and only the version limit ends the run.
    WriteImage(std::vector<uint8_t>(256));
    const uint64_t nStartUs = clock.NowUs();
    EXPECT_EQ(Run(), EBootLoaderEnding::E1_NoVersionReply);
    EXPECT_EQ((clock.NowUs() - nStartUs) / 1000, 3120u);
}

// Starting ticks at, and some way before, the 32-bit maximum, plus 0 as the case with no wrap.
INSTANTIATE_TEST_SUITE_P(Wraps, BootLoaderWrapTest,
                         ::testing::Values(0xFFFFFFFFu - 50u, 0xFFFFFFFFu - 1000u, 0xFFFFFFFFu - 250u,
                                           0xFFFFFFFFu - 380u, 0xFFFFFFFFu, 0u));

// One way the dialogue can end, with the replies that cause it and the number of frames expected
// on the line.
struct CEndingCase {
    const char* name;
    bool bOwnEntryReply;         // answer the entry code with reply instead of the right version
    std::vector<uint8_t> reply;  // sent 5 ms after the entry code
    std::vector<uint8_t> pageReplies;
    EBootLoaderEnding ending;
    // Whole 259-byte frames found after the entry code.
    size_t nFramesSent;
};

class BootLoaderEndingTest : public BootLoaderProtocolTest, public ::testing::WithParamInterface<CEndingCase> {};

TEST_P(BootLoaderEndingTest, EndsAsTheBaseAnswers)
{
    const CEndingCase& c = GetParam();
    // Two pages, so a failure on page 1 still leaves page 0 sent.
    WriteImage(std::vector<uint8_t>(512, 0x5A));
    if (c.bOwnEntryReply)
        AnswerLikeABase(c.pageReplies, c.reply);
    else
        AnswerLikeABase(c.pageReplies);
    EXPECT_EQ(Run(), c.ending);
    EXPECT_EQ(Frames().size(), c.nFramesSent);
    if (c.ending != EBootLoaderEnding::E8_Completed) {
        const auto all = line->AllWritten();
        // The size guard needs at least 20 entry bytes plus 2 before it looks at the last two
        // bytes.
        EXPECT_FALSE(all.size() >= 22 && all[all.size() - 1] == 0xFF && all[all.size() - 2] == 0xFF)
            << "no end marker after a failure";
    }
}

// The version must be exactly 12 characters before the CR: 11 or 13 is refused even when the 13
// contain the right text. With CR LF the LF is read where the ready character belongs. {'!', 0}
// accepts page 0 and leaves page 1 silent, so 2 frames and E6. Five '@' on one page are refused,
// so 5 frames, or 6 when page 0 went first.
INSTANTIATE_TEST_SUITE_P(
    Endings, BootLoaderEndingTest,
    ::testing::Values(
        CEndingCase{"Silence", true, {}, {}, EBootLoaderEnding::E1_NoVersionReply, 0},
        CEndingCase{
            "ElevenCharacters", true, Bytes("OD-BASE-2.3\r!"), {}, EBootLoaderEnding::E2_InvalidVersionReply, 0},
        CEndingCase{
            "ThirteenCharacters", true, Bytes("OD-BASE-2.30x\r!"), {}, EBootLoaderEnding::E2_InvalidVersionReply, 0},
        CEndingCase{"ThirteenHoldingTheVersion",
                    true,
                    Bytes("xOD-BASE-2.30\r!"),
                    {},
                    EBootLoaderEnding::E2_InvalidVersionReply,
                    0},
        CEndingCase{"WrongVersion", true, Bytes("OD-BASE-2.31\r!"), {}, EBootLoaderEnding::E2_InvalidVersionReply, 0},
        CEndingCase{"NoReady", true, Bytes("OD-BASE-2.30\r"), {}, EBootLoaderEnding::E3_NoReadyReply, 0},
        CEndingCase{
            "CrLfTakesLfAsReady", true, Bytes("OD-BASE-2.30\r\n!"), {}, EBootLoaderEnding::E4_InvalidReadyReply, 0},
        CEndingCase{"WrongReady", true, Bytes("OD-BASE-2.30\r?"), {}, EBootLoaderEnding::E4_InvalidReadyReply, 0},
        CEndingCase{"NoPageReply", false, {}, {'!', 0}, EBootLoaderEnding::E6_NoPageReply, 2},
        CEndingCase{"UnknownPageReply", false, {}, {'X'}, EBootLoaderEnding::E7_InvalidPageReply, 1},
        CEndingCase{
            "FifthResendRequest", false, {}, {'@', '@', '@', '@', '@'}, EBootLoaderEnding::E7_InvalidPageReply, 5},
        CEndingCase{"ResendsOnSecondPage",
                    false,
                    {},
                    {'!', '@', '@', '@', '@', '@'},
                    EBootLoaderEnding::E7_InvalidPageReply,
                    6}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(BootLoaderProtocolTest, NoVersionReplyEndsAfterThreeSeconds)
{
    WriteImage(std::vector<uint8_t>(256));
    const uint64_t nStartUs = clock.NowUs();
    EXPECT_EQ(Run(), EBootLoaderEnding::E1_NoVersionReply);
    // 100 settle + 20 after the entry code + 3000.
    EXPECT_EQ((clock.NowUs() - nStartUs) / 1000, 3120u);
}

TEST_F(BootLoaderProtocolTest, NoReadyCharacterEndsTwoSecondsAfterTheCr)
{
    WriteImage(std::vector<uint8_t>(256));
    // The 20-byte write is the entry code; only the version and CR follow, with no ready
    // character.
    line->onWrite = [this](const uint8_t*, size_t n, uint64_t t) {
        if (n == 20)
            line->DeliverAtUs(t + 1000, Bytes("OD-BASE-2.30\r"));
    };
    const uint64_t nStartUs = clock.NowUs();
    EXPECT_EQ(Run(), EBootLoaderEnding::E3_NoReadyReply);
    // The CR arrives at 101 ms but is read when the pause ends at 120 ms, so the 2 s ready limit
    // runs out at 2120 ms.
    EXPECT_EQ((clock.NowUs() - nStartUs) / 1000, 100u + 20u + 2000u) << "the ready limit starts at the CR";
    EXPECT_EQ(notices.versions.size(), 1u) << "the version notice comes before the wait for ready";
}

TEST_F(BootLoaderProtocolTest, VersionLimitCoversTheWholeReplyNotEachCharacter)
{
    WriteImage(std::vector<uint8_t>(256));
    // Characters trickle in; the CR lands exactly at the limit: E1, not E2.
    line->onWrite = [this](const uint8_t*, size_t n, uint64_t t) {
        if (n != 20)
            return;
        const std::string reply = "OD-BASE-2.30\r!";
        // Measured from the end of the 20 ms pause, characters 0–11 arrive every 200 ms up to 2.2
        // s, and the CR (index 12) arrives at exactly 3.0 s. Gaps this short would never trip a
        // limit that restarts per character.
        for (size_t i = 0; i < reply.size(); ++i)
            line->DeliverAtUs(t + 20000 + (i == 12 ? 3000000 : i * 200000), {static_cast<uint8_t>(reply[i])});
    };
    EXPECT_EQ(Run(), EBootLoaderEnding::E1_NoVersionReply);
    // Running out of time ends the run before any version notice.
    EXPECT_TRUE(notices.versions.empty());
}

TEST_F(BootLoaderProtocolTest, CrJustInsideTheLimitIsAccepted)
{
    WriteImage(std::vector<uint8_t>(256));
    // 20 ms pause plus 2999 ms, so the CR lands 1 ms before the 3000 ms limit.
    AnswerLikeABase({}, Bytes("OD-BASE-2.30\r!"), 20000 + 2999000);
    EXPECT_EQ(Run(), EBootLoaderEnding::E8_Completed);
}

TEST_F(BootLoaderProtocolTest, TwelveCharactersStartingWithNulAreTheEmptyAlternativeVersion)
{
    WriteImage(std::vector<uint8_t>(256));
    std::vector<uint8_t> reply(12, 'A');
    // A leading NUL makes the reported version the empty string, though 12 characters came.
    reply[0] = 0;
    reply.push_back('\r');
    reply.push_back('!');
    AnswerLikeABase({}, reply);
    EXPECT_EQ(Run(), EBootLoaderEnding::E8_Completed);
    EXPECT_EQ(notices.versions, std::vector<std::string>{""});
}

TEST_F(BootLoaderProtocolTest, FailedReadDuringVersionReplyIsInvalid)
{
    WriteImage(std::vector<uint8_t>(256));
    line->onWrite = [this](const uint8_t*, size_t n, uint64_t t) {
        if (n == 20)
            line->DeliverAtUs(t + 1000, Bytes("OD-BASE-2.30\r!"));
    };
    // The first read fails while the version is awaited; this ends as E2, not as silence (E1).
    line->nReadFailures = 1;
    EXPECT_EQ(Run(), EBootLoaderEnding::E2_InvalidVersionReply);
}

TEST_F(BootLoaderProtocolTest, FailedReadOfPageReplyCountsAsInvalidReply)
{
    WriteImage(std::vector<uint8_t>(256));
    AnswerLikeABase();
    auto inner = line->onWrite;
    line->onWrite = [&](const uint8_t* p, size_t n, uint64_t t) {
        inner(p, n, t);
        // After entry, high, low and data, the checksum is write 5; the read for its reply is made
        // to fail.
        if (n == 1 && line->writes.size() == 5)  // the checksum
            line->nReadFailures = 1;
    };
    EXPECT_EQ(Run(), EBootLoaderEnding::E7_InvalidPageReply);
}

TEST_F(BootLoaderProtocolTest, MissingImageEndsAfterTheReadyCharacter)
{
    // No image is written, so opening it fails, and that is found only after the ready character
    // has been read.
    AnswerLikeABase();
    EXPECT_EQ(Run(), EBootLoaderEnding::E5_ImageUnopenable);
    EXPECT_EQ(line->AllWritten().size(), 20u) << "only the entry code was sent";
}

TEST_F(BootLoaderProtocolTest, ImageIsReadThroughItsHandleNotByName)
{
    WriteImage(std::vector<uint8_t>(256, 0x11));
    // Opened before the file is replaced, as the update builds the image and then holds it.
    const auto image = files.OpenExclusive(PageImagePath(dir.Path()), false, true);
    ASSERT_NE(image, nullptr);
    // Another image takes the name after the build, where the system lets it.
    TryReplaceFile(PageImagePath(dir.Path()), std::vector<uint8_t>(512, 0x22));
    AnswerLikeABase();

    CDeviceLink link{*port, clock};
    EXPECT_EQ(RunBootLoaderProtocol(link, image.get(), notices), EBootLoaderEnding::E8_Completed);
    ASSERT_EQ(Frames().size(), 1u);
    EXPECT_EQ(Frames()[0][2], 0x11) << "the bytes that were built, not those now named so";
}

// Each write of the dialogue, counted from the entry code. The Base answers
// every frame '!' whether or not all of it arrived (a fuzzed Base did, and an
// update that looked at no write result then reported success): the first
// write the driver refuses ends the dialogue, whatever the Base says.
struct CWriteFailureCase {
    const char* name;
    int nRefused;  // the write refused; the writes before it went
};

class BootLoaderWriteFailureTest : public BootLoaderProtocolTest,
                                   public ::testing::WithParamInterface<CWriteFailureCase> {};

TEST_P(BootLoaderWriteFailureTest, RefusedWriteEndsAsAConnectionLostThoughTheBaseAnswers)
{
    WriteImage(std::vector<uint8_t>(512, 0x5A));
    // Write index = attempts − 1. Index 0 (entry code) gets version and ready after 5 ms; indexes
    // 4 and 8 are the two checksums and get '!' after 2 ms; 9 and 10 are the end marker.
    auto answer = [this](uint64_t nowUs) {
        const int nWrite = line->nWriteAttempts - 1;
        if (nWrite == 0)
            line->DeliverAtUs(nowUs + 5000, Bytes("OD-BASE-2.30\r!"));
        else if (nWrite % 4 == 0)
            line->DeliverAtUs(nowUs + 2000, {'!'});
    };
    line->onWrite = [answer](const uint8_t*, size_t, uint64_t nowUs) { answer(nowUs); };
    // The same answers run on the refused write, so the Base replies even to a frame that never
    // went out.
    line->onRefusedWrite = answer;
    line->nRefusedWrite = GetParam().nRefused;
    EXPECT_EQ(Run(), EBootLoaderEnding::E10_ConnectionLost);
    // Attempts = nRefused + 1, so the refused write was the last one tried.
    EXPECT_EQ(line->nWriteAttempts, GetParam().nRefused + 1) << "nothing written after the refused write";
}

// Writes: entry code; per page: number high, number low, data, checksum;
// then the two end-marker bytes.
INSTANTIATE_TEST_SUITE_P(Writes, BootLoaderWriteFailureTest,
                         ::testing::Values(CWriteFailureCase{"EntryCode", 0}, CWriteFailureCase{"PageNumberHigh", 1},
                                           CWriteFailureCase{"PageNumberLow", 2}, CWriteFailureCase{"PageData", 3},
                                           CWriteFailureCase{"Checksum", 4}, CWriteFailureCase{"SecondPageChecksum", 8},
                                           CWriteFailureCase{"FirstEndMarkerByte", 9},
                                           CWriteFailureCase{"SecondEndMarkerByte", 10}),
                         [](const ::testing::TestParamInfo<CWriteFailureCase>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(BootLoaderProtocolTest, EmptyImageSendsNoPageAndNoEndMarker)
{
    // A zero-byte image ends as E9 after the entry code, with no page notice and no end marker.
    WriteImage({});
    AnswerLikeABase();
    EXPECT_EQ(Run(), EBootLoaderEnding::E9_EmptyImage);
    EXPECT_EQ(line->AllWritten().size(), 20u);
    EXPECT_TRUE(notices.pages.empty());
}

TEST_F(BootLoaderProtocolTest, ImageShorterThanAPageSendsNothingOfIt)
{
    // 255 bytes make zero whole pages: a partial page is not sent, so 255 bytes end like an empty
    // image.
    WriteImage(std::vector<uint8_t>(255, 0x44));
    AnswerLikeABase();
    EXPECT_EQ(Run(), EBootLoaderEnding::E9_EmptyImage);
    EXPECT_EQ(line->AllWritten().size(), 20u);
}

TEST_F(BootLoaderProtocolTest, StopRequestEndsTheTransferWithoutEndMarker)
{
    WriteImage(std::vector<uint8_t>(256 * 4, 0x01));
    AnswerLikeABase();
    std::atomic<bool> bStop{false};
    auto inner = line->onWrite;
    line->onWrite = [&](const uint8_t* p, size_t n, uint64_t t) {
        inner(p, n, t);
        // Frames is recomputed on every write and reaches 2 when the second checksum is written;
        // inner runs first so the reply is still scheduled.
        if (Frames().size() == 2)
            bStop = true;
    };
    EXPECT_EQ(Run(&bStop), EBootLoaderEnding::Stopped);
    EXPECT_EQ(Frames().size(), 2u);
    // 256 × 0x01 = 0x100, so the last byte written is the second frame's checksum 0x00, not an
    // end-marker byte.
    EXPECT_NE(Tail(1), std::vector<uint8_t>{0xFF});
}

TEST_F(BootLoaderProtocolTest, LineHungUpWhileAPageReplyIsAwaitedEndsAtOnce)
{
    WriteImage(std::vector<uint8_t>(256 * 2, 0x01));
    // The scripted Base stays silent after page 0, so only the hang-up can end the wait.
    AnswerLikeABase({0});  // the first page gets no reply: the line hangs up instead
    auto inner = line->onWrite;
    line->onWrite = [&](const uint8_t* p, size_t n, uint64_t t) {
        inner(p, n, t);
        if (Frames().size() == 1)
            line->bHungUp = true;
    };
    EXPECT_EQ(Run(), EBootLoaderEnding::E10_ConnectionLost);
    // Ending under 1 s and after fewer than 10 waits shows the wait watches the line, not only its
    // limit.
    EXPECT_LT(clock.NowMs(), 1000u) << "not the page-reply limit: the hang-up itself ends it";
    EXPECT_LT(line->nWaitCalls, 10u);
}

}  // namespace
