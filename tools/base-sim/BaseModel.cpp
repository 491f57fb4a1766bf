/*
 * Simulates the Base end of a serial firmware update, driven one received byte at a time. In the
 * application phase it counts poll bytes and watches for the U9 and Z start commands, which set
 * the speed it listens at. Once a reset is pending, the next poll is answered with noise and the
 * answer byte, and the entry code is awaited. The boot loader then queues its version and ready
 * character and takes frames (a two-byte page number, 256 data bytes and a checksum), answering
 * each with accept or resend until the end-marker page. Replies are queued with due times for
 * TakeOutputs, faults come from CBaseSettings, and frame timings collect in m_pauses.
 */
#include "tools/base-sim/BaseModel.h"

#include "tools/base-sim/SerialWire.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

constexpr uint8_t kPoll = 0xC0;
constexpr uint8_t kAnswer = 0xD0;
constexpr uint8_t kAccept = '!';
constexpr uint8_t kResend = '@';
// A frame is 2 + 256 + 1 = 259 bytes, and the hang-up fault fires at byte 2 + 128 = 130, which is
// the 128th data byte.
constexpr int kPageSize = 256;
// The update ends as soon as the second number byte of an unspoiled frame makes this page; any
// later bytes of that frame reach the application phase.
constexpr int kEndMarkerPage = 0xFFFF;
// Page number, data, checksum.
constexpr int kFrameSize = 2 + kPageSize + 1;
// The hang-up fault drops the line when about half of the frame is in.
constexpr int kHangUpAfterBytes = 2 + kPageSize / 2;

// The speeds the Base listens at: its application after a restart, after
// the first U9, and after the second U9 and in its boot loader.
constexpr uint32_t kApplicationBaud = 9600;
constexpr uint32_t kSecondBaud = 19200;
constexpr uint32_t kBootLoaderBaud = 38400;

// ReceiveEntryCode matches the whole of this string against the latest bytes, so a partial match
// does nothing.
const std::string kEntryCode = "!$#-QX-NODE-482-7.15";
const std::string kCommandU9 = "\x1B$:U9";
const std::string kCommandZ = "\x1B#:Z";

// Noise before the answer: line garbage a Base may emit while it restarts,
// including a stray poll echo, but never the answer byte itself.
constexpr uint8_t kNoise[] = {0x00, 0x55, 0xC0, 0xFF};

bool EndsWith(const std::string& str, const std::string& strTail)
{
    // False whenever the tail is longer than the string, so compare never gets an out-of-range
    // start.
    return str.size() >= strTail.size() && str.compare(str.size() - strTail.size(), strTail.size(), strTail) == 0;
}

std::string Hex(int n)
{
    char buffer[8];
    // Only the low byte is printed, e.g. 0x1D0 gives "0xD0", so the 8-byte buffer always fits.
    std::snprintf(buffer, sizeof buffer, "0x%02X", n & 0xFF);
    return buffer;
}

uint64_t Ms(uint32_t nMs)
{
    // Widening before the multiply keeps large delays from wrapping in 32 bits, e.g. 5000 ms gives
    // 5,000,000 µs.
    return uint64_t{nMs} * 1000;
}

std::string MsText(uint64_t nUs)
{
    char buffer[32];
    // Microseconds shown as milliseconds with three decimals, e.g. 1500 gives "1.500 ms".
    std::snprintf(buffer, sizeof buffer, "%.3f ms", static_cast<double>(nUs) / 1000.0);
    return buffer;
}

uint64_t Gap(uint64_t nFromUs, uint64_t nToUs)
{
    // Clamps to zero when the later time is not after the earlier one, e.g. a first byte starting
    // before m_nPreviousEndUs.
    return nToUs > nFromUs ? nToUs - nFromUs : 0;
}

}  // namespace

// The Base starts out listening at its application speed, 9600 baud.
CBaseModel::CBaseModel(CBaseSettings settings) : m_settings(std::move(settings)), m_nListeningBaud(kApplicationBaud)
{
    m_frameData.reserve(kPageSize);
}

void CBaseModel::SetLog(std::function<void(const std::string&)> log)
{
    m_log = std::move(log);
}

void CBaseModel::Log(const std::string& strLine) const
{
    if (m_log)
        m_log(strLine);
}

