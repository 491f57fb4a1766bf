// The whole command-line update in virtual time against a Base the fuzzer
// plays: what it sends and when, failed writes and reads, a hang-up, Ctrl-C.
// Every run must end, close the port and remove the page image; a run that
// reports a completed update must show one on the wire.
//
// Input: six header bytes, then the Base's tape (see CFuzzedLine):
//   0, 1  firmware length: 1 + (big-endian value % 768), one to three pages
//   2     the firmware's fill
//   3     --wait-timeout in tenths of a second
//   4     the tick counter starts this many 211 ms before it wraps
//   5     opens of the port that fail first (low two bits)
#include "app/CommandLineUpdate.h"
#include "fuzz/support/Check.h"
#include "fuzz/support/FuzzedBase.h"
#include "fuzz/support/MemoryFileSystem.h"
#include "image/DescriptionFile.h"
#include "image/PageImage.h"
#include "tests/support/FixedPorts.h"
#include "tests/support/FlatJson.h"
#include "tests/support/MemorySettingsStore.h"
#include "update/BootLoaderProtocol.h"
#include "update/DeviceCommands.h"

#include <cstring>
#include <map>
#include <optional>

namespace {

constexpr char PROGRAM_DIR[] = "prog/";
constexpr char TEMP_DIR[] = "tmp/";
constexpr char RECORD_PATH[] = "records/update.jsonl";
constexpr char FIRMWARE_NAME[] = "fw.bin";
constexpr int PORT = 7;
constexpr size_t HEADER_SIZE = 6;
// Longest wait (25.5 s), the hand-off pause, the start commands and a
// transfer of three pages that each take five sends and their full time
// limits come to less than 80 s.
constexpr uint64_t VIRTUAL_TIME_LIMIT_MS = 120000;

class CRecordingReport : public IUpdateReport {
public:
    void Message(const CMessage&) override {}
    void Status(const std::string&) override {}
    void Waiting(const std::string&, const std::string&) override {}
    void TransferStart(int64_t, const std::string&) override {}
    void Version(const std::string&) override {}
    void Page(int nIndex, int nCount, uint32_t) override { pages.emplace_back(nIndex, nCount); }
    void Ending(EBootLoaderEnding e, const COutcome& o, int nCode, uint32_t) override
    {
        ++nEndings;
        ending = e;
        bCompleted = o.bCompleted;
        nExitCode = nCode;
    }

