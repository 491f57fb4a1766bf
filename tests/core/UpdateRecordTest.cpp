// The update record's line and file, the summary table and the names the
// trace files of several ports get.
#include "app/UpdateRecord.h"
#include "app/CommandLineUpdate.h"
#include "app/SummaryTable.h"
#include "app/UpdateRun.h"
#include "tests/support/FlatJson.h"
#include "tests/support/TempDir.h"

#include "NativeFiles.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;

// One moment given as a calendar day plus an offset into that day, and the exact text UtcTimeText
// must give for it; name becomes the test's suffix.
struct CTimeCase {
    const char* name;
    sys_days day;
    milliseconds timeOfDay;
    const char* text;
};

class UtcTimeTextTest : public ::testing::TestWithParam<CTimeCase> {};

TEST_P(UtcTimeTextTest, IsIso8601InUtcToTheMillisecond)
{
    // The time point is midnight of the day plus timeOfDay, so in LeapDayLastMillisecond
    // 2024-02-29 plus 24h - 1ms must print as 23:59:59.999 on the same day: the last millisecond
    // is kept and does not carry into March 1.
    EXPECT_EQ(UtcTimeText(system_clock::time_point(GetParam().day) + GetParam().timeOfDay), GetParam().text);
}

// The cases are the clock's zero, the last millisecond of a leap day, and a moment with every
// field nonzero; the lambda names each instance after its name field, so names must be unique and
// valid test identifiers.
INSTANTIATE_TEST_SUITE_P(Moments, UtcTimeTextTest,
                         ::testing::Values(CTimeCase{"Epoch", sys_days{1970y / 1 / 1}, 0ms, "1970-01-01T00:00:00.000Z"},
                                           CTimeCase{"LeapDayLastMillisecond", sys_days{2024y / 2 / 29}, 24h - 1ms,
                                                     "2024-02-29T23:59:59.999Z"},
                                           CTimeCase{"Today", sys_days{2026y / 12 / 13}, 2h + 14min + 56s + 123ms,
                                                     "2026-12-13T02:14:56.123Z"}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// A completed update with 256 of 256 pages and two resends, used as the base that later tests
// alter field by field; latency, text and the exit code are left as a fresh result has them.
CPortUpdateResult SampleResult()
{
    CPortUpdateResult result;
    result.strPort = "COM4";
    result.strDevice = "/dev/serial/by-id/usb-FTDI-if00";
    result.hardware =
        CInstalledPort{"COM4", "/dev/serial/by-id/usb-FTDI-if00", "/dev/ttyUSB0", "FT232R USB UART", "A10K3ZQ8"};
    result.hardware.vendorId = "0403";
    result.hardware.productId = "6001";
    result.hardware.manufacturer = "FTDI";
    result.strBootLoaderVersion = "OD-BASE-2.30";
    result.strEnding = "E8";
    result.bCompleted = true;
    result.bBaseAnswered = true;
    result.nPages = 256;
    result.nPagesTaken = 256;
    result.nResends = 2;
    result.nTransferMs = 18123;
    result.nDurationMs = 21000;
    // The fields go in the order file, version, size, hash, as the expected record below shows:
    // fw.bin, 2.31, 65536, and 64 'a' characters.
    result.firmware = CFirmwareFacts{"fw.bin", "2.31", 65536, std::string(64, 'a')};
    return result;
}

TEST(UpdateRecordLineTest, IsOneJsonObjectOnOneLineWithEveryField)
{
    // Host and time are passed in rather than taken from the machine, which keeps the produced
    // line fixed for comparison.
    const std::string line = UpdateRecordLine(SampleResult(), "line-pc-07", "2026-12-13T02:14:56.123Z");
    ASSERT_EQ(line.back(), '\n');
    // The first line feed must also be the last character, so no field value can break the record
    // into two lines.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
    const auto parsed = ParseFlatJson(line);
    ASSERT_TRUE(parsed.has_value()) << line;
    // Every value is compared as text after flat parsing, so numbers and true appear as strings;
    // latency, exit_code and text must be present even though SampleResult sets none of them.
    const CFlatJson expected = {{"time", "2026-12-13T02:14:56.123Z"},
                                {"host", "line-pc-07"},
                                {"port", "COM4"},
                                {"device", "/dev/serial/by-id/usb-FTDI-if00"},
                                {"tty", "/dev/ttyUSB0"},
                                {"usb_vendor_id", "0403"},
                                {"usb_product_id", "6001"},
                                {"usb_manufacturer", "FTDI"},
                                {"usb_product", "FT232R USB UART"},
                                {"usb_serial", "A10K3ZQ8"},
                                {"firmware_file", "fw.bin"},
                                {"firmware_size", "65536"},
                                {"firmware_sha256", std::string(64, 'a')},
                                {"firmware_version", "2.31"},
                                {"boot_loader_version", "OD-BASE-2.30"},
                                {"latency", ""},
                                {"ending", "E8"},
                                {"completed", "true"},
                                {"exit_code", "0"},
                                {"pages", "256"},
                                {"pages_sent", "256"},
                                {"resends", "2"},
                                {"transfer_ms", "18123"},
                                {"duration_ms", "21000"},
                                {"text", ""}};
    EXPECT_EQ(*parsed, expected);
}

TEST(UpdateRecordLineTest, HostileTextStaysOneParsableLine)
{
    CPortUpdateResult result = SampleResult();
    // The trailing byte \xE9 is not valid UTF-8 alone; only the first 8 characters are compared
    // below, so how that byte is re-encoded is left open.
    result.firmware.strFile = "fw\"\n\x1b[2J\xE9.bin";  // a quote, a line feed, an escape, Windows-1252
    result.strDevice = "/dev/pts/3\\";
    // The carriage return and line feed in the host check that every field is escaped, not only
    // the firmware file name.
    const std::string line = UpdateRecordLine(result, "pc\r\n", "t");
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    const auto parsed = ParseFlatJson(line);
    ASSERT_TRUE(parsed.has_value()) << line;
    // A backslash at the end of a value must come back intact rather than escaping the closing
    // quote.
    EXPECT_EQ(parsed->at("device"), "/dev/pts/3\\");
    EXPECT_EQ(parsed->at("host"), "pc\r\n");
    EXPECT_EQ(parsed->at("firmware_file").substr(0, 8), "fw\"\n\x1b[2J");
}

// Both records are opened before any write, and appends from them interleave.
TEST(UpdateRecordFileTest, AppendsWholeLinesAfterWhatIsThere)
{
    CTestDir dir;
    dir.Write("record.jsonl", "{\"earlier\":1}\n");
    CNativeFileSystem files;
    CUpdateRecord first(files, dir.File("record.jsonl"));
    CUpdateRecord second(files, dir.File("record.jsonl"));
    std::string strError;
    ASSERT_TRUE(first.Open(strError)) << strError;
    ASSERT_TRUE(second.Open(strError)) << strError;
    ASSERT_TRUE(first.Append("{\"a\":1}\n", strError));
    ASSERT_TRUE(second.Append("{\"b\":2}\n", strError));
    ASSERT_TRUE(first.Append("{\"c\":3}\n", strError));
    const std::vector<uint8_t> bytes = dir.Read("record.jsonl");
    // The expected order shows each Append writing at the file's current end rather than at a
    // position kept per object, and the earlier line is kept.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "{\"earlier\":1}\n{\"a\":1}\n{\"b\":2}\n{\"c\":3}\n")
        << "each write lands at the end, whoever opened the file first";
}

// Open creates a missing file; given a folder, it fails with a message naming the folder.
TEST(UpdateRecordFileTest, ANewRecordIsCreatedAndAFolderIsRefusedInWords)
{
    CTestDir dir;
    CNativeFileSystem files;
    std::string strError;
    CUpdateRecord fresh(files, dir.File("new.jsonl"));
    EXPECT_TRUE(fresh.Open(strError)) << strError;
    EXPECT_TRUE(dir.Exists("new.jsonl"));

    CUpdateRecord folder(files, dir.Path());
    EXPECT_FALSE(folder.Open(strError));
    EXPECT_NE(strError.find("cannot be written: it is a folder"), std::string::npos) << strError;
    // A separate error string keeps the Append message check from passing on the text Open left
    // behind.
    std::string strAppendError;
    EXPECT_FALSE(folder.Append("{}\n", strAppendError)) << "nothing to write to";
    EXPECT_NE(strAppendError.find("could not be written"), std::string::npos);
}

// The file name in the description is looked up in the given folder; the size is the byte count,
// so "abc" gives 3.
TEST(FirmwareFactsTest, SizeAndSha256OfTheFileTheDescriptionNames)
{
    CTestDir dir;
    dir.Write("fw.bin", "abc");
    CNativeFileSystem files;
    CFirmwareDescription desc;
    desc.strFirmwareFile = "fw.bin";
    desc.strFirmwareVersion = "2.31";
    const CFirmwareFacts facts = ReadFirmwareFacts(files, dir.Path(), desc);
    EXPECT_EQ(facts.nSize, 3);
    EXPECT_EQ(facts.strSha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(facts.strVersion, "2.31");

    // For a missing file the size is -1 and the hash empty, but the named file is still reported.
    desc.strFirmwareFile = "gone.bin";
    const CFirmwareFacts missing = ReadFirmwareFacts(files, dir.Path(), desc);
    EXPECT_EQ(missing.nSize, -1);
    EXPECT_EQ(missing.strSha256, "");
    EXPECT_EQ(missing.strFile, "gone.bin");
}

// A trace file name, the port, whether several ports run at once, and the name TraceFileOf must
// give.
struct CTraceNameCase {
    const char* name;
    const char* file;
    const char* port;
    bool bSeveral;
    const char* expected;
};

class TraceFileOfTest : public ::testing::TestWithParam<CTraceNameCase> {};

TEST_P(TraceFileOfTest, NamesOneFilePerPort)
{
    EXPECT_EQ(TraceFileOf(GetParam().file, GetParam().port, GetParam().bSeveral), GetParam().expected);
}

// With one port the name is kept; with several, "-" and the port go before the extension of the
// last path part. A dot in a folder name or a leading dot is not an extension, slashes in the port
// become underscores ("/dev/pts/3" gives "t-_dev_pts_3.log"), and backslashes also count as folder
// separators.
INSTANTIATE_TEST_SUITE_P(
    Names, TraceFileOfTest,
    ::testing::Values(CTraceNameCase{"OnePortKeepsTheName", "trace.txt", "COM3", false, "trace.txt"},
                      CTraceNameCase{"BeforeTheExtension", "trace.txt", "COM3", true, "trace-COM3.txt"},
                      CTraceNameCase{"NoExtension", "trace", "COM12", true, "trace-COM12"},
                      CTraceNameCase{"DotInTheFolderOnly", "logs.d/trace", "COM3", true, "logs.d/trace-COM3"},
                      CTraceNameCase{"HiddenFile", "/tmp/.trace", "COM3", true, "/tmp/.trace-COM3"},
                      CTraceNameCase{"DevicePathFlattened", "t.log", "/dev/pts/3", true, "t-_dev_pts_3.log"},
                      CTraceNameCase{"WindowsFolder", "C:\\logs.d\\trace", "COM3", true, "C:\\logs.d\\trace-COM3"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// An empty list gives 0; otherwise the first nonzero code in list order wins, so {0,17,18} gives
// 17 and {18,0,17} gives 18, not the smallest code.
TEST(RunExitCodeTest, ZeroOnlyWhenEveryBaseCompletedElseTheFirstFailureInPortOrder)
{
    auto result = [](int nExit) {
        CPortUpdateResult r;
        r.nExitCode = nExit;
        return r;
    };
    EXPECT_EQ(RunExitCode({}), 0);
    EXPECT_EQ(RunExitCode({result(0), result(0)}), 0);
    EXPECT_EQ(RunExitCode({result(0), result(17), result(18)}), 17);
    EXPECT_EQ(RunExitCode({result(18), result(0), result(17)}), 18);
}

// Three rows: a completed update, one that ended E7 after 3 pages, and one with only a port name,
// the ending "port" and 40 ms.
TEST(SummaryTableTest, AlignsItsColumnsAndNamesTheFailedPorts)
{
    CPortUpdateResult done = SampleResult();
    CPortUpdateResult failed = SampleResult();
    failed.strPort = "COM12";
    failed.strDevice = "/dev/ttyUSB3";
    failed.strEnding = "E7";
    failed.bCompleted = false;
    failed.nPagesTaken = 3;
    CPortUpdateResult neverOpened;
    neverOpened.strPort = "/dev/pts/\x1b[2J9";
    neverOpened.strEnding = "port";
    neverOpened.nDurationMs = 40;
    const std::string table = SummaryTable({done, failed, neverOpened});
    std::vector<std::string> lines;
    // Text after the last line feed is dropped; the table ends in one, so the five lines are
    // header, three rows and the Failed line.
    for (size_t start = 0, end; (end = table.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(table.substr(start, end - start));
    ASSERT_EQ(lines.size(), 5u) << table;
    // Each row's ending must start at the header's Ending offset, so every column is padded to its
    // widest cell, including the long escaped port name.
    const size_t nEnding = lines[0].find("Ending");
    EXPECT_EQ(lines[1].find("E8 completed"), nEnding) << table;
    EXPECT_EQ(lines[2].find("E7"), nEnding) << table;
    EXPECT_EQ(lines[3].find("port"), nEnding) << table;
    EXPECT_NE(lines[1].find("256/256"), std::string::npos);
    // The 18123 ms transfer shows as 18.1 s; the row with no transfer falls back to its 40 ms
    // duration, shown as 0.0 s.
    EXPECT_NE(lines[1].find("18.1 s"), std::string::npos) << "the transfer's time";
    EXPECT_NE(lines[3].find("0.0 s"), std::string::npos) << "no transfer: the update's own time";
    EXPECT_EQ(table.find('\x1b'), std::string::npos) << "a hostile device name cannot steer the terminal";
    // Only the two failed ports are listed, in order, and the escape byte appears as the four
    // characters \x1B.
    EXPECT_EQ(lines[4], "Failed: COM12, /dev/pts/\\x1B[2J9");
    // With no failure, the last line (after the second-to-last line feed) is this sentence instead
    // of a Failed line.
    EXPECT_EQ(SummaryTable({done}).substr(SummaryTable({done}).rfind('\n', SummaryTable({done}).size() - 2) + 1),
              "Every Base was updated.\n");
}

}  // namespace