void CBaseModel::Send(std::vector<uint8_t> bytes, uint64_t nDueUs)
{
    m_outputs.push_back({nDueUs, std::move(bytes)});
}

void CBaseModel::Receive(uint8_t byte, uint64_t nowUs)
{
    // A direct byte carries baud 0, is never garbage and leaves m_bOnLine unset, so commands log
    // without speeds and frame timings are not logged.
    Take({byte, 0, nowUs, nowUs}, false);
}

void CBaseModel::ReceiveFromLine(const CLineByte& received)
{
    m_bOnLine = true;
    // Any byte at a speed other than the one the Base listens at counts as garbage.
    Take(received, received.nBaud != m_nListeningBaud);
}

void CBaseModel::Take(const CLineByte& received, bool bGarbage)
{
    if (m_bHangUp)
        return;  // the line is about to drop; nothing more is heard
    if (bGarbage)
        TakeGarbage(received);
    // During pages, garbage still goes to ReceiveFrameByte so the byte count stays aligned with
    // the frame and the frame is marked spoiled; in other phases it is dropped.
    switch (m_ePhase) {
    case EPhase::Application:
        if (!bGarbage)
            ReceiveInApplication(received.byte, received.nEndUs);
        break;
    case EPhase::EntryCode:
        if (!bGarbage)
            ReceiveEntryCode(received.byte, received.nEndUs);
        break;
    case EPhase::Pages:
        ReceiveFrameByte(received, bGarbage);
        break;
    }
}

// A byte at the wrong speed reaches the Base's receiver as some other bits,
// usually with a framing error: whatever command or code it was part of
// cannot be recognised any more.
void CBaseModel::TakeGarbage(const CLineByte& received)
{
    ++m_nGarbageBytes;
    Log("garbage: a byte at " + std::to_string(received.nBaud) + " baud while the Base listens at "
        + std::to_string(m_nListeningBaud) + " baud");
    // Clearing the window means a command or entry code that garbage interrupted must be sent
    // again in full.
    if (m_ePhase != EPhase::Pages)
        m_strRecent.clear();
}

void CBaseModel::ReceiveInApplication(uint8_t byte, uint64_t nowUs)
{
    if (byte == kPoll) {
        ++m_nPollsSeen;
        // With nResetAfterPolls = 2, the second poll presses reset at the second call below and
        // the third poll is answered; with 0, the first poll is answered.
        ResetIfDue();  // a Reset after 0 polls comes before the first
        if (m_bResetPressed) {
            std::vector<uint8_t> answer;
            // Noise cycles through kNoise, e.g. 6 bytes give 00 55 C0 FF 00 55, then 0xD0, all in
            // one output due now.
            for (int i = 0; i < m_settings.nNoiseBytes; ++i)
                answer.push_back(kNoise[i % 4]);
            answer.push_back(kAnswer);
            Send(std::move(answer), nowUs);
            Log("poll " + std::to_string(m_nPollsSeen) + " answered with " + std::to_string(m_settings.nNoiseBytes)
                + " noise bytes and 0xD0; boot loader waits for its entry code");
            // The listening speed stays at the boot-loader speed set by the reset.
            m_ePhase = EPhase::EntryCode;
            m_strRecent.clear();
            return;
        }
        ++m_nSessionPolls;
        ResetIfDue();
        return;
    }
    // The window holds as many bytes as U9, and Z is shorter, so both can be matched at its end.
    m_strRecent.push_back(static_cast<char>(byte));
    if (m_strRecent.size() > kCommandU9.size())
        m_strRecent.erase(0, 1);
    if (EndsWith(m_strRecent, kCommandU9)) {
        // The first U9 at application speed moves to 19200; any later U9 moves to 38400, while Z
        // keeps the speed.
        const uint32_t nNextBaud = m_nListeningBaud == kApplicationBaud ? kSecondBaud : kBootLoaderBaud;
        StartCommandUnderstood("U9", nNextBaud);
    } else if (EndsWith(m_strRecent, kCommandZ)) {
        StartCommandUnderstood("Z", m_nListeningBaud);
    }
}