    std::vector<std::pair<int, int>> pages;
    int nEndings = 0;
    std::optional<EBootLoaderEnding> ending;
    bool bCompleted = false;
    int nExitCode = -1;
};

class CNoWindows : public IHandoffBus {
public:
    std::vector<CTopWindow> TopLevelWindows() override { return {}; }
    void PostHandoff(uint64_t, int32_t, int32_t) override {}
};

// The host's side of the line as one sequence: each byte written, and each
// byte read.
struct CWireItem {
    bool bWrite;
    bool bOk;
    uint8_t byte;
};

std::vector<CWireItem> Flatten(const std::vector<CWireEvent>& events)
{
    std::vector<CWireItem> items;
    for (const auto& event : events) {
        if (!event.bWrite)
            items.push_back(CWireItem{false, event.bOk, event.bytes.empty() ? uint8_t{0} : event.bytes[0]});
        for (size_t i = 0; event.bWrite && i < event.bytes.size(); ++i)
            items.push_back(CWireItem{true, event.bOk, event.bytes[i]});
    }
    return items;
}

// A completed update as the wire must show it: the answer byte read, then
// the entry code, a version reply of twelve characters and CR that is one
// of the two versions, '!', every page of the padded firmware in order as
// number, data and checksum, resent after each '@' (five sends at most) and
// answered '!', then the end marker and nothing more. Every byte of these
// writes was taken by the driver and every reply byte was really read.
void RequireWireShowsCompletion(const std::vector<CWireEvent>& events, const std::vector<uint8_t>& padded)
{
    const std::vector<CWireItem> items = Flatten(events);
    const size_t nEntry = std::strlen(BOOT_LOADER_ENTRY_CODE);
    size_t nAt = std::string::npos;
    for (size_t i = 0; i + nEntry <= items.size(); ++i) {
        bool bMatch = true;
        for (size_t k = 0; k < nEntry && bMatch; ++k)
            bMatch = items[i + k].bWrite && items[i + k].byte == static_cast<uint8_t>(BOOT_LOADER_ENTRY_CODE[k]);
        if (bMatch)
            nAt = i;
    }
    FUZZ_REQUIRE(nAt != std::string::npos, "completed without sending the entry code");
    bool bAnswered = false;
    for (size_t i = 0; i < nAt; ++i)
        bAnswered = bAnswered || (!items[i].bWrite && items[i].bOk && items[i].byte == ANSWER_BYTE);
    FUZZ_REQUIRE(bAnswered, "completed, but the boot loader's answer byte was never read");

    size_t nPos = nAt;
    auto write = [&](uint8_t expected, const std::string& what) {
        FUZZ_REQUIRE(nPos < items.size() && items[nPos].bWrite, "completed, but " + what + " was not written");
        FUZZ_REQUIRE(items[nPos].bOk, "completed, but the write of " + what + " failed");
        FUZZ_REQUIRE(items[nPos].byte == expected,
                     "completed, but " + what + " was " + std::to_string(items[nPos].byte) + " instead of "
                         + std::to_string(expected));
        ++nPos;
    };
    auto read = [&](const std::string& what) {
        FUZZ_REQUIRE(nPos < items.size() && !items[nPos].bWrite, "completed, but " + what + " was not read");
        FUZZ_REQUIRE(items[nPos].bOk, "completed, but the read of " + what + " failed");
        return items[nPos++].byte;
    };

    for (size_t k = 0; k < nEntry; ++k)
        write(static_cast<uint8_t>(BOOT_LOADER_ENTRY_CODE[k]), "entry code byte " + std::to_string(k));
    char version[VERSION_REPLY_LENGTH + 1] = {};
    for (int k = 0; k < VERSION_REPLY_LENGTH; ++k) {
        version[k] = static_cast<char>(read("version character " + std::to_string(k)));
        FUZZ_REQUIRE(version[k] != '\r', "completed after a version reply of " + std::to_string(k) + " characters");
    }
    FUZZ_REQUIRE(read("the version's CR") == '\r', "completed after a version reply longer than 12 characters");
    FUZZ_REQUIRE(std::strcmp(version, BOOT_LOADER_VERSION) == 0 || std::strcmp(version, BOOT_LOADER_ALT_VERSION) == 0,
                 "completed after the version reply " + Quoted(std::string(version, VERSION_REPLY_LENGTH)));
    FUZZ_REQUIRE(read("the ready character") == READY_CHAR, "completed without the ready character");

    const size_t nPages = padded.size() / FIRMWARE_PAGE_SIZE;
    for (size_t nPage = 0; nPage < nPages;) {
        for (int nSend = 1;; ++nSend) {
            const std::string frame = "page " + std::to_string(nPage) + " send " + std::to_string(nSend);
            write(static_cast<uint8_t>(nPage >> 8), frame + " number high byte");
            write(static_cast<uint8_t>(nPage & 0xFF), frame + " number low byte");
            uint8_t nSum = 0;
            for (size_t k = 0; k < FIRMWARE_PAGE_SIZE; ++k) {
                const uint8_t byte = padded[nPage * FIRMWARE_PAGE_SIZE + k];
                nSum = static_cast<uint8_t>(nSum + byte);
                write(byte, frame + " data byte " + std::to_string(k));
            }
            write(nSum, frame + " checksum");
            const uint8_t reply = read(frame + " reply");
            if (reply == PAGE_ACCEPTED)
                break;
            FUZZ_REQUIRE(reply == PAGE_RESEND, "completed after the reply " + std::to_string(reply) + " to " + frame);
            FUZZ_REQUIRE(nSend < MAX_PAGE_SENDS, "completed after '@' to " + frame);
        }
        ++nPage;
    }
    write(END_MARKER_BYTE, "end marker byte 1");
    write(END_MARKER_BYTE, "end marker byte 2");
    FUZZ_REQUIRE(nPos == items.size(), "completed, but the line was used after the end marker");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < HEADER_SIZE)
        return 0;
    const size_t nLength = 1 + ((data[0] << 8) | data[1]) % (3 * FIRMWARE_PAGE_SIZE);
    std::vector<uint8_t> firmware(nLength);
    for (size_t i = 0; i < nLength; ++i)
        firmware[i] = static_cast<uint8_t>(data[2] + i * (data[2] | 1u));
    const std::vector<uint8_t> description{'F',  'U', 'Z', 'Z', '-', '1', '.', '0',  '0', '\r',
                                           '\n', 'f', 'w', '.', 'b', 'i', 'n', '\r', '\n'};

