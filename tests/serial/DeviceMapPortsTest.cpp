// Installed ports on Linux: the device map directory and the sysfs tty list.
#include "serial/linux/DeviceMapPorts.h"

#include "serial/PortName.h"

#include "PtyTestSupport.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using CPortList = std::vector<std::pair<std::string, std::string>>;

// Name and device of each port, in a form the test framework compares and prints.
CPortList Pairs(const std::vector<CInstalledPort>& ports)
{
    CPortList pairs;
    for (const CInstalledPort& port : ports)
        pairs.emplace_back(port.name, port.device);
    return pairs;
}

void Touch(const std::string& strPath, const std::string& strContent = "")
{
    std::ofstream(strPath) << strContent;
}

// ---- Device map directory ----------------------------------------------

TEST(DeviceMapDirTest, ListsEntriesNamedComAsTheyStandInNumberOrder)
{
    CPtyPair ptyA;
    CPtyPair ptyB;
    CTestDir map;
    ASSERT_TRUE(ptyA.IsOpen() && ptyB.IsOpen());
    for (const char* pszName : {"com7", "COM3", "Com100", "COM04", "COM101", "COM4A", "COM0", "ttyS0", "COM"})
        fs::create_symlink(ptyA.SlavePath(), map.File(pszName));
    fs::create_symlink(ptyB.SlavePath(), map.File("cOm12"));
    Touch(map.File("notes.txt"), "COM5\n");

    CDeviceMapPorts ports(map.Path());
    std::vector<CInstalledPort> list = {{"stale", "/dev/stale"}};
    ASSERT_TRUE(ports.List(list));

    const CPortList expected = {{"COM3", map.File("COM3")},
                                {"com7", map.File("com7")},
                                {"cOm12", map.File("cOm12")},
                                {"Com100", map.File("Com100")}};
    EXPECT_EQ(Pairs(list), expected);
    // The entry itself is the device, and it leads to the tty it names.
    EXPECT_EQ(fs::canonical(list[2].device), fs::canonical(ptyB.SlavePath()));
}

TEST(DeviceMapDirTest, EmptyDirectoryListsNothing)
{
    CTestDir map;
    std::vector<CInstalledPort> list = {{"stale", "/dev/stale"}};
    EXPECT_TRUE(CDeviceMapPorts(map.Path()).List(list));
    EXPECT_TRUE(list.empty());
}

// ---- Unreadable directories, in either mode ------------------------------

struct CUnreadableCase {
    const char* pszLabel;
    bool bMapMode;  // as the map directory, else as the sysfs tty class
    bool bIsFile;   // a plain file stands where the directory should, else nothing
};

class UnreadableListTest : public ::testing::TestWithParam<CUnreadableCase> {};

