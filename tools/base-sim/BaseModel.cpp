#include "tools/base-sim/BaseModel.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

constexpr uint8_t kPoll = 0xC0;
constexpr uint8_t kAnswer = 0xD0;
constexpr uint8_t kAccept = '!';
constexpr uint8_t kResend = '@';
constexpr int kPageSize = 256;
constexpr int kEndMarkerPage = 0xFFFF;
// Page number, data, checksum.
constexpr int kFrameSize = 2 + kPageSize + 1;
// The hang-up fault drops the line when about half of the frame is in.
constexpr int kHangUpAfterBytes = 2 + kPageSize / 2;

const std::string kEntryCode = "!$#-QX-NODE-482-7.15";
const std::string kCommandU9 = "\x1B$:U9";
const std::string kCommandZ = "\x1B#:Z";

// Noise before the answer: line garbage a Base may emit while it restarts,
// including a stray poll echo, but never the answer byte itself.
constexpr uint8_t kNoise[] = {0x00, 0x55, 0xC0, 0xFF};

bool EndsWith(const std::string& str, const std::string& strTail)
{
    return str.size() >= strTail.size() && str.compare(str.size() - strTail.size(), strTail.size(), strTail) == 0;
}

std::string Hex(int n)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "0x%02X", n & 0xFF);
    return buffer;
}

uint64_t Ms(uint32_t nMs)
{
    return uint64_t{nMs} * 1000;
}

}  // namespace

CBaseModel::CBaseModel(CBaseSettings settings) : m_settings(std::move(settings))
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
    if (m_bHangUp)
        return;  // the line is about to drop; nothing more is heard
    switch (m_ePhase) {
    case EPhase::Application:
        ReceiveInApplication(byte, nowUs);
        break;
    case EPhase::EntryCode:
        ReceiveEntryCode(byte, nowUs);
        break;
    case EPhase::Pages:
        ReceiveFrameByte(byte, nowUs);
        break;
    }
}

void CBaseModel::ReceiveInApplication(uint8_t byte, uint64_t nowUs)
{
    if (byte == kPoll) {
        ++m_nPollsSeen;
        ResetIfDue();  // a Reset after 0 polls comes before the first
        if (m_bResetPressed) {
            std::vector<uint8_t> answer;
            for (int i = 0; i < m_settings.nNoiseBytes; ++i)
                answer.push_back(kNoise[i % 4]);
            answer.push_back(kAnswer);
            Send(std::move(answer), nowUs);
            Log("poll " + std::to_string(m_nPollsSeen) + " answered with " + std::to_string(m_settings.nNoiseBytes)
                + " noise bytes and 0xD0; boot loader waits for its entry code");
            m_ePhase = EPhase::EntryCode;
            m_strRecent.clear();
            return;
        }
        ++m_nSessionPolls;
        ResetIfDue();
        return;
    }
    m_strRecent.push_back(static_cast<char>(byte));
    if (m_strRecent.size() > kCommandU9.size())
        m_strRecent.erase(0, 1);
    if (EndsWith(m_strRecent, kCommandU9)) {
        Log("start command U9");
    } else if (EndsWith(m_strRecent, kCommandZ)) {
        Log("start command Z");
    }
}

void CBaseModel::ReceiveEntryCode(uint8_t byte, uint64_t nowUs)
{
    // The host's poll timer may still send a poll or two before the entry code.
    if (byte == kPoll)
        ++m_nPollsSeen;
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

void CBaseModel::ReceiveFrameByte(uint8_t byte, uint64_t nowUs)
{
    const int nIndex = m_nFrameBytes++;
    if (nIndex == 0) {
        if (m_bChecksumSeen) {
            const uint64_t nSinceUs = nowUs - m_nChecksumUs;
            const uint64_t nDelayUs = Ms(m_settings.nReplyDelayMs);
            m_pauses.afterChecksumUs.push_back(nSinceUs > nDelayUs ? nSinceUs - nDelayUs : 0);
            m_bChecksumSeen = false;
        }
        m_nFramePage = byte << 8;
        m_nFrameSum = 0;
        m_frameData.clear();
        return;
    }
    if (nIndex == 1) {
        m_nFramePage |= byte;
        m_nNumberUs = nowUs;
        if (m_nFramePage == kEndMarkerPage) {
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
    m_nFrameBytes = 0;
    FinishFrame(byte, nowUs);
}

void CBaseModel::FinishFrame(uint8_t nChecksum, uint64_t nowUs)
{
    m_bChecksumSeen = true;
    m_nChecksumUs = nowUs;
    const uint64_t nDueUs = nowUs + Ms(m_settings.nReplyDelayMs);
    const std::string strPage = "page " + std::to_string(m_nFramePage);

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
    if (m_nFramePage == m_settings.nNoReplyPage) {
        Log(strPage + " not answered (fault)");
        return;
    }
    if (m_nFramePage == m_settings.nBadReplyPage) {
        Log(strPage + " answered " + Hex(m_settings.nBadReplyByte) + " (fault)");
        Send({static_cast<uint8_t>(m_settings.nBadReplyByte)}, nDueUs);
        return;
    }
    if (m_nFramePage == m_settings.nResendPage && m_nResendsGiven < m_settings.nResendCount) {
        ++m_nResendsGiven;
        Log(strPage + " resend requested, " + std::to_string(m_nResendsGiven) + " of "
            + std::to_string(m_settings.nResendCount) + " (fault)");
        Send({kResend}, nDueUs);
        return;
    }
    m_image.insert(m_image.end(), m_frameData.begin(), m_frameData.end());
    ++m_nExpectedPage;
    Log(strPage + " accepted");
    Send({kAccept}, nDueUs);
}

void CBaseModel::EnterApplication()
{
    m_ePhase = EPhase::Application;
    m_bResetPressed = false;
    m_nSessionPolls = 0;
    m_strRecent.clear();
    m_nFrameBytes = 0;
    m_bChecksumSeen = false;
}

void CBaseModel::ResetIfDue()
{
    if (!m_bResetPressed && m_settings.nResetAfterPolls >= 0 && m_nSessionPolls >= m_settings.nResetAfterPolls) {
        m_bResetPressed = true;
        Log("reset pressed by itself after " + std::to_string(m_nSessionPolls) + " polls");
    }
}

void CBaseModel::PressReset()
{
    if (m_ePhase != EPhase::Application) {
        Log("reset pressed in the boot loader: restarting");
        EnterApplication();
    }
    m_bResetPressed = true;
    Log("reset pressed after " + std::to_string(m_nSessionPolls) + " polls");
}

void CBaseModel::LineClosed()
{
    Log("line closed: back to the application");
    m_bHangUp = false;
    m_outputs.clear();
    EnterApplication();
}

std::vector<CTimedOutput> CBaseModel::TakeOutputs()
{
    std::stable_sort(m_outputs.begin(), m_outputs.end(),
                     [](const CTimedOutput& a, const CTimedOutput& b) { return a.nDueUs < b.nDueUs; });
    return std::exchange(m_outputs, {});
}

bool CBaseModel::HangUpRequested() const
{
    return m_bHangUp;
}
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
