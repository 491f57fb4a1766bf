// Port names: which names count as COM ports and which device they lead to.
#include "serial/PortName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One name and the number ParseComPortName must give for it; -1 means the name is rejected.
struct CNameCase {
    std::string strName;
    int nExpected;
};

// Lets gtest print a failing case readably, for example "COM04" -> -1.
void PrintTo(const CNameCase& c, std::ostream* os)
{
    *os << '"' << c.strName << "\" -> " << c.nExpected;
}

class ParseComPortNameTest : public ::testing::TestWithParam<CNameCase> {};

TEST_P(ParseComPortNameTest, GivesTheNumberOrMinusOne)
{
    EXPECT_EQ(ParseComPortName(GetParam().strName), GetParam().nExpected);
}

// A name is accepted only as "COM" in any case followed by 1 to 100 in plain decimal. There may be
// no leading zero, sign or space, and nothing before or after. The "COM4\0" case checks that an
// embedded NUL is not treated as the end of the name. The twenty-digit case must be rejected
// rather than wrap around.
INSTANTIATE_TEST_SUITE_P(Names, ParseComPortNameTest,
                         ::testing::Values(
                             // Accepted: any case, 1 to 100.
                             CNameCase{"COM1", 1}, CNameCase{"com4", 4}, CNameCase{"Com57", 57}, CNameCase{"cOM99", 99},
                             CNameCase{"COM100", 100}, CNameCase{"COM10", 10},
                             // Out of range.
                             CNameCase{"COM0", -1}, CNameCase{"COM101", -1}, CNameCase{"COM999", -1},
                             CNameCase{"COM1000", -1}, CNameCase{"COM99999999999999999999", -1},
                             // Not written as the system writes numbers.
                             CNameCase{"COM04", -1}, CNameCase{"COM00", -1}, CNameCase{"COM010", -1},
                             CNameCase{"COM+4", -1}, CNameCase{"COM-4", -1}, CNameCase{"COM 4", -1},
                             // Anything before or after.
                             CNameCase{"COM4A", -1}, CNameCase{"COM4 ", -1}, CNameCase{" COM4", -1},
                             CNameCase{"XCOM4", -1}, CNameCase{std::string("COM4\0", 5), -1},
                             // Not COM at all.
                             CNameCase{"", -1}, CNameCase{"COM", -1}, CNameCase{"CO4", -1}, CNameCase{"LPT1", -1},
                             CNameCase{"CON4", -1}, CNameCase{"ttyS0", -1}, CNameCase{"\xC3\x87OM4", -1}));

// Numbers are written without leading zeros, which matches the padded forms the parser rejects.
TEST(ComPortNameTest, FormatsDecimalWithoutPadding)
{
    EXPECT_EQ(ComPortName(1), "COM1");
    EXPECT_EQ(ComPortName(7), "COM7");
    EXPECT_EQ(ComPortName(42), "COM42");
    EXPECT_EQ(ComPortName(100), "COM100");
}

// Every number from 1 to MAX_COM_PORT that ComPortName writes must parse back to itself, so the
// two functions agree on one format.
TEST(ComPortNameTest, EveryPortNumberParsesBack)
{
    for (int n = 1; n <= MAX_COM_PORT; ++n)
        EXPECT_EQ(ParseComPortName(ComPortName(n)), n) << n;
}

struct CDeviceCase {
    int nPort;
    std::string strExpected;
};

class DeviceOfPortTest : public ::testing::TestWithParam<CDeviceCase> {};

TEST_P(DeviceOfPortTest, FindsTheFirstPortOfThatNumber)
{
    // COM04 and COM101 do not parse, so ports 4 and 101 find nothing. COM3 appears twice and the
    // earlier entry, /dev/first3, wins. Lowercase com7 still matches port 7.
    const std::vector<CInstalledPort> ports = {
        {"COM04", "/dev/padded"}, {"COM3", "/dev/first3"}, {"com7", "/dev/lower7"},
        {"COM3", "/dev/second3"}, {"COM101", "/dev/over"}, {"COM100", "/dev/top"},
    };
    EXPECT_EQ(DeviceOfPort(ports, GetParam().nPort), GetParam().strExpected);
}

// Ports 5, 0 and -1 have no entry at all and give the empty string.
INSTANTIATE_TEST_SUITE_P(Ports, DeviceOfPortTest,
                         ::testing::Values(CDeviceCase{3, "/dev/first3"}, CDeviceCase{7, "/dev/lower7"},
                                           CDeviceCase{100, "/dev/top"}, CDeviceCase{4, ""}, CDeviceCase{5, ""},
                                           CDeviceCase{101, ""}, CDeviceCase{0, ""}, CDeviceCase{-1, ""}));

// An empty list gives the empty string as well.
TEST(DeviceOfPortTest, NothingInAnEmptyList)
{
    EXPECT_EQ(DeviceOfPort({}, 1), "");
}

}  // namespace