TEST_P(UnreadableListTest, FailsAndListsNothing)
{
    CTestDir scratch;
    const std::string strPath = scratch.File("dir");
    if (GetParam().bIsFile)
        Touch(strPath, "COM1\n");
    CDeviceMapPorts ports = GetParam().bMapMode ? CDeviceMapPorts(strPath) : CDeviceMapPorts("", strPath);
    std::vector<CInstalledPort> list = {{"stale", "/dev/stale"}};
    EXPECT_FALSE(ports.List(list));
    EXPECT_TRUE(list.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, UnreadableListTest,
                         ::testing::Values(CUnreadableCase{"MapMissing", true, false},
                                           CUnreadableCase{"MapIsFile", true, true},
                                           CUnreadableCase{"SysfsMissing", false, false},
                                           CUnreadableCase{"SysfsIsFile", false, true}),
                         [](const auto& testInfo) { return std::string(testInfo.param.pszLabel); });

// ---- Choice by environment -----------------------------------------------

TEST(DeviceMapFromEnvironmentTest, UsesTheDirectoryTheVariableNames)
{
    CTestDir map;
    fs::create_symlink("/dev/null", map.File("COM9"));
    CScopedEnv variable("LTSM_SERIALCOMM", map.Path());

    std::vector<CInstalledPort> list;
    ASSERT_TRUE(CDeviceMapPorts::FromEnvironment().List(list));
    const CPortList expected = {{"COM9", map.File("COM9")}};
    EXPECT_EQ(Pairs(list), expected);
}

enum class EVariable { Unset, Empty, Missing, File };

class DeviceMapFallbackTest : public ::testing::TestWithParam<EVariable> {};

// Without a usable map directory the real ttys of this computer are listed:
// what they are is not known here, but they are /dev ttys and nothing of the
// scratch directory.
TEST_P(DeviceMapFallbackTest, ListsSysfsTtysWithoutAUsableDirectory)
{
    CTestDir scratch;
    fs::create_symlink("/dev/null", scratch.File("COM9"));
    Touch(scratch.File("file"));
    std::optional<std::string> value;
    switch (GetParam()) {
    case EVariable::Unset:
        break;
    case EVariable::Empty:
        value = "";
        break;
    case EVariable::Missing:
        value = scratch.File("missing");
        break;
    case EVariable::File:
        value = scratch.File("file");
        break;
    }
    CScopedEnv variable("LTSM_SERIALCOMM", value);

    std::vector<CInstalledPort> list;
    const bool bListed = CDeviceMapPorts::FromEnvironment().List(list);
    EXPECT_EQ(bListed, fs::is_directory("/sys/class/tty"));
    for (const CInstalledPort& port : list) {
        EXPECT_EQ(port.device.rfind("/dev/tty", 0), 0u) << port.device;
        EXPECT_NE(ParseComPortName(port.name), -1) << port.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Variable, DeviceMapFallbackTest,
                         ::testing::Values(EVariable::Unset, EVariable::Empty, EVariable::Missing, EVariable::File));

// ---- sysfs -----------------------------------------------------------------

// One tty of a fake sysfs tree, laid out as the kernel does: the class entry
// is a link into devices/, where a real port has a "device" link to its
// hardware and an 8250-type port a "type" attribute.
struct CTtyCase {
    const char* pszName;
    bool bDevice;
    const char* pszType;  // content of "type", nullptr for none
    int nExpected;        // COM number offered, -1 for none
};

void PrintTo(const CTtyCase& c, std::ostream* os)
{
    *os << c.pszName << (c.bDevice ? " with device" : " without device") << ", type "
        << (c.pszType ? c.pszType : "(none)") << " -> " << c.nExpected;
}

void AddTty(const fs::path& root, const CTtyCase& tty)
{
    const fs::path node = root / "devices" / tty.pszName;
    fs::create_directories(node);
    fs::create_directories(root / "hardware");
    fs::create_symlink(fs::path("../../devices") / tty.pszName, root / "class" / "tty" / tty.pszName);
    if (tty.bDevice)
        fs::create_directory_symlink("../../hardware", node / "device");
    if (tty.pszType != nullptr)
        Touch((node / "type").string(), tty.pszType);
}

const CTtyCase s_ttys[] = {
    {"ttyS0", true, "4\n", 1},       {"ttyS31", true, "4\n", 32},     {"ttyS5", true, "13\n", 6},
    {"ttyS1", true, "0\n", -1},    // slot without a UART
    {"ttyS2", false, "4\n", -1},   // no device behind it
    {"ttyS3", true, nullptr, -1},  // type unknown
    {"ttyS4", true, "none\n", -1},   {"ttyS32", true, "4\n", -1},     {"ttyS01", true, "4\n", -1},
    {"ttyS", true, "4\n", -1},       {"ttyUSB0", true, nullptr, 33},  {"ttyUSB31", true, nullptr, 64},
    {"ttyUSB1", false, nullptr, -1}, {"ttyUSB32", true, nullptr, -1}, {"ttyACM0", true, nullptr, 65},
    {"ttyACM1", true, nullptr, 66},  {"ttyACM31", true, nullptr, 96}, {"ttyACM2", false, nullptr, -1},
    {"ttyACM32", true, nullptr, -1}, {"tty0", true, nullptr, -1},     {"console", true, nullptr, -1},
    {"ttyAMA0", true, nullptr, -1},  {"ptmx", true, nullptr, -1},
};

class SysfsTtyTest : public ::testing::TestWithParam<CTtyCase> {};

TEST_P(SysfsTtyTest, OffersOnlyRealSerialPortsUnderTheirNumber)
{
    CTestDir sys;
    fs::create_directories(std::filesystem::path(sys.Path()) / "class" / "tty");
    AddTty(std::filesystem::path(sys.Path()), GetParam());

    CDeviceMapPorts ports("", (std::filesystem::path(sys.Path()) / "class" / "tty").string(), "/devx");
    std::vector<CInstalledPort> list;
    ASSERT_TRUE(ports.List(list));
    CPortList expected;
    if (GetParam().nExpected != -1)
        expected.push_back({ComPortName(GetParam().nExpected), std::string("/devx/") + GetParam().pszName});
    EXPECT_EQ(Pairs(list), expected);
}

INSTANTIATE_TEST_SUITE_P(Ttys, SysfsTtyTest, ::testing::ValuesIn(s_ttys));

TEST(SysfsTtyListTest, ListsAllPortsSortedByNumber)
{
    CTestDir sys;
    fs::create_directories(std::filesystem::path(sys.Path()) / "class" / "tty");
    for (const CTtyCase& tty : s_ttys)
        AddTty(std::filesystem::path(sys.Path()), tty);

    CDeviceMapPorts ports("", (std::filesystem::path(sys.Path()) / "class" / "tty").string());
    std::vector<CInstalledPort> list;
    ASSERT_TRUE(ports.List(list));
    const CPortList expected = {
        {"COM1", "/dev/ttyS0"},     {"COM6", "/dev/ttyS5"},    {"COM32", "/dev/ttyS31"},  {"COM33", "/dev/ttyUSB0"},
        {"COM64", "/dev/ttyUSB31"}, {"COM65", "/dev/ttyACM0"}, {"COM66", "/dev/ttyACM1"}, {"COM96", "/dev/ttyACM31"},
    };
    EXPECT_EQ(Pairs(list), expected);
}

// ---- What is known of the hardware ---------------------------------------

// A fake sysfs laid out as the kernel lays out a PC with two USB serial
// adapters behind a root hub and a built-in UART: each tty's class entry
// leads to its node, whose "device" link leads to the port's hardware.
class CFakeSysfs {
public:
    CFakeSysfs()
    {
        const fs::path usb = Root() / "devices" / "pci0000:00" / "usb1";
        // The root hub.
        Attributes(usb, {"1d6b", "0003", "Linux 6.1.0 xhci-hcd", "xHCI Host Controller", "0000:00:14.0"});
        Attributes(usb / "1-1", {"0403", "6001", "FTDI", "FT232R USB UART", "A10K3ZQ8"});
        Attributes(usb / "1-2", {"2e8a", "000A", nullptr, "Orvendale Base", nullptr});
        // A usb-serial port: the interface, the port, its tty.
        Tty("ttyUSB0", usb / "1-1" / "1-1:1.0" / "ttyUSB0" / "tty" / "ttyUSB0", "../../../ttyUSB0");
        // A CDC ACM port: its tty sits under the interface itself.
        Tty("ttyACM0", usb / "1-2" / "1-2:1.0" / "tty" / "ttyACM0", "../../../1-2:1.0");
        // A UART on the main board, under a hub of its own kind.
        const fs::path uart = Root() / "devices" / "platform" / "serial8250";
        Tty("ttyS0", uart / "tty" / "ttyS0", "../../../serial8250");
        Touch((uart / "tty" / "ttyS0" / "type").string(), "4\n");
        // The device folder: the ttys a map entry can lead to.
        fs::create_directories(Dev());
        for (const char* pszName : {"ttyUSB0", "ttyACM0", "ttyS0"})
            Touch((Dev() / pszName).string());
    }

    fs::path Root() const { return fs::path(m_dir.Path()) / "sys"; }
    fs::path Dev() const { return fs::path(m_dir.Path()) / "dev"; }
    std::string ClassTty() const { return (Root() / "class" / "tty").string(); }

    // A USB device's attributes, those given as nullptr left out.
    struct CUsbAttributes {
        const char* pszVendorId;
        const char* pszProductId;
        const char* pszManufacturer;
        const char* pszProduct;
        const char* pszSerial;
    };

    static void Attributes(const fs::path& dir, const CUsbAttributes& attributes)
    {
        fs::create_directories(dir);
        const std::pair<const char*, const char*> files[] = {
            {"idVendor", attributes.pszVendorId},
            {"idProduct", attributes.pszProductId},
            {"manufacturer", attributes.pszManufacturer},
            {"product", attributes.pszProduct},
            {"serial", attributes.pszSerial},
        };
        for (const auto& [pszFile, pszValue] : files) {
            if (pszValue != nullptr)
                Touch((dir / pszFile).string(), std::string(pszValue) + "\n");
        }
    }

    // A tty named pszName in sysfs whose device is a USB adapter's port.
    void UsbTty(const char* pszName, const char* pszDevice, const CUsbAttributes& attributes) const
    {
        const fs::path device = Root() / "devices" / "pci0000:00" / "usb1" / pszDevice;
        Attributes(device, attributes);
        Tty(pszName, device / (std::string(pszDevice) + ":1.0") / "port0" / "tty" / pszName, "../../../port0");
    }

private:
    void Tty(const char* pszName, const fs::path& node, const char* pszDevice) const
    {
        fs::create_directories(node);
        fs::create_directories(Root() / "class" / "tty");
        fs::create_directory_symlink(pszDevice, node / "device");
        fs::create_directory_symlink(fs::relative(node, Root() / "class" / "tty"), Root() / "class" / "tty" / pszName);
    }

    CTestDir m_dir;
};

struct CHardware {
    std::string tty;
    std::string product;
    std::string serialNumber;
    std::string vendorId = {};
    std::string productId = {};
    std::string manufacturer = {};
    bool operator==(const CHardware&) const = default;
};

void PrintTo(const CHardware& h, std::ostream* os)
{
    *os << "{" << h.tty << ", " << h.product << ", " << h.serialNumber << ", " << h.vendorId << ":" << h.productId
        << ", " << h.manufacturer << "}";
}

CHardware HardwareOf(const CInstalledPort& port)
{
    return CHardware{port.tty, port.product, port.serialNumber, port.vendorId, port.productId, port.manufacturer};
}

TEST(PortHardwareTest, SysfsNamesTheUsbAdaptersProductAndSerialNumber)
{
    CFakeSysfs sys;
    std::vector<CInstalledPort> list;
    ASSERT_TRUE(CDeviceMapPorts("", sys.ClassTty(), "/dev").List(list));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "COM1");
    EXPECT_EQ(HardwareOf(list[0]), (CHardware{"", "", ""})) << "a UART on the board has no adapter";
    EXPECT_EQ(list[1].name, "COM33");
    EXPECT_EQ(HardwareOf(list[1]), (CHardware{"", "FT232R USB UART", "A10K3ZQ8", "0403", "6001", "FTDI"}));
    EXPECT_EQ(list[2].name, "COM65");
    EXPECT_EQ(HardwareOf(list[2]), (CHardware{"", "Orvendale Base", "", "2e8a", "000A", ""}))
        << "no serial number or maker, and not the hub's";
}

TEST(PortHardwareTest, AMapEntryNamesTheTtyItLeadsToAndItsAdapter)
{
    CFakeSysfs sys;
    CPtyPair pty;
    ASSERT_TRUE(pty.IsOpen());
    CTestDir map;
    fs::create_symlink(sys.Dev() / "ttyUSB0", map.File("COM7"));
    fs::create_symlink(map.File("COM7"), map.File("COM8"));  // a link to a link
    fs::create_symlink(sys.Dev() / "ttyS0", map.File("COM9"));
    fs::create_symlink(pty.SlavePath(), map.File("COM10"));
    fs::create_symlink(sys.Dev() / "gone", map.File("COM11"));
    Touch(map.File("COM12"));  // the entry is the device itself

    std::vector<CInstalledPort> list;
    ASSERT_TRUE(CDeviceMapPorts(map.Path(), sys.ClassTty(), sys.Dev().string()).List(list));
    ASSERT_EQ(list.size(), 6u);
    const std::string usb = fs::canonical(sys.Dev() / "ttyUSB0").string();
    const std::vector<CHardware> expected = {
        {usb, "FT232R USB UART", "A10K3ZQ8", "0403", "6001", "FTDI"},
        {usb, "FT232R USB UART", "A10K3ZQ8", "0403", "6001", "FTDI"},
        {fs::canonical(sys.Dev() / "ttyS0").string(), "", ""},
        {fs::canonical(pty.SlavePath()).string(), "", ""},  // a pseudo-terminal: no hardware
        {"", "", ""},                                       // leads nowhere
        {"", "", ""},
    };
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(HardwareOf(list[i]), expected[i]) << list[i].name;
        EXPECT_EQ(list[i].device, map.File(list[i].name)) << "the device stays the entry, which the port opens";
    }
}

