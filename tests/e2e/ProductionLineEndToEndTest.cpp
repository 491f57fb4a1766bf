// orvendale-update updating several simulated Bases in one run, as a
// production line does: all at once, as a station, with the update record.
#include "image/Sha256.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FlatJson.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Every child program is started from this folder, taken from the LTSM_BIN_DIR string macro that
// the build must define.
const std::string BIN = LTSM_BIN_DIR;

// Splits at '\n' with getline, so a final line without a newline is still kept, a trailing newline
// adds no empty line, empty text gives no lines, and any '\r' stays on its line.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A summary row's pages ("taken/all") and resends, the words after the ending.
std::string PagesAndResends(const std::string& row)
{
    // Splits the row at whitespace, so columns of any width give the same words.
    std::istringstream words(row);
    std::vector<std::string> all;
    for (std::string word; words >> word;)
        all.push_back(word);
    // Takes the first word made only of digits and '/' that holds a '/', plus the word after it;
    // for a row "... 8/8 1 ..." this gives "8/8 1". The bound i + 1 < size skips such a word when
    // it comes last, giving "" just as when there is none.
    for (size_t i = 0; i + 1 < all.size(); ++i)
        if (all[i].find('/') != std::string::npos && all[i].find_first_not_of("0123456789/") == std::string::npos)
            return all[i] + " " + all[i + 1];
    return "";
}

class ProductionLine : public ::testing::Test {
protected:
    ProductionLine()
    {
        // The program folder's text gives the firmware version on its first line and the firmware
        // file on its second; the record checks below expect exactly "LINE-2.00" and "fw.bin".
        program.Write("Orvendale_ATZB_Base.txt", "LINE-2.00\r\nfw.bin\r\n");
        // 2000 bytes fill 8 pages of 256 bytes, 2048 in all, which is why the record and summary
        // expect 8 pages.
        firmware = FirmwarePattern(2000);
        program.Write("fw.bin", firmware);
        // The simulators publish their ports here via --map-dir and the update finds them via
        // LTSM_SERIALCOMM, so the folder must exist before the first Base starts.
        mkdir(ports.File("map").c_str(), 0755);
    }

    // Starts a simulated Base as COM<n>, saving what it receives as
    // COM<n>.bin (COM<n>-<k>.bin for the k-th Base on that port).
    void StartBase(int n, std::vector<std::string> extra = {}, bool bExitAfterUpdate = true)
    {
        // m_basesOn counts Bases per port, so the first StartBase(3) saves to COM3.bin and the
        // second to COM3-2.bin, which keeps a later Base from overwriting an earlier one's image.
        const std::string name =
            "COM" + std::to_string(n) + (++m_basesOn[n] > 1 ? "-" + std::to_string(m_basesOn[n]) : "");
        std::vector<std::string> args = {BIN + "/orvendale-base-sim",
                                         "--map-dir",
                                         ports.File("map"),
                                         "--com",
                                         std::to_string(n),
                                         "--reset-after",
                                         "1",
                                         "--save",
                                         ports.File(name + ".bin"),
                                         "--log",
                                         ports.File(name + ".log")};
        // Left off only when a Base should stay plugged in after its update, as in the station
        // test.
        if (bExitAfterUpdate)
            args.push_back("--exit-after-update");
        args.insert(args.end(), extra.begin(), extra.end());
        auto base = std::make_unique<CChildProcess>(args, std::vector<std::string>{}, ports.File(name + ".out"),
                                                    ports.File(name + ".err"));
        // An ASSERT in a void helper returns only from the helper; the Base is then not added to
        // bases, which shifts the indices later code uses.
        ASSERT_TRUE(WaitForText(ports.File(name + ".out"), "ready", 5000)) << ReadText(ports.File(name + ".err"));
        // Kept in start order; the station test relies on this with bases[0] and bases[2].
        bases.push_back(std::move(base));
    }

    void StartUpdate(std::vector<std::string> args)
    {
        // Prepends the program and its folder, so callers pass only their own options. The
        // environment points the port lookup at the map folder and keeps temporary files and
        // settings in test folders the checks then inspect.
        args.insert(args.begin(), {BIN + "/orvendale-update", "--dir", program.Path()});
        update = std::make_unique<CChildProcess>(args,
                                                 std::vector<std::string>{"LTSM_SERIALCOMM=" + ports.File("map"),
                                                                          "TMPDIR=" + temp.Path(),
                                                                          "XDG_CONFIG_HOME=" + config.Path()},
                                                 out.File("stdout"), out.File("stderr"));
    }

