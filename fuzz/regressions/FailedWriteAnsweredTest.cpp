// Found by fuzz_command_line_update on d42fcdb: one write of the dialogue
// fails, the Base answers '!' all the same, and the update reported success
// (exit code 0) although the Base never got the whole frame or the end
// marker. Any write the driver refuses must end the dialogue as a lost
// connection, whatever the Base answers afterwards.
#include "serial/RS232.h"
#include "update/BootLoaderProtocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

namespace {

class CTickClock : public IClock {
public:
    uint32_t GetTickCount() override { return m_dwNow; }
    void Sleep(uint32_t ms) override { m_dwNow += ms; }

private:
    uint32_t m_dwNow = 0;
};

// A Base that answers the entry code with the version and '!', and every
// page frame with '!', counting the host's writes whether or not they were
// taken; the write numbered nFailing is refused.
class CAnsweringBase : public ISerialDevice {
public:
    CAnsweringBase(IClock& clock, int nFailing) : m_clock(clock), m_nFailing(nFailing) {}

    bool Open(int) override { return true; }
    COpenFailure LastOpenFailure() const override { return {}; }
    bool ApplyState(const CCommState&) override { return true; }
    void LowerDtr() override {}
    void LowerRts() override {}
    void Close() override {}
    uint32_t BytesWaiting() override { return static_cast<uint32_t>(m_input.size()); }
    uint32_t Read(uint8_t* buffer, uint32_t n) override
    {
        uint32_t nRead = 0;
        for (; nRead < n && !m_input.empty(); ++nRead) {
            buffer[nRead] = m_input.front();
            m_input.pop_front();
        }
        return nRead;
    }
    bool Write(const uint8_t*, size_t) override
    {
        const int nWrite = m_nWrites++;
        // Write 0 is the entry code; then four writes per page frame.
        if (nWrite == 0)
            Send("OD-BASE-2.30\r!");
        else if (nWrite % 4 == 0)
            Send("!");
        return nWrite != m_nFailing;
    }
    bool PurgeInput() override
    {
        m_input.clear();
        return true;
    }
    bool WaitForInput(uint32_t ms) override
    {
        m_clock.Sleep(ms);
        return true;
    }

private:
    void Send(const char* psz) { m_input.insert(m_input.end(), psz, psz + std::strlen(psz)); }

    IClock& m_clock;
    int m_nFailing;
    int m_nWrites = 0;
    std::deque<uint8_t> m_input;
};

// The page image in memory.
class CImage : public IFile {
public:
    explicit CImage(size_t nPages) : m_data(nPages * 256, 0x5A) {}
    int64_t Read(void* buffer, size_t n) override
    {
        const size_t nRead = m_nPos < m_data.size() ? std::min(n, m_data.size() - m_nPos) : 0;
        std::memcpy(buffer, m_data.data() + m_nPos, nRead);
        m_nPos += nRead;
        return static_cast<int64_t>(nRead);
    }
    bool Write(const void*, size_t) override { return false; }
    bool Seek(int64_t nOffset) override
    {
        m_nPos = static_cast<size_t>(nOffset);
        return true;
    }
    int64_t Length() override { return static_cast<int64_t>(m_data.size()); }
    bool LastWriteTime(CLocalTime&) override { return false; }

private:
    std::vector<uint8_t> m_data;
    size_t m_nPos = 0;
};

struct CNoNotices : IBootLoaderNotices {
    void OnVersion(const std::string&) override {}
    void OnPage(int, int) override {}
};

struct CFailingWriteCase {
    const char* name;
    int nFailing;  // the write refused, counted from the entry code
};

class FailedWriteAnsweredTest : public ::testing::TestWithParam<CFailingWriteCase> {};

TEST_P(FailedWriteAnsweredTest, EndsAsAConnectionLostThoughTheBaseAnswers)
{
    CTickClock clock;
    CRS232 port(std::make_unique<CAnsweringBase>(clock, GetParam().nFailing));
    ASSERT_TRUE(port.Open(3, 38400, 'N', 8, 1));
    CImage image(2);
    CNoNotices notices;
    const CDeviceLink link{port, clock};
    EXPECT_EQ(RunBootLoaderProtocol(link, &image, notices), EBootLoaderEnding::E10_ConnectionLost);
}

// Two pages: entry code 0; page 0 writes 1 to 4, page 1 writes 5 to 8 (number
// high, number low, data, checksum); end marker 9 and 10.
INSTANTIATE_TEST_SUITE_P(Writes, FailedWriteAnsweredTest,
                         ::testing::Values(CFailingWriteCase{"EntryCode", 0}, CFailingWriteCase{"PageNumberHigh", 1},
                                           CFailingWriteCase{"PageNumberLow", 2}, CFailingWriteCase{"PageData", 3},
                                           CFailingWriteCase{"Checksum", 4}, CFailingWriteCase{"SecondPageChecksum", 8},
                                           CFailingWriteCase{"FirstEndMarkerByte", 9},
                                           CFailingWriteCase{"SecondEndMarkerByte", 10}),
                         [](const ::testing::TestParamInfo<CFailingWriteCase>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