// The ids are taken as the kernel writes them, four hex digits; anything
// else in their place is not an id.
TEST(PortHardwareTest, UsbIdsAreFourHexDigits)
{
    CFakeSysfs sys;
    sys.UsbTty("ttyUSB1", "1-3", {"0403", "60O1", "FTDI", "FT230X", "D30B"});
    sys.UsbTty("ttyUSB2", "1-4", {"10c4 ", "ea60", nullptr, "CP2102", nullptr});
    sys.UsbTty("ttyUSB3", "1-5", {"1a86", "7523a", nullptr, "USB Serial", nullptr});
    std::vector<CInstalledPort> list;
    ASSERT_TRUE(CDeviceMapPorts("", sys.ClassTty(), "/dev").List(list));
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[2].name, "COM34");
    EXPECT_EQ(HardwareOf(list[2]), (CHardware{"", "FT230X", "D30B", "0403", "", "FTDI"}));
    EXPECT_EQ(HardwareOf(list[3]), (CHardware{"", "CP2102", "", "10c4", "ea60", ""})) << "a line's trailing blank";
    EXPECT_EQ(HardwareOf(list[4]), (CHardware{"", "USB Serial", "", "1a86", "", ""}));
}

// A map entry leading to a pseudo-terminal finds it in a sysfs tree under
// the kernel's name for it, "pts!<n>": so a simulated Base can show as a
// USB adapter through a fake tree.
TEST(PortHardwareTest, AMapEntryToAPseudoTerminalFindsItsSysfsName)
{
    CFakeSysfs sys;
    CPtyPair pty;
    ASSERT_TRUE(pty.IsOpen());
    const std::string strSlave = fs::canonical(pty.SlavePath()).string();
    ASSERT_EQ(strSlave.rfind("/dev/pts/", 0), 0u) << strSlave;
    const std::string strSysfsName = "pts!" + strSlave.substr(std::string("/dev/pts/").size());
    sys.UsbTty(strSysfsName.c_str(), "1-6", {"0403", "6015", "FTDI", "FT231X USB UART", "DN05XYZ1"});
    CTestDir map;
    fs::create_symlink(pty.SlavePath(), map.File("COM2"));

    std::vector<CInstalledPort> list;
    ASSERT_TRUE(CDeviceMapPorts(map.Path(), sys.ClassTty(), "/dev").List(list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(HardwareOf(list[0]), (CHardware{strSlave, "FT231X USB UART", "DN05XYZ1", "0403", "6015", "FTDI"}));
}

// The composition root gives the sysfs root; without a map directory the
// ports are those of that tree.
TEST(DeviceMapFromEnvironmentTest, ListsTheTtysOfTheSysfsRootGiven)
{
    CFakeSysfs sys;
    CScopedEnv variable("LTSM_SERIALCOMM", std::nullopt);
    std::vector<CInstalledPort> list;
    ASSERT_TRUE(CDeviceMapPorts::FromEnvironment(sys.Root().string()).List(list));
    const CPortList expected = {{"COM1", "/dev/ttyS0"}, {"COM33", "/dev/ttyUSB0"}, {"COM65", "/dev/ttyACM0"}};
    EXPECT_EQ(Pairs(list), expected);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].vendorId, "0403");
}

