// The serial port on the simulated Base under Wine: the port named by
// LTSM_BASE_COM (e.g. COM5) is mapped to the simulator's pseudo-terminal,
// which was started with --reset-after 0, so it answers the first poll 0xC0
// with 0xD0 and then speaks the boot loader's side.
#include "platform/win32/TickCountClock.h"
#include "platform/win32/WindowHandoffBus.h"
#include "serial/PortHandoff.h"
#include "serial/PortName.h"
#include "serial/RS232.h"
#include "serial/win32/RegistryPorts.h"
#include "serial/win32/Win32SerialDevice.h"
#include "tests/win32/ChildProgram.h"
#include "update/BootLoaderProtocol.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint8_t POLL = 0xC0;
constexpr uint8_t ANSWER = 0xD0;
// The simulator answers at once; this only bounds a test whose Base is gone.
constexpr unsigned GIVE_UP_MS = 5000;

// Not in mingw-w64's headers: the driver's report of the two output lines.
constexpr DWORD IOCTL_SERIAL_GET_DTRRTS = (0x1b << 16) | (30 << 2);
constexpr DWORD SERIAL_DTR_STATE = 0x1;
constexpr DWORD SERIAL_RTS_STATE = 0x2;

class Win32SerialOnBase : public ::testing::Test {
protected:
    void SetUp() override { OpenPortOf("LTSM_BASE_COM", "--reset-after 0"); }

    // Opens the port the variable names at 9600 baud, as an update does.
    void OpenPortOf(const char* pszVariable, const char* pszSimulatorOptions)
    {
        const char* pszPort = std::getenv(pszVariable);
        if (pszPort == nullptr || *pszPort == '\0')
            GTEST_SKIP() << pszVariable << " names no COM port with the simulated Base on it (e.g. COM5, mapped to "
                         << "orvendale-base-sim " << pszSimulatorOptions << "; the Wine harness in tests/wine sets "
                         << "LTSM_BASE_COM up)";
        m_nPort = ParseComPortName(pszPort);
        ASSERT_GT(m_nPort, 0) << pszPort;
        auto device = std::make_unique<CWin32SerialDevice>();
        m_pDevice = device.get();
        m_pSerial = std::make_unique<CRS232>(std::move(device), m_ports);
        ASSERT_TRUE(m_pSerial->Open(m_nPort, 9600, 'N', 8, 1)) << m_pSerial->LastOpenFailure().detail;
    }

    void TearDown() override
    {
        if (m_pSerial == nullptr)
            return;
        m_pSerial->Close();
        // The simulator goes back to its application when it sees the line
        // closed; the next test's open must come after that.
        ::Sleep(200);
    }

    HANDLE Handle() const { return static_cast<HANDLE>(m_pDevice->Handle()); }

    // Waits (in the kernel) until n bytes are waiting; false when the Base
    // stays silent.
    bool WaitForBytes(uint32_t n)
    {
        const ULONGLONG nStart = ::GetTickCount64();
        while (m_pSerial->BytesWaiting() < n) {
            if (::GetTickCount64() - nStart > GIVE_UP_MS || !m_pSerial->WaitForInput(100))
                return false;
        }
        return true;
    }

    std::string ReadWaiting()
    {
        std::vector<char> buffer(m_pSerial->BytesWaiting());
        const uint32_t n = m_pSerial->Read(buffer.data(), static_cast<uint32_t>(buffer.size()));
        return std::string(buffer.data(), n);
    }

    // The driver's own count of received bytes, without the device's
    // look-ahead.
    uint32_t DriverQueue() const
    {
        COMSTAT status{};
        DWORD nErrors = 0;
        return ::ClearCommError(Handle(), &nErrors, &status) ? status.cbInQue : 0;
    }