    CMemoryFileSystem files;
    files.Put(std::string(PROGRAM_DIR) + DESCRIPTION_FILE_NAME, description);
    files.Put(std::string(PROGRAM_DIR) + FIRMWARE_NAME, firmware);
    CFuzzClock clock(0xFFFFFFFFu - data[4] * 211u, VIRTUAL_TIME_LIMIT_MS);
    CFuzzedLine line(clock, data + HEADER_SIZE, size - HEADER_SIZE);
    line.nOpenFailures = data[5] & 0x03;
    CMemorySettingsStore settings;
    CFixedPorts ports{{CInstalledPort{"COM7", "/dev/fuzzed"}}};
    CNoWindows windows;
    CRecordingReport report;

    CUpdateOptions options;
    options.ports = {CPortRequest{PORT, ""}};
    options.programDir = PROGRAM_DIR;
    options.recordFile = RECORD_PATH;
    options.waitTimeoutMs = data[3] * 100u;
    CCommandLineContext context{clock,
                                files,
                                settings,
                                ports,
                                windows,
                                [&clock, &line] { return std::make_unique<CFuzzedSerialDevice>(clock, line); },
                                report,
                                &line.bStop,
                                "",
                                TEMP_DIR,
                                "orvendale-update",
                                nullptr,
                                {},
                                "fuzz-host"};

    const int nExitCode = RunCommandLineUpdate(options, context);

    // Every way out leaves nothing behind.
    FUZZ_REQUIRE(!line.bOpen, "the port was left open (exit code " + std::to_string(nExitCode) + ")");
    FUZZ_REQUIRE(files.OpenHandles() == 0, "a file was left open (exit code " + std::to_string(nExitCode) + ")");
    FUZZ_REQUIRE(!files.Exists(PageImagePath(TEMP_DIR)),
                 "the page image was left (exit code " + std::to_string(nExitCode) + ")");
    FUZZ_REQUIRE(files.Find(std::string(PROGRAM_DIR) + FIRMWARE_NAME)->data == firmware, "the firmware file changed");
    // Every ending leaves exactly one line in the record, and it says that ending.
    const auto* pRecord = files.Find(RECORD_PATH);
    FUZZ_REQUIRE(pRecord != nullptr, "no record (exit code " + std::to_string(nExitCode) + ")");
    const std::string record(pRecord->data.begin(), pRecord->data.end());
    FUZZ_REQUIRE(!record.empty() && record.find('\n') == record.size() - 1, "record " + Quoted(record));
    const auto recorded = ParseFlatJson(record);
    FUZZ_REQUIRE(recorded && recorded->at("exit_code") == std::to_string(nExitCode), "record " + Quoted(record));
    FUZZ_REQUIRE(report.nEndings <= 1, std::to_string(report.nEndings) + " endings reported");
    FUZZ_REQUIRE(report.nEndings == 0 || report.nExitCode == nExitCode,
                 "ending reported with exit code " + std::to_string(report.nExitCode) + ", returned "
                     + std::to_string(nExitCode));

    const bool bStored = settings.values.count("Settings/ComPort") > 0;
    if (nExitCode != EXIT_COMPLETED) {
        FUZZ_REQUIRE(!bStored, "the port was stored after exit code " + std::to_string(nExitCode));
        FUZZ_REQUIRE(report.ending != EBootLoaderEnding::E8_Completed && !report.bCompleted,
                     "completion reported with exit code " + std::to_string(nExitCode));
        return 0;
    }
    FUZZ_REQUIRE(report.ending == EBootLoaderEnding::E8_Completed && report.bCompleted,
                 "exit code 0 without a completed ending");
    FUZZ_REQUIRE(bStored && settings.values["Settings/ComPort"] == PORT, "completed, but the port was not stored");
    std::vector<uint8_t> padded = firmware;
    padded.resize((nLength + FIRMWARE_PAGE_SIZE - 1) / FIRMWARE_PAGE_SIZE * FIRMWARE_PAGE_SIZE, 0xFF);
    const int nPages = static_cast<int>(padded.size() / FIRMWARE_PAGE_SIZE);
    FUZZ_REQUIRE(report.pages.size() == static_cast<size_t>(nPages),
                 "completed after " + std::to_string(report.pages.size()) + " page notices for "
                     + std::to_string(nPages) + " pages");
    for (int i = 0; i < nPages; ++i)
        FUZZ_REQUIRE(report.pages[i] == std::make_pair(i, nPages),
                     "page notice " + std::to_string(i) + " is (" + std::to_string(report.pages[i].first) + ", "
                         + std::to_string(report.pages[i].second) + ")");
    RequireWireShowsCompletion(line.events, padded);
    return 0;
}