    // Reads the file at the moment of the call, so it shows only what the update has written so
    // far.
    std::string Stdout() const { return ReadText(out.File("stdout")); }
    std::string Stderr() const { return ReadText(out.File("stderr")); }

    // The record's lines, each parsed, by port; every line must parse.
    std::map<std::string, std::vector<CFlatJson>> RecordByPort(const std::string& path) const
    {
        std::map<std::string, std::vector<CFlatJson>> byPort;
        for (const std::string& line : Lines(ReadText(path))) {
            const auto parsed = ParseFlatJson(line);
            // Non-fatal: a line that is not one JSON object is reported and skipped, and the
            // remaining lines are still grouped.
            EXPECT_TRUE(parsed.has_value()) << "not one JSON object: " << line;
            if (parsed)
                byPort[parsed->at("port")].push_back(*parsed);
        }
        return byPort;
    }

    std::string FirmwareSha256() const
    {
        // Hashes the unpadded firmware, because the record's firmware_sha256 must match the file's
        // 2000 bytes, not the 2048-byte page image.
        CSha256 sha;
        sha.Add(firmware.data(), firmware.size());
        return sha.HexDigest();
    }

    CTestDir program;
    CTestDir ports;
    CTestDir temp;
    CTestDir config;
    CTestDir out;
    std::vector<uint8_t> firmware;
    std::vector<std::unique_ptr<CChildProcess>> bases;
    std::unique_ptr<CChildProcess> update;

private:
    // Per-port start count used only to name each Base's output files.
    std::map<int, int> m_basesOn;
};

TEST_F(ProductionLine, FourBasesAtOnceEachEndRightAndTheFirstFailureGivesTheExitCode)
{
    StartBase(3);
    // COM4 gets a fault that the record later shows as one resend. COM5 gets one that stops it
    // after 3 pages with E7. COM6 gets one that stops it after 4 sent pages with E10.
    StartBase(4, {"--resend", "2:1"});
    StartBase(5, {"--bad-reply", "3"});
    StartBase(6, {"--hangup-in-page", "4"});
    StartUpdate({"--port", "COM3", "--port", "COM4", "--port", "COM5", "--port", "COM6", "--wait-timeout", "10",
                 "--record", out.File("record.jsonl")});
    // COM5's invalid page reply (E7) comes before COM6's lost line (E10) in port order.
    EXPECT_EQ(update->Wait(60000), 17) << Stdout() << Stderr();

    // The images a Base saves are the firmware padded to whole pages, so a full update must equal
    // this, not the raw file.
    const std::vector<uint8_t> padded = PaddedToPages(firmware);
    EXPECT_EQ(ports.Read("COM3.bin"), padded);
    EXPECT_EQ(ports.Read("COM4.bin"), padded) << "the resent page is in its place";
    EXPECT_FALSE(ports.Exists("COM5.bin")) << "no end marker after a failed page";
    EXPECT_FALSE(ports.Exists("COM6.bin"));

    // The summary: one row per port in port order, then the failed ones.
    const std::string text = Stdout();
    // The summary begins at the header row, so rows[0] is the header, rows 1 to 4 are COM3 to COM6
    // in port order and rows[5] is the failed list; hence at least 6 rows.
    const size_t nHeader = text.find("Port  ");
    ASSERT_NE(nHeader, std::string::npos) << text;
    const std::vector<std::string> rows = Lines(text.substr(nHeader));
    ASSERT_GE(rows.size(), 6u) << text;
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"COM3", "E8 completed"}, {"COM4", "E8 completed"}, {"COM5", "E7 "}, {"COM6", "E10 "}};
    for (size_t i = 0; i < expected.size(); ++i) {
        // rfind(x, 0) == 0 checks that the row begins with the port name.
        EXPECT_EQ(rows[i + 1].rfind(expected[i].first, 0), 0u) << rows[i + 1];
        EXPECT_NE(rows[i + 1].find(expected[i].second), std::string::npos) << rows[i + 1];
        EXPECT_NE(rows[i + 1].find("OD-BASE-2.30"), std::string::npos) << rows[i + 1];
    }
    // rows[2] is COM4's row; COM5 stops at 3 of 8, matching pages_sent "3" in its record line.
    EXPECT_EQ(PagesAndResends(rows[2]), "8/8 1") << "COM4's pages and its one resend: " << rows[2];
    EXPECT_EQ(PagesAndResends(rows[3]), "3/8 0") << "COM5 failed on its fourth page: " << rows[3];
    EXPECT_EQ(rows[5], "Failed: COM5, COM6");
    // Without a terminal, each event is a line of its own, its port first.
    EXPECT_NE(Stderr().find("COM4  page 8 of 8"), std::string::npos) << Stderr();

    // The record: one parsed line per update, each telling its own ending.
    const auto record = RecordByPort(out.File("record.jsonl"));
    // One key per port; a port with no parsable line would be missing here.
    ASSERT_EQ(record.size(), 4u);
    const std::map<std::string, std::tuple<std::string, std::string, std::string, std::string>> endings = {
        {"COM3", {"E8", "true", "8", "0"}},
        {"COM4", {"E8", "true", "8", "1"}},
        {"COM5", {"E7", "false", "3", "0"}},
        {"COM6", {"E10", "false", "4", "0"}}};
    for (const auto& [port, lines] : record) {
        ASSERT_EQ(lines.size(), 1u) << port;
        const CFlatJson& line = lines.front();
        const auto& [ending, completed, sent, resends] = endings.at(port);
        EXPECT_EQ(line.at("ending"), ending) << port;
        EXPECT_EQ(line.at("completed"), completed) << port;
        EXPECT_EQ(line.at("pages"), "8") << port;
        EXPECT_EQ(line.at("pages_sent"), sent) << port;
        EXPECT_EQ(line.at("resends"), resends) << port;
        // The device is the map-folder path the update opened, not the COM name.
        EXPECT_EQ(line.at("device"), ports.File("map/" + port));
        EXPECT_EQ(line.at("firmware_file"), "fw.bin");
        EXPECT_EQ(line.at("firmware_version"), "LINE-2.00");
        EXPECT_EQ(line.at("firmware_size"), "2000");
        EXPECT_EQ(line.at("firmware_sha256"), FirmwareSha256());
        EXPECT_EQ(line.at("boot_loader_version"), "OD-BASE-2.30");
        EXPECT_FALSE(line.at("host").empty());
        // Only the length and the final 'Z' are checked, since the time differs on each run.
        EXPECT_EQ(line.at("time").size(), 24u) << line.at("time");
        EXPECT_EQ(line.at("time").back(), 'Z') << "UTC";
    }
    // temp was given as TMPDIR, so anything left in it is something the run failed to remove.
    EXPECT_TRUE(temp.Entries().empty()) << "every port's page image folder removed";
    // A run over several ports must not write a ComPort setting into the settings file under the
    // config folder.
    EXPECT_EQ(ReadText(config.File("Quellbrook Systems/LTSM_Update.conf")).find("ComPort"), std::string::npos)
        << "a run of several remembers no port";
}