void CBaseModel::StartCommandUnderstood(const std::string& strName, uint32_t nNextBaud)
{
    const uint32_t nHeardBaud = m_nListeningBaud;
    m_nListeningBaud = nNextBaud;
    if (!m_bOnLine) {
        Log("start command " + strName);
        return;
    }
    Log("start command " + strName + " at " + std::to_string(nHeardBaud) + " baud; the Base listens at "
        + std::to_string(nNextBaud) + " baud");
}

void CBaseModel::ReceiveEntryCode(uint8_t byte, uint64_t nowUs)
{
    // The host's poll timer may still send a poll or two before the entry code.
    if (byte == kPoll)
        ++m_nPollsSeen;
    // Polls enter the window too, so a poll in the middle of the entry code breaks the match.
    m_strRecent.push_back(static_cast<char>(byte));
    if (m_strRecent.size() > kEntryCode.size())
        m_strRecent.erase(0, 1);
    if (m_strRecent == kEntryCode)
        StartBootLoader(nowUs);
}

void CBaseModel::StartBootLoader(uint64_t nowUs)
{
    Log("entry code received");
    m_ePhase = EPhase::Pages;
    m_strRecent.clear();
    m_image.clear();
    m_bCompleted = false;
    m_nExpectedPage = 0;
    m_nResendsGiven = 0;
    m_nFrameBytes = 0;
    m_bChecksumSeen = false;

    // The ready character is timed from the version's due time even when the version is withheld.
    const uint64_t nVersionDueUs = nowUs + Ms(m_settings.nVersionDelayMs);
    if (m_settings.bNoVersion) {
        Log("version withheld (fault)");
    } else {
        std::vector<uint8_t> reply(m_settings.strVersion.begin(), m_settings.strVersion.end());
        reply.push_back('\r');
        if (m_settings.bCrLf)
            reply.push_back('\n');
        Send(std::move(reply), nVersionDueUs);
        Log("version \"" + m_settings.strVersion + "\"" + (m_settings.bCrLf ? " CR LF" : " CR") + " sent after "
            + std::to_string(m_settings.nVersionDelayMs) + " ms");
    }
    if (m_settings.bNoReady) {
        Log("ready character withheld (fault)");
    } else {
        Send({static_cast<uint8_t>(m_settings.nReadyChar)}, nVersionDueUs + Ms(m_settings.nReadyDelayMs));
        Log("ready character " + Hex(m_settings.nReadyChar) + " sent " + std::to_string(m_settings.nReadyDelayMs)
            + " ms after the version");
    }
}

void CBaseModel::ReceiveFrameByte(const CLineByte& received, bool bGarbage)
{
    const uint8_t byte = received.byte;
    const uint64_t nowUs = received.nEndUs;
    // nIndex is the byte's position in the frame, 0 to 258; the counter has already moved on.
    const int nIndex = m_nFrameBytes++;
    RecordFrameWire(nIndex, received);
    if (nIndex == 0) {
        if (m_bChecksumSeen) {
            const uint64_t nSinceUs = nowUs - m_nChecksumUs;
            // The pause excludes the reply delay, e.g. checksum at 1000 µs, delay 20000 µs, and a
            // next first byte ending at 25000 µs record 4000 µs.
            m_pauses.afterChecksumUs.push_back(nSinceUs > m_nReplyDelayUs ? nSinceUs - m_nReplyDelayUs : 0);
            m_bChecksumSeen = false;
        }
        // The high byte comes first: 0x01 then 0x02 make page 258.
        m_nFramePage = byte << 8;
        m_nFrameSum = 0;
        m_frameData.clear();
        // The spoiled flag starts at the first byte and takes in every later one, and FinishFrame
        // answers a spoiled frame with a resend.
        m_bFrameSpoiled = bGarbage;
        return;
    }
    m_bFrameSpoiled = m_bFrameSpoiled || bGarbage;
    if (nIndex == 1) {
        m_nFramePage |= byte;
        m_nNumberUs = nowUs;
        if (m_nFramePage == kEndMarkerPage && !m_bFrameSpoiled) {
            Log("end marker: update complete, " + std::to_string(m_image.size() / kPageSize) + " pages");
            m_bCompleted = true;
            EnterApplication();
        }
        return;
    }
    if (nIndex < kFrameSize - 1) {
        if (nIndex == 2)
            m_pauses.afterNumberUs.push_back(nowUs - m_nNumberUs);
        m_frameData.push_back(byte);
        // The checksum is the data sum modulo 256, e.g. 0xF0 + 0x20 gives 0x10.
        m_nFrameSum = static_cast<uint8_t>(m_nFrameSum + byte);
        m_nLastDataUs = nowUs;
        if (m_nFramePage == m_settings.nHangUpPage && m_nFrameBytes == kHangUpAfterBytes) {
            Log("hang-up in page " + std::to_string(m_nFramePage) + " after " + std::to_string(m_nFrameBytes)
                + " bytes (fault)");
            m_bHangUp = true;
        }
        return;
    }
    m_pauses.afterDataUs.push_back(nowUs - m_nLastDataUs);
    // The byte at index 258 is the checksum; the counter is cleared first so the next byte starts
    // a new frame.
    m_nFrameBytes = 0;
    FinishFrame(byte, nowUs);
}