    // Polls, and reads until the answer; what came before it.
    bool PollAnswered()
    {
        if (!m_pSerial->WriteByte(POLL) || !WaitForBytes(1))
            return false;
        uint8_t nByte = 0;
        while (m_pSerial->Read(&nByte, 1) == 1)
            if (nByte == ANSWER)
                return true;
        return WaitForBytes(1) && m_pSerial->Read(&nByte, 1) == 1 && nByte == ANSWER;
    }

    CRegistryPorts m_ports;
    int m_nPort = -1;
    CWin32SerialDevice* m_pDevice = nullptr;
    std::unique_ptr<CRS232> m_pSerial;
};

struct CField {
    const char* pszName;
    unsigned nRead;
    unsigned nExpected;
};

// The port-state record as the driver gives it back, after the open and a
// change of speed.
DCB ReadBackState(HANDLE hPort)
{
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(hPort, &dcb))
        dcb.DCBlength = 0;
    return dcb;
}

bool UnderWine()
{
    return ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

}  // namespace

TEST_F(Win32SerialOnBase, LineSettingsTimeoutsAndEventsReadBackAsSet)
{
    m_pSerial->Configure(38400, 'N', '8');
    const DCB dcb = ReadBackState(Handle());
    ASSERT_EQ(dcb.DCBlength, 28u) << "GetCommState failed";
    const CField fields[] = {
        {"BaudRate", dcb.BaudRate, 38400},
        {"fBinary", dcb.fBinary, 1},
        {"fOutxCtsFlow", dcb.fOutxCtsFlow, 0},
        {"fOutxDsrFlow", dcb.fOutxDsrFlow, 0},
        {"fDtrControl", dcb.fDtrControl, DTR_CONTROL_ENABLE},
        {"fDsrSensitivity", dcb.fDsrSensitivity, 0},
        {"fOutX", dcb.fOutX, 0},
        {"fInX", dcb.fInX, 0},
        {"fErrorChar", dcb.fErrorChar, 0},
        {"fNull", dcb.fNull, 0},
        {"fRtsControl", dcb.fRtsControl, RTS_CONTROL_ENABLE},
        {"fAbortOnError", dcb.fAbortOnError, 0},
        {"ByteSize", dcb.ByteSize, 8},
        {"Parity", dcb.Parity, NOPARITY},
        {"StopBits", dcb.StopBits, ONESTOPBIT},
        {"XonChar", static_cast<uint8_t>(dcb.XonChar), 0x11},
        {"XoffChar", static_cast<uint8_t>(dcb.XoffChar), 0x13},
        {"EofChar", static_cast<uint8_t>(dcb.EofChar), 0x0D},
    };
    for (const CField& field : fields)
        EXPECT_EQ(field.nRead, field.nExpected) << field.pszName;

    COMMTIMEOUTS timeouts{};
    ASSERT_TRUE(::GetCommTimeouts(Handle(), &timeouts));
    EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 0u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 0u);

    DWORD nMask = 0;
    ASSERT_TRUE(::GetCommMask(Handle(), &nMask));
    EXPECT_EQ(nMask, static_cast<DWORD>(EV_RXCHAR | EV_RXFLAG));
}

TEST_F(Win32SerialOnBase, SettingsOnlyTheDriverKeepsReadBackAsSet)
{
    if (UnderWine())
        GTEST_SKIP() << "Wine keeps only what termios holds: it reports XonLim and XoffLim as 10, EvtChar as 0 and "
                        "ErrorChar as 0xFF whatever was set, and fParity and fTXContinueOnXoff as 0";
    const DCB dcb = ReadBackState(Handle());
    ASSERT_EQ(dcb.DCBlength, 28u) << "GetCommState failed";
    const CField fields[] = {
        {"fParity", dcb.fParity, 1},
        {"fTXContinueOnXoff", dcb.fTXContinueOnXoff, 1},
        {"XonLim", dcb.XonLim, 100},
        {"XoffLim", dcb.XoffLim, 100},
        {"ErrorChar", static_cast<uint8_t>(dcb.ErrorChar), 0xFF},
        {"EvtChar", static_cast<uint8_t>(dcb.EvtChar), 0xFF},
    };
    for (const CField& field : fields)
        EXPECT_EQ(field.nRead, field.nExpected) << field.pszName;
}