TEST_F(ProductionLine, JsonEventsNameTheirPort)
{
    StartBase(3);
    StartBase(4);
    StartUpdate({"--port", "COM3", "--port", "COM4", "--wait-timeout", "10", "--json"});
    ASSERT_EQ(update->Wait(60000), 0) << Stdout() << Stderr();
    std::map<std::string, int> pagesOf;
    bool bSummary = false;
    for (const std::string& line : Lines(Stdout())) {
        // In JSON mode every stdout line, summary included, must be one JSON object.
        ASSERT_EQ(line.front(), '{') << line;
        if (line.find("\"event\":\"page\"") != std::string::npos)
            ++pagesOf[line.substr(0, line.find(','))];
        // The summary must begin with its event name and exit code 0, in that order.
        bSummary = bSummary || line.rfind("{\"event\":\"summary\",\"exit_code\":0,", 0) == 0;
    }
    EXPECT_EQ(pagesOf["{\"port\":\"COM3\""], 8);
    EXPECT_EQ(pagesOf["{\"port\":\"COM4\""], 8);
    EXPECT_TRUE(bSummary) << Stdout();
    EXPECT_EQ(Stderr(), "");
}

TEST_F(ProductionLine, StationUpdatesEachBaseThatComesAndAgainOnlyAfterItsPortCameBack)
{
    // No ports are named: the station waits for Bases to appear and records each update.
    StartUpdate({"--station", "--record", out.File("record.jsonl")});
    // Bases start only after the station has said it waits, so each one is a newly appearing port.
    ASSERT_TRUE(WaitForText(out.File("stdout"), "Waiting for Bases", 5000)) << Stdout() << Stderr();

    // One Base, then another while the station waits; the second stays
    // plugged in after its update.
    StartBase(3);
    // The record line naming COM3 appears only once its update has ended.
    ASSERT_TRUE(WaitForText(out.File("record.jsonl"), "\"COM3\"", 30000)) << Stdout() << Stderr();
    StartBase(4, {}, false);
    ASSERT_TRUE(WaitForText(out.File("record.jsonl"), "\"COM4\"", 30000)) << Stdout() << Stderr();
    // COM3's Base ended and its port went away (for longer than the list
    // is read: two readings); a new Base on COM3 is updated.
    EXPECT_EQ(bases[0]->Wait(5000), 0);
    // Keeps COM3's port gone for 1.2 s, so the station sees it absent before the new Base brings
    // it back.
    usleep(1200 * 1000);
    // This third Base is bases[2] and saves to COM3-2.bin.
    StartBase(3);
    // With --exit-after-update, its exit 0 means this second COM3 update finished.
    ASSERT_EQ(bases[2]->Wait(30000), 0) << Stdout() << Stderr();
    // Three list readings later COM4's Base, still there, has not been updated again.
    usleep(1600 * 1000);

    // SIGINT ends the station; with no transfer running it exits 0, unlike the 130 of the next
    // test.
    update->Signal(SIGINT);
    EXPECT_EQ(update->Wait(10000), 0) << Stdout() << Stderr();
    const auto record = RecordByPort(out.File("record.jsonl"));
    ASSERT_EQ(record.at("COM3").size(), 2u);
    ASSERT_EQ(record.at("COM4").size(), 1u) << "a Base still plugged in is updated once";
    for (const auto& [port, lines] : record)
        for (const CFlatJson& line : lines)
            EXPECT_EQ(line.at("ending"), "E8") << port;
    const std::vector<uint8_t> padded = PaddedToPages(firmware);
    EXPECT_EQ(ports.Read("COM3.bin"), padded);
    EXPECT_EQ(ports.Read("COM3-2.bin"), padded);
    EXPECT_EQ(ports.Read("COM4.bin"), padded);
    const std::string text = Stdout();
    EXPECT_NE(text.find("Every Base was updated."), std::string::npos) << text;
    size_t nRows = 0;
    for (const std::string& line : Lines(text))
        nRows += line.find("E8 completed") != std::string::npos ? 1 : 0;
    // Three completed rows: COM3 twice and COM4 once.
    EXPECT_EQ(nRows, 3u) << text;
}