// The idle line before each byte of the frame, from the end of the byte
// before; the wire time of every byte at the speed it came at.
void CBaseModel::RecordFrameWire(int nIndex, const CLineByte& received)
{
    const uint64_t nGapUs = Gap(m_nPreviousEndUs, received.nStartUs);
    if (nIndex == 0) {
        m_nFrameStartUs = received.nStartUs;
        m_nFrameWireNs = 0;
        m_nGapInDataUs = 0;
    } else if (nIndex == 1) {
        m_nGapInNumberUs = nGapUs;
    } else if (nIndex == 2) {
        m_nGapAfterNumberUs = nGapUs;
    } else if (nIndex < kFrameSize - 1) {
        m_nGapInDataUs += nGapUs;
    } else {
        // Wire time covers bytes 0 to 257 plus the checksum at its own speed, truncated to whole
        // microseconds.
        m_pauses.wireUs.push_back((m_nFrameWireNs + CSerialWire::ByteNs(received.nBaud)) / 1000);
        m_pauses.gapInNumberUs.push_back(m_nGapInNumberUs);
        m_pauses.gapAfterNumberUs.push_back(m_nGapAfterNumberUs);
        m_pauses.gapInDataUs.push_back(m_nGapInDataUs);
        m_pauses.gapBeforeChecksumUs.push_back(nGapUs);
        m_nPreviousEndUs = received.nEndUs;
        if (m_bOnLine)
            LogFrameWire(nGapUs);
        return;
    }
    m_nFrameWireNs += CSerialWire::ByteNs(received.nBaud);
    m_nPreviousEndUs = received.nEndUs;
}

void CBaseModel::LogFrameWire(uint64_t nGapBeforeChecksumUs) const
{
    Log("page " + std::to_string(m_nFramePage) + " frame: " + std::to_string(kFrameSize) + " bytes, "
        + MsText(m_pauses.wireUs.back()) + " on the wire over " + MsText(m_nPreviousEndUs - m_nFrameStartUs) + "; idle "
        + MsText(m_nGapInNumberUs) + " in the number, " + MsText(m_nGapAfterNumberUs) + " after it, "
        + MsText(m_nGapInDataUs) + " in the data, " + MsText(nGapBeforeChecksumUs) + " before the checksum");
}