TEST_F(Win32SerialOnBase, TheBaseAnswersThePoll)
{
    EXPECT_TRUE(PollAnswered());
}

TEST_F(Win32SerialOnBase, WaitForInputWakesOnAByteThatReadThenGivesFirst)
{
    ASSERT_TRUE(PollAnswered());
    ASSERT_EQ(m_pSerial->BytesWaiting(), 0u);
    // The boot loader answers its entry code with its version, CR and '!'.
    ASSERT_TRUE(m_pSerial->WriteString(BOOT_LOADER_ENTRY_CODE));
    ASSERT_TRUE(m_pSerial->WaitForInput(GIVE_UP_MS));
    const uint32_t nWaiting = m_pSerial->BytesWaiting();
    ASSERT_GE(nWaiting, 1u);
    // A byte taken by the wait is counted beside the driver's queue.
    const uint32_t nDriver = DriverQueue();
    EXPECT_TRUE(nDriver == nWaiting || nDriver + 1 == nWaiting) << nDriver << " in the driver, " << nWaiting;
    std::cout << (nDriver + 1 == nWaiting ? "the wait took the first byte ahead" : "the first byte was already there")
              << "\n";

    const std::string reply = "OD-BASE-2.30\r!";
    ASSERT_TRUE(WaitForBytes(static_cast<uint32_t>(reply.size())));
    EXPECT_EQ(ReadWaiting(), reply);
    EXPECT_EQ(m_pSerial->BytesWaiting(), 0u);
}

TEST_F(Win32SerialOnBase, ReadHandsOutTheLookAheadByteByByte)
{
    ASSERT_TRUE(PollAnswered());
    ASSERT_TRUE(m_pSerial->WriteString(BOOT_LOADER_ENTRY_CODE));
    const std::string reply = "OD-BASE-2.30\r!";
    ASSERT_TRUE(WaitForBytes(static_cast<uint32_t>(reply.size())));
    std::string read;
    uint8_t nByte = 0;
    while (m_pSerial->BytesWaiting() > 0 && m_pSerial->Read(&nByte, 1) == 1)
        read += static_cast<char>(nByte);
    EXPECT_EQ(read, reply);
}

TEST_F(Win32SerialOnBase, WaitForInputEndsWithoutAByte)
{
    ASSERT_EQ(m_pSerial->BytesWaiting(), 0u);  // nothing polled, nothing said
    LARGE_INTEGER start{};
    LARGE_INTEGER end{};
    LARGE_INTEGER frequency{};
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&start);
    EXPECT_TRUE(m_pSerial->WaitForInput(300)) << "a quiet line is no hang-up";
    ::QueryPerformanceCounter(&end);
    EXPECT_EQ(m_pSerial->BytesWaiting(), 0u);
    std::cout << "a wait of 300 ms without a byte took " << (end.QuadPart - start.QuadPart) * 1000 / frequency.QuadPart
              << " ms\n";
    // The table's time-outs are back: a read returns at once with nothing.
    COMMTIMEOUTS timeouts{};
    ASSERT_TRUE(::GetCommTimeouts(Handle(), &timeouts));
    EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 0u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
}

TEST_F(Win32SerialOnBase, PurgeDiscardsWaitingBytesAndTheLookAhead)
{
    ASSERT_TRUE(PollAnswered());
    ASSERT_TRUE(m_pSerial->WriteString(BOOT_LOADER_ENTRY_CODE));
    ASSERT_TRUE(m_pSerial->WaitForInput(GIVE_UP_MS));
    ASSERT_TRUE(WaitForBytes(14));
    EXPECT_TRUE(m_pSerial->PurgeInput());
    EXPECT_EQ(m_pSerial->BytesWaiting(), 0u);
    uint8_t nByte = 0;
    EXPECT_EQ(m_pDevice->Read(&nByte, 1), 0u);
}