TEST_F(ProductionLine, CtrlCInAStationEndsATransferWithItsMessageAndKeepsItInTheRecord)
{
    // 51200 bytes make 200 pages of 256, long enough to stop mid-transfer.
    program.Write("fw.bin", FirmwarePattern(256 * 200));
    StartUpdate({"--station", "--record", out.File("record.jsonl")});
    ASSERT_TRUE(WaitForText(out.File("stdout"), "Waiting for Bases", 5000));
    // A 50 ms reply delay slows each page, so the SIGINT surely arrives while pages are still
    // being sent.
    StartBase(3, {"--reply-delay", "50"});
    ASSERT_TRUE(WaitForText(out.File("stderr"), "COM3  page 3 of 200", 30000)) << Stderr();
    update->Signal(SIGINT);
    // 130 is the usual code for an end by SIGINT (128 + 2), used here when a transfer was cut
    // short.
    EXPECT_EQ(update->Wait(10000), 130) << Stdout() << Stderr();
    const auto record = RecordByPort(out.File("record.jsonl"));
    ASSERT_EQ(record.at("COM3").size(), 1u);
    EXPECT_EQ(record.at("COM3").front().at("ending"), "stopped");
    EXPECT_EQ(record.at("COM3").front().at("completed"), "false");
    EXPECT_NE(Stdout().find("COM3: Firmware Update Error: The firmware update was stopped before it completed."),
              std::string::npos)
        << Stdout();
    EXPECT_NE(Stdout().find("Failed: COM3"), std::string::npos) << Stdout();
}