void CBaseModel::FinishFrame(uint8_t nChecksum, uint64_t nowUs)
{
    m_bChecksumSeen = true;
    m_nChecksumUs = nowUs;
    m_nReplyDelayUs = Ms(m_settings.nReplyDelayMs);
    const uint64_t nDueUs = nowUs + m_nReplyDelayUs;
    const std::string strPage = "page " + std::to_string(m_nFramePage);

    // Checks run in order: spoiled, wrong page, bad checksum, then the fault pages, so faults only
    // touch frames that are otherwise good.
    if (m_bFrameSpoiled) {
        Log(strPage + " rejected: garbage on the line");
        Send({kResend}, nDueUs);
        return;
    }
    // A repeat of a page already accepted also lands here and gets a resend.
    if (m_nFramePage != m_nExpectedPage) {
        Log(strPage + " rejected: expected page " + std::to_string(m_nExpectedPage));
        Send({kResend}, nDueUs);
        return;
    }
    if (nChecksum != m_nFrameSum) {
        Log(strPage + " rejected: checksum " + Hex(nChecksum) + ", data sum " + Hex(m_nFrameSum));
        Send({kResend}, nDueUs);
        return;
    }
    // Nothing is queued, yet m_bChecksumSeen stays set, so the next frame's pause is still
    // measured against the reply delay.
    if (m_nFramePage == m_settings.nNoReplyPage) {
        Log(strPage + " not answered (fault)");
        return;
    }
    if (m_nFramePage == m_settings.nBadReplyPage) {
        Log(strPage + " answered " + Hex(m_settings.nBadReplyByte) + " (fault)");
        Send({static_cast<uint8_t>(m_settings.nBadReplyByte)}, nDueUs);
        return;
    }
    // The first nResendCount good copies of that page get a resend; StartBootLoader clears the
    // count.
    if (m_nFramePage == m_settings.nResendPage && m_nResendsGiven < m_settings.nResendCount) {
        ++m_nResendsGiven;
        Log(strPage + " resend requested, " + std::to_string(m_nResendsGiven) + " of "
            + std::to_string(m_settings.nResendCount) + " (fault)");
        Send({kResend}, nDueUs);
        return;
    }
    m_image.insert(m_image.end(), m_frameData.begin(), m_frameData.end());
    ++m_nExpectedPage;
    // The page is written to flash before the Base says it has it.
    m_nReplyDelayUs += Ms(m_settings.nProgramMs);
    Log(strPage + " accepted"
        + (m_settings.nProgramMs > 0 ? ", programmed in " + MsText(Ms(m_settings.nProgramMs)) : ""));
    Send({kAccept}, nowUs + m_nReplyDelayUs);
}

void CBaseModel::EnterApplication()
{
    // Image, completion flag, poll total and pause statistics are kept, so they stay readable
    // after the update.
    m_ePhase = EPhase::Application;
    m_nListeningBaud = kApplicationBaud;
    m_bResetPressed = false;
    m_nSessionPolls = 0;
    m_strRecent.clear();
    m_nFrameBytes = 0;
    m_bChecksumSeen = false;
}

void CBaseModel::ResetIfDue()
{
    // A negative nResetAfterPolls disables the automatic reset.
    if (!m_bResetPressed && m_settings.nResetAfterPolls >= 0 && m_nSessionPolls >= m_settings.nResetAfterPolls) {
        m_bResetPressed = true;
        m_nListeningBaud = kBootLoaderBaud;
        Log("reset pressed by itself after " + std::to_string(m_nSessionPolls) + " polls");
    }
}

void CBaseModel::PressReset()
{
    // From the boot loader the application restarts first, so the next poll is answered again.
    if (m_ePhase != EPhase::Application) {
        Log("reset pressed in the boot loader: restarting");
        EnterApplication();
    }
    m_bResetPressed = true;
    m_nListeningBaud = kBootLoaderBaud;
    Log("reset pressed after " + std::to_string(m_nSessionPolls) + " polls");
}

void CBaseModel::LineClosed()
{
    Log("line closed: back to the application");
    m_bHangUp = false;
    // Queued replies are dropped along with the hang-up, so nothing from before the close is sent
    // later.
    m_outputs.clear();
    EnterApplication();
}

std::vector<CTimedOutput> CBaseModel::TakeOutputs()
{
    // stable_sort keeps queue order for equal due times, and the queue is left empty.
    std::stable_sort(m_outputs.begin(), m_outputs.end(),
                     [](const CTimedOutput& a, const CTimedOutput& b) { return a.nDueUs < b.nDueUs; });
    return std::exchange(m_outputs, {});
}

bool CBaseModel::HangUpRequested() const
{
    return m_bHangUp;
}
// Counts polls in the application and entry-code phases, and no method clears it.
int CBaseModel::PollsSeen() const
{
    return m_nPollsSeen;
}
bool CBaseModel::UpdateCompleted() const
{
    return m_bCompleted;
}
const std::vector<uint8_t>& CBaseModel::Image() const
{
    return m_image;
}
const CPauseStats& CBaseModel::Pauses() const
{
    return m_pauses;
}
int CBaseModel::GarbageBytes() const
{
    return m_nGarbageBytes;
}
uint32_t CBaseModel::ListeningBaud() const
{
    return m_nListeningBaud;
}