TEST_F(Win32SerialOnBase, ClosedPortOpensAgainAndTheBaseStartsOver)
{
    ASSERT_TRUE(PollAnswered());
    m_pSerial->Close();
    EXPECT_EQ(m_pSerial->GetPortNumber(), -1);
    ::Sleep(200);  // for the simulator to see the line closed
    ASSERT_TRUE(m_pSerial->Open(m_nPort, 9600, 'N', 8, 1)) << m_pSerial->LastOpenFailure().detail;
    EXPECT_EQ(m_pSerial->GetPortNumber(), m_nPort);
    EXPECT_TRUE(PollAnswered()) << "the Base was not told that the line closed";
}

TEST_F(Win32SerialOnBase, CloseLowersDtrThenRts)
{
    DWORD nLines = 0;
    DWORD nSize = 0;
    if (!::DeviceIoControl(Handle(), IOCTL_SERIAL_GET_DTRRTS, nullptr, 0, &nLines, sizeof nLines, &nSize, nullptr)) {
        const DWORD nQueryError = ::GetLastError();
        const bool bLowered = ::EscapeCommFunction(Handle(), CLRDTR) != 0;
        GTEST_SKIP() << "the driver cannot report DTR and RTS (error " << nQueryError << "), and "
                     << (bLowered ? "lowering DTR succeeds unseen"
                                  : "lowering DTR fails with error " + std::to_string(::GetLastError()))
                     << ": under Wine a port on a pseudo-terminal has no modem lines";
    }
    EXPECT_EQ(nLines & (SERIAL_DTR_STATE | SERIAL_RTS_STATE), SERIAL_DTR_STATE | SERIAL_RTS_STATE) << "raised at open";
    m_pDevice->LowerDtr();
    ASSERT_TRUE(
        ::DeviceIoControl(Handle(), IOCTL_SERIAL_GET_DTRRTS, nullptr, 0, &nLines, sizeof nLines, &nSize, nullptr));
    EXPECT_EQ(nLines & (SERIAL_DTR_STATE | SERIAL_RTS_STATE), SERIAL_RTS_STATE);
    m_pDevice->LowerRts();
    ASSERT_TRUE(
        ::DeviceIoControl(Handle(), IOCTL_SERIAL_GET_DTRRTS, nullptr, 0, &nLines, sizeof nLines, &nSize, nullptr));
    EXPECT_EQ(nLines & (SERIAL_DTR_STATE | SERIAL_RTS_STATE), 0u);
}

TEST_F(Win32SerialOnBase, ASecondOpenerIsRefused)
{
    CWin32SerialDevice second;
    const bool bOpened = second.Open("\\\\.\\" + ComPortName(m_nPort));
    if (bOpened)
        GTEST_SKIP() << "Wine lets a second opener have a port it maps to a pseudo-terminal, share mode 0 or not";
    EXPECT_EQ(second.LastOpenFailure().error, EOpenError::Busy) << second.LastOpenFailure().detail;
}

TEST(Win32SerialDevice, AMissingPortIsNotThere)
{
    CWin32SerialDevice missing;
    EXPECT_FALSE(missing.Open("\\\\.\\COM99"));
    EXPECT_EQ(missing.LastOpenFailure().error, EOpenError::NoDevice) << missing.LastOpenFailure().detail;
}

// A Base that drops the line in the middle of the first page: the simulator
// started with --reset-after 0 --hangup-in-page 0 on the port that
// LTSM_BASE_HANGUP_COM names.
class Win32SerialOnHangingUpBase : public Win32SerialOnBase {
protected:
    void SetUp() override { OpenPortOf("LTSM_BASE_HANGUP_COM", "--reset-after 0 --hangup-in-page 0"); }
};

