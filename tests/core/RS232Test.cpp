// CRS232's own rules, over a scripted device.
#include "serial/RS232.h"
#include "tests/support/FixedPorts.h"
#include "tests/support/ScriptedSerialDevice.h"

#include <gtest/gtest.h>

namespace {

// The scripted device shares its CScriptedLine with the fixture, so tests can feed bytes and
// inspect calls and writes. The clock, line and ports are declared before port, so they are built
// before port's constructor uses them.
class RS232Test : public ::testing::Test {
protected:
    RS232Test()
        : line(std::make_shared<CScriptedLine>()), port(std::make_unique<CScriptedSerialDevice>(clock, line), ports)
    {
    }

    CVirtualClock clock;
    std::shared_ptr<CScriptedLine> line;
    CFixedPorts ports = EveryComPort();
    CRS232 port;
};

// The baud rate, parity letter and stop-bit count passed to Open, and the state fields expected on
// the line.
struct CSettingCase {
    int nOpenBaud;
    int nOpenParity;
    int nStopBits;
    uint32_t openBaud;
    uint8_t openParity;
    uint8_t openStopBits;
};

class RS232OpenSettingsTest : public RS232Test, public ::testing::WithParamInterface<CSettingCase> {};

TEST_P(RS232OpenSettingsTest, OpenTakesItsTableOfRatesAndParities)
{
    // The data bits are always 7 in this test.
    const CSettingCase& c = GetParam();
    ASSERT_TRUE(port.Open(4, c.nOpenBaud, c.nOpenParity, 7, c.nStopBits));
    // Open applies its settings in one call.
    ASSERT_EQ(line->appliedStates.size(), 1u);
    const CCommState& s = line->appliedStates[0];
    EXPECT_EQ(s.BaudRate, c.openBaud);
    EXPECT_EQ(s.Parity, c.openParity);
    EXPECT_EQ(s.StopBits, c.openStopBits);
    EXPECT_EQ(s.ByteSize, 7);
    // Parity checking is on even when the parity is none. XON/XOFF and hardware flow control are
    // all off.
    EXPECT_TRUE(s.fParity);
    EXPECT_FALSE(s.fOutX || s.fInX || s.fOutxCtsFlow || s.fOutxDsrFlow);
    EXPECT_EQ(s.fDtrControl, 1);
    EXPECT_EQ(s.fRtsControl, 1);
    EXPECT_EQ(s.XonChar, 0x11);
    EXPECT_EQ(s.XoffChar, 0x13);
}

// Open knows rates from 300 to 115200. An unlisted rate such as 12345 falls back to 9600, and a
// lowercase 'e' is not taken as even parity. Stop-bit values other than 2 give one stop bit. The
// all-zero case gets every default.
INSTANTIATE_TEST_SUITE_P(Table, RS232OpenSettingsTest,
                         ::testing::Values(CSettingCase{300, 'N', 1, 300, NOPARITY, ONESTOPBIT},
                                           CSettingCase{14400, 'E', 2, 14400, EVENPARITY, TWOSTOPBITS},
                                           CSettingCase{115200, 'O', 3, 115200, ODDPARITY, ONESTOPBIT},
                                           CSettingCase{38400, 'M', 1, 38400, MARKPARITY, ONESTOPBIT},
                                           CSettingCase{600, 'S', 1, 600, SPACEPARITY, ONESTOPBIT},
                                           CSettingCase{12345, 'e', 1, 9600, NOPARITY, ONESTOPBIT},
                                           CSettingCase{0, 'X', 0, 9600, NOPARITY, ONESTOPBIT}));

// The rate and parity passed to Configure, and the state expected after it.
struct CConfigureCase {
    int nBaud;
    int nParity;
    uint32_t baud;
    uint8_t parity;
};

class RS232ConfigureTest : public RS232Test, public ::testing::WithParamInterface<CConfigureCase> {};

TEST_P(RS232ConfigureTest, ConfigureTakesItsNarrowerTableAndKeepsTheRest)
{
    ASSERT_TRUE(port.Open(4, 9600, 'N', 8, 2));
    // The byte size is passed as the character '7' and is applied as 7 data bits.
    EXPECT_TRUE(port.Configure(GetParam().nBaud, GetParam().nParity, '7'));
    const CCommState& s = line->appliedStates.back();
    EXPECT_EQ(s.BaudRate, GetParam().baud);
    EXPECT_EQ(s.Parity, GetParam().parity);
    EXPECT_EQ(s.ByteSize, 7);
    EXPECT_EQ(s.StopBits, TWOSTOPBITS) << "stop bits stay as Open set them";
    // Configure ends by purging the line, after the new state is applied.
    EXPECT_EQ(line->calls.back(), "Purge");
}

// Configure knows fewer values than Open. 14400 and 300 fall back to 9600, and space and mark
// parity fall back to none, though Open accepts all four.
INSTANTIATE_TEST_SUITE_P(Table, RS232ConfigureTest,
                         ::testing::Values(CConfigureCase{19200, 'E', 19200, EVENPARITY},
                                           CConfigureCase{38400, 'O', 38400, ODDPARITY},
                                           CConfigureCase{14400, 'N', 9600, NOPARITY},
                                           CConfigureCase{300, 'S', 9600, NOPARITY},
                                           CConfigureCase{115200, 'M', 115200, NOPARITY}));

TEST_F(RS232Test, ConfigureDiscardsWhatCameBeforeButNotAfter)
{
    ASSERT_TRUE(port.Open(4, 9600, 'N', 8, 1));
    // "old" arrives at 0 ms, before the purge, and "new" at 5 ms, after it.
    line->DeliverAtMs(0, "old");
    line->DeliverAtMs(5, "new");
    port.Configure(38400, 'N', '8');
    clock.Sleep(5);
    // Only the three bytes of "new" survive.
    EXPECT_EQ(port.BytesWaiting(), 3u);
}

TEST_F(RS232Test, ReadNeverAsksForMoreThanIsWaiting)
{
    ASSERT_TRUE(port.Open(1, 9600, 'N', 8, 1));
    uint8_t buffer[16] = {};
    // With nothing waiting, Read returns 0 at once instead of waiting for the requested count.
    EXPECT_EQ(port.Read(buffer, 10), 0u) << "nothing waiting returns at once";
    line->DeliverAtMs(0, "abcde");
    EXPECT_EQ(port.Read(buffer, 0), 0u);
    EXPECT_EQ(port.BytesWaiting(), 5u);
    // Each read takes no more than requested and no more than waiting: 1 of 5, then 4 of the
    // remaining 4.
    EXPECT_EQ(port.Read(buffer, 1), 1u);
    EXPECT_EQ(buffer[0], 'a');
    EXPECT_EQ(port.BytesWaiting(), 4u);
    EXPECT_EQ(port.Read(buffer, 10), 4u);
    EXPECT_EQ(std::string(buffer, buffer + 4), "bcde");
}

TEST_F(RS232Test, WritesSendExactlyTheirBytes)
{
    ASSERT_TRUE(port.Open(1, 9600, 'N', 8, 1));
    // WriteByte takes an int and sends only its low byte, so 0x1C0 goes out as 0xC0.
    port.WriteByte(0x1C0);
    port.WriteString("");
    const uint8_t data[3] = {1, 2, 3};
    port.WriteBytes(data, -1);
    port.WriteBytes(data, 3);
    port.WriteString("ab");
    EXPECT_EQ(line->AllWritten(), (std::vector<uint8_t>{0xC0, 1, 2, 3, 'a', 'b'}));
    // Three writes reach the line: the single byte, the three data bytes and "ab".
    EXPECT_EQ(line->writes.size(), 3u) << "empty text and negative count send nothing";
}

TEST_F(RS232Test, CloseLowersDtrThenRtsThenCloses)
{
    ASSERT_TRUE(port.Open(7, 9600, 'N', 8, 1));
    EXPECT_EQ(port.GetPortNumber(), 7);
    line->calls.clear();
    port.Close();
    // The modem lines are lowered before the device is closed.
    EXPECT_EQ(line->calls, (std::vector<std::string>{"LowerDtr", "LowerRts", "Close"}));
    // After Close the port reports -1 as its number.
    EXPECT_EQ(port.GetPortNumber(), -1);
    line->calls.clear();
    port.Close();
    EXPECT_TRUE(line->calls.empty()) << "closing a closed port touches nothing";
}

// Opening an already open port first closes it as Close does. If the new open fails, the object
// stays closed and records the failure as Busy.
TEST_F(RS232Test, OpenClosesThePortOpenBeforeAndStaysClosedOnFailure)
{
    ASSERT_TRUE(port.Open(3, 9600, 'N', 8, 1));
    line->calls.clear();
    line->nOpenFailures = 1;
    // The scripted line fails the next open once.
    EXPECT_FALSE(port.Open(5, 9600, 'N', 8, 1));
    EXPECT_EQ(line->calls, (std::vector<std::string>{"LowerDtr", "LowerRts", "Close", "Open COM5"}));
    EXPECT_EQ(port.GetPortNumber(), -1);
    EXPECT_EQ(port.LastOpenFailure().error, EOpenError::Busy);
}

TEST_F(RS232Test, OpenAsksForBothQueuesThenAppliesTheSettings)
{
    ASSERT_TRUE(port.Open(4, 9600, 'N', 8, 1));
    // Both queues are asked for 32768 bytes before the settings are applied.
    EXPECT_EQ(line->calls, (std::vector<std::string>{"Open COM4", "Queues 32768 32768", "Apply"}));
}

TEST_F(RS232Test, PortNotInstalledIsNotTriedAndSaysSo)
{
    // Only COM3 is installed, and the list maps it to /dev/ttyS2.
    CFixedPorts fewPorts({CInstalledPort{"COM3", "/dev/ttyS2"}});
    CRS232 other(std::make_unique<CScriptedSerialDevice>(clock, line), fewPorts);
    EXPECT_FALSE(other.Open(4, 9600, 'N', 8, 1));
    // An uninstalled port is refused before the device is touched.
    EXPECT_TRUE(line->calls.empty()) << "no device to open";
    EXPECT_EQ(other.LastOpenFailure().error, EOpenError::NotInstalled);
    EXPECT_EQ(other.LastOpenFailure().detail, "COM4 is not installed");
    // Port numbers are looked up in the installed list, so COM3 opens /dev/ttyS2 and not a name
    // built from the number.
    ASSERT_TRUE(other.Open(3, 9600, 'N', 8, 1));
    EXPECT_EQ(line->calls.front(), "Open /dev/ttyS2") << "the device the list names";
    EXPECT_EQ(other.GetPortNumber(), 3);
    // A successful open clears the earlier failure.
    EXPECT_EQ(other.LastOpenFailure().error, EOpenError::None);
}

// A CRS232 that goes out of scope while open shuts down the same way Close does.
TEST_F(RS232Test, DestructorClosesAnOpenPort)
{
    {
        CRS232 scoped(std::make_unique<CScriptedSerialDevice>(clock, line), ports);
        ASSERT_TRUE(scoped.Open(2, 9600, 'N', 8, 1));
        line->calls.clear();
    }
    EXPECT_EQ(line->calls, (std::vector<std::string>{"LowerDtr", "LowerRts", "Close"}));
}

}  // namespace