TEST_F(ProductionLine, TwoProgramsRecordingIntoOneFileNeverMixTheirLines)
{
    StartBase(3);
    StartBase(4);
    const std::vector<std::string> env = {"LTSM_SERIALCOMM=" + ports.File("map"), "TMPDIR=" + temp.Path(),
                                          "XDG_CONFIG_HOME=" + config.Path()};
    std::vector<std::unique_ptr<CChildProcess>> updates;
    // Two separate update processes write one record file at the same time; RecordByPort flags any
    // line that is not one whole JSON object, so mixed writes would fail here.
    for (const char* port : {"COM3", "COM4"})
        updates.push_back(std::make_unique<CChildProcess>(
            std::vector<std::string>{BIN + "/orvendale-update", "--dir", program.Path(), "--port", port,
                                     "--wait-timeout", "10", "--record", out.File("record.jsonl")},
            env, out.File(std::string(port) + ".out"), out.File(std::string(port) + ".err")));
    for (const auto& one : updates)
        EXPECT_EQ(one->Wait(60000), 0);
    const auto record = RecordByPort(out.File("record.jsonl"));
    EXPECT_EQ(record.at("COM3").size(), 1u);
    EXPECT_EQ(record.at("COM4").size(), 1u);
}

TEST_F(ProductionLine, TheTraceOfAShortUpdateNamesEveryFrame)
{
    // 600 bytes make 3 pages (768 bytes padded), so pages 0 to 2 appear in the trace.
    program.Write("fw.bin", FirmwarePattern(600));
    // The fault makes page 1 be asked for again once, matching the resend lines expected below.
    StartBase(3, {"--resend", "1:1"});
    StartUpdate({"--port", "COM3", "--wait-timeout", "10", "--trace", out.File("wire.txt")});
    ASSERT_EQ(update->Wait(30000), 0) << Stdout() << Stderr();
    const std::string trace = ReadText(out.File("wire.txt"));
    for (const char* name : {"opened ",
                             "line 9600 baud",
                             "line 19200 baud",
                             "line 38400 baud",
                             "wake command U9",
                             "start command Z",
                             ">  C0                        poll",
                             "answer to the poll",
                             "entry code \"!$#-QX-NODE-482-7.15\"",
                             "end of the version reply (CR): \"OD-BASE-2.30\"",
                             "ready ('!')",
                             "page number, low byte: page 0",
                             "page 0 data (256 bytes)",
                             "page 0 taken ('!')",
                             "page 1: send again ('@', request 1)",
                             "page number, low byte: page 1 (resend 1)",
                             "page 2 taken ('!')",
                             "end marker",
                             "pause 20 ms",
                             "pause 10 ms",
                             "ending E8",
                             "closed"})
        EXPECT_NE(trace.find(name), std::string::npos) << name << " missing in\n" << trace;
    // Each page's checksum is named with its value.
    const std::vector<uint8_t> padded = PaddedToPages(FirmwarePattern(600));
    for (int page = 0; page < 3; ++page) {
        // An 8-bit sum that wraps modulo 256 over the page's 256 padded bytes, printed as two
        // upper-case hex digits.
        uint8_t sum = 0;
        for (int i = 0; i < 256; ++i)
            sum = static_cast<uint8_t>(sum + padded[static_cast<size_t>(page * 256 + i)]);
        // 40 bytes hold the longest text, "checksum 0xFF of page 2", 23 characters, with room to
        // spare.
        char text[40];
        std::snprintf(text, sizeof text, "checksum 0x%02X of page %d", sum, page);
        EXPECT_NE(trace.find(text), std::string::npos) << text;
    }
}

TEST_F(ProductionLine, EachPortOfARunHasATraceOfItsOwn)
{
    StartBase(3);
    StartBase(4, {"--bad-reply", "0"});
    StartUpdate({"--port", "COM3", "--port", "COM4", "--wait-timeout", "10", "--trace", out.File("wire.txt")});
    // With several ports, the trace name gets -COMn before its extension, one file per port, and
    // the plain name is never created.
    ASSERT_EQ(update->Wait(30000), 17) << Stdout() << Stderr();
    EXPECT_NE(ReadText(out.File("wire-COM3.txt")).find("ending E8"), std::string::npos);
    EXPECT_NE(ReadText(out.File("wire-COM4.txt")).find("ending E7"), std::string::npos);
    EXPECT_FALSE(out.Exists("wire.txt"));
}