TEST_F(Win32SerialOnHangingUpBase, AWaitAfterTheLineDroppedFailsAtOnce)
{
    ASSERT_TRUE(PollAnswered());
    ASSERT_TRUE(m_pSerial->WriteString(BOOT_LOADER_ENTRY_CODE));
    ASSERT_TRUE(WaitForBytes(14));
    m_pSerial->PurgeInput();
    const std::vector<uint8_t> frame(2 + 256 + 1, 0x00);  // page 0: the line drops half-way
    const bool bWritten = m_pSerial->WriteBytes(frame.data(), static_cast<int>(frame.size()));
    ::Sleep(500);  // for the simulator to drop the line
    bool bWaited = true;
    int nWaits = 0;
    for (; nWaits < 10 && bWaited; ++nWaits)
        bWaited = m_pSerial->WaitForInput(500);
    std::cout << "frame written: " << bWritten << "; wait " << nWaits << " returned " << bWaited << ", "
              << m_pSerial->BytesWaiting() << " bytes waiting\n";
    EXPECT_FALSE(bWaited) << "the wait never told that the line was gone";
    EXPECT_EQ(nWaits, 1) << "the first wait after the drop should tell";
}

// The serial test program's stand-in holds the Base's port and lends it: it
// closes the port on the release, the update opens it and the Base answers,
// and the stand-in takes it back on the resume. (Under Wine both could hold
// it at once; the order of events is what this shows.)
TEST_F(Win32SerialOnBase, TheSerialTestProgramLendsThePortItHolds)
{
    const HWND hProbe = ::CreateWindowExA(0, "STATIC", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (hProbe == nullptr)
        GTEST_SKIP() << "no desktop to make windows on (error " << ::GetLastError() << "): run under Xvfb";
    ::DestroyWindow(hProbe);
    m_pSerial->Close();
    const std::string report = TestProgramDir() + "standin-com-" + std::to_string(::GetCurrentProcessId()) + ".txt";
    ::DeleteFileA(report.c_str());
    const std::string title = "Quellbrook Sorrelhatch - " + ComPortName(m_nPort);
    CChildProgram standin("serial-test-standin.exe",
                          "--title " + Quoted(title) + " --report " + Quoted(report) + " --hold "
                              + Quoted("\\\\.\\" + ComPortName(m_nPort)) + " --port " + std::to_string(m_nPort));
    // "ready" and the lines of this port (other tests may hand off others).
    const auto reportIs = [&](const std::string& text) {
        return WaitUntil([&] {
            std::istringstream all(ReadWholeFile(report));
            std::string ours;
            for (std::string line; std::getline(all, line);)
                if (line == "ready" || line.ends_with(" " + std::to_string(m_nPort)))
                    ours += line + "\n";
            return ours == text;
        });
    };
    ASSERT_TRUE(reportIs("ready\n")) << "the stand-in did not take the port: " << ReadWholeFile(report);

    CWindowHandoffBus bus;
    CTickCountClock clock;
    CTestProgramHandoff handoff(bus, clock);
    handoff.ReleaseTestProgramPort(m_nPort);
    const std::string released = "ready\n1001 " + std::to_string(m_nPort) + "\n";
    ASSERT_TRUE(reportIs(released)) << ReadWholeFile(report);
    ::Sleep(200);  // for the simulator to see the line closed
    ASSERT_TRUE(m_pSerial->Open(m_nPort, 9600, 'N', 8, 1)) << m_pSerial->LastOpenFailure().detail;
    EXPECT_TRUE(PollAnswered());
    m_pSerial->Close();

    handoff.ResumeTestProgramPort();
    EXPECT_TRUE(reportIs(released + "1002 " + std::to_string(m_nPort) + "\n")) << ReadWholeFile(report);
    standin.Kill();
    ::DeleteFileA(report.c_str());
}