struct CDescriptionCase {
    const char* pszLabel;
    CInstalledPort port;
    std::string expected;
};

class PortDescriptionTest : public ::testing::TestWithParam<CDescriptionCase> {};

TEST_P(PortDescriptionTest, TellsTheRealDeviceAndTheAdapter)
{
    EXPECT_EQ(PortDescription(GetParam().port), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, PortDescriptionTest,
    ::testing::Values(
        CDescriptionCase{"Plain", {"COM1", "/dev/ttyS0"}, "/dev/ttyS0"},
        CDescriptionCase{"Link", {"COM33", "/map/COM33", "/dev/ttyUSB0"}, "/dev/ttyUSB0"},
        CDescriptionCase{"Adapter",
                         {"COM33", "/map/COM33", "/dev/ttyUSB0", "FT232R USB UART", "A10K3ZQ8"},
                         "/dev/ttyUSB0\nFT232R USB UART, serial number A10K3ZQ8"},
        CDescriptionCase{
            "ProductOnly", {"COM65", "/dev/ttyACM0", "", "Orvendale Base", ""}, "/dev/ttyACM0\nOrvendale Base"},
        CDescriptionCase{"SerialOnly", {"COM34", "/dev/ttyUSB1", "", "", "0042"}, "/dev/ttyUSB1\nserial number 0042"}),
    [](const auto& testInfo) { return std::string(testInfo.param.pszLabel); });

}  // namespace