TEST_F(ProductionLine, TheAdaptersLatencyTimerIsLoweredForTheUpdateNamedAndGivenBack)
{
    StartBase(3);
    // The simulated Base's line as sysfs would show a USB adapter's tty,
    // its latency timer at the common 16 ms.
    const std::string ready = ReadText(ports.File("COM3.out"));
    // Takes the last space-separated word of the ready text up to its first newline; this gives
    // the path only if the ready output is one line ending in it, such as "... /dev/pts/7".
    const std::string slave = ready.substr(ready.rfind(' ') + 1, ready.find('\n') - ready.rfind(' ') - 1);
    ASSERT_EQ(slave.rfind("/dev/pts/", 0), 0u) << ready;
    CTestDir sys;
    // substr(9) drops "/dev/pts/"; sysfs writes the '/' in a tty name as '!', so pts/7 appears as
    // "pts!7".
    const std::string device = sys.File("class/tty/pts!" + slave.substr(9) + "/device");
    // The shell's mkdir -p creates every missing folder on the way; the path is quoted for the
    // shell.
    ASSERT_EQ(std::system(("mkdir -p '" + device + "'").c_str()), 0);
    sys.Write("class/tty/pts!" + slave.substr(9) + "/device/latency_timer", "16\n");

    // LTSM_SYSFS_ROOT points the update at this fake tree in place of the real sysfs.
    update = std::make_unique<CChildProcess>(
        std::vector<std::string>{BIN + "/orvendale-update", "--dir", program.Path(), "--port", "COM3", "--json",
                                 "--wait-timeout", "10", "--trace", out.File("wire.txt")},
        std::vector<std::string>{"LTSM_SERIALCOMM=" + ports.File("map"), "TMPDIR=" + temp.Path(),
                                 "XDG_CONFIG_HOME=" + config.Path(), "LTSM_SYSFS_ROOT=" + sys.Path()},
        out.File("stdout"), out.File("stderr"));
    ASSERT_EQ(update->Wait(30000), 0) << Stdout() << Stderr();
    const std::string start = Stdout().substr(Stdout().find("{\"event\":\"start\""));
    // Only the start event's own line is searched, so the note must be part of that event.
    EXPECT_NE(start.substr(0, start.find('\n')).find("latency timer 1 ms (was 16 ms)"), std::string::npos) << start;
    EXPECT_NE(ReadText(out.File("wire.txt")).find("latency: "), std::string::npos);
    // The timer file must hold its first value again, byte for byte.
    EXPECT_EQ(ReadText(device + "/latency_timer"), "16\n") << "the adapter's own value is back after the update";
}

struct CUnwritableRecordCase {
    const char* name;
    // Builds the record path inside the given folder and may create things there first.
    std::string (*path)(const CTestDir& dir);
};

// Each case reuses the whole fixture, so the Bases and folders are set up as in the other tests.
class UnwritableRecord : public ProductionLine, public ::testing::WithParamInterface<CUnwritableRecordCase> {};

TEST_P(UnwritableRecord, IsRefusedBeforeTheBaseIsWoken)
{
    StartBase(3);
    const std::string path = GetParam().path(out);
    StartUpdate({"--port", "COM3", "--wait-timeout", "5", "--record", path});
    // The wait is twice the wait timeout, so the refusal must come without first waiting for a
    // Base.
    EXPECT_EQ(update->Wait(10000), 6) << Stdout() << Stderr();
    EXPECT_NE(Stdout().find("The update record " + path + " cannot be written"), std::string::npos) << Stdout();
    // The simulator logs when the host opens its port; no such line proves the record was checked
    // before any contact.
    EXPECT_EQ(ReadText(ports.File("COM3.log")).find("opened by the host"), std::string::npos)
        << "the Base's port was never opened";
}

// The lambda turns each case's name into its test name, such as
// Paths/UnwritableRecord.IsRefusedBeforeTheBaseIsWoken/Folder.
INSTANTIATE_TEST_SUITE_P(Paths, UnwritableRecord,
                         ::testing::Values(CUnwritableRecordCase{"MissingFolder",
                                                                 [](const CTestDir& d) {
                                                                     // The folder "none" is never created, so the file
                                                                     // cannot be made.
                                                                     return d.File("none/record.jsonl");
                                                                 }},
                                           CUnwritableRecordCase{"Folder",
                                                                 [](const CTestDir& d) {
                                                                     // The path is an existing directory, which cannot be
                                                                     // opened as a file to write.
                                                                     mkdir(d.File("folder").c_str(), 0755);
                                                                     return d.File("folder");
                                                                 }},
                                           // A FIFO without a reader would block an open for writing for ever.
                                           CUnwritableRecordCase{"FifoWithoutReader",
                                                                 [](const CTestDir& d) {
                                                                     // If the update blocked opening this FIFO,
                                                                     // Wait(10000) would run out rather than see exit 6.
                                                                     mkfifo(d.File("fifo").c_str(), 0644);
                                                                     return d.File("fifo");
                                                                 }}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
