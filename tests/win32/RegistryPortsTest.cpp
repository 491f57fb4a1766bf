// The installed ports from HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM,
// with the device each port's tooltip names.
#include "serial/win32/RegistryPorts.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr const char* SERIALCOMM = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

// Values of the test's own in SERIALCOMM, deleted with the object.
class CPlantedPorts {
public:
    // The key is opened, or made volatile if it is missing. If it cannot be opened, m_bOpen stays
    // false and every Plant returns false, which the test turns into a skip.
    CPlantedPorts()
    {
        DWORD nDisposition = 0;
        m_bOpen = ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, SERIALCOMM, 0, nullptr, REG_OPTION_VOLATILE,
                                    KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &m_hKey, &nDisposition)
            == ERROR_SUCCESS;
        // Only a key this object created is deleted later, so a key the system already had keeps
        // its other values.
        m_bMadeKey = m_bOpen && nDisposition == REG_CREATED_NEW_KEY;
    }
    ~CPlantedPorts()
    {
        // m_names is empty when the key never opened, so m_hKey is used here only while open; each
        // recorded name gets a delete attempt.
        for (const std::string& name : m_names)
            ::RegDeleteValueA(m_hKey, name.c_str());
        if (m_bOpen)
            ::RegCloseKey(m_hKey);
        // RegDeleteKeyA removes a key only when it has no subkeys; this object's values are
        // already gone by this point.
        if (m_bMadeKey)
            ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, SERIALCOMM);
    }
    CPlantedPorts(const CPlantedPorts&) = delete;
    CPlantedPorts& operator=(const CPlantedPorts&) = delete;

    bool Plant(const std::string& name, DWORD nType, const std::string& data)
    {
        if (!m_bOpen)
            return false;
        // The name is recorded before the write, so the destructor tries to remove it whatever the
        // write returned.
        m_names.push_back(name);
        // The size counts the terminating null. For REG_BINARY the same text bytes are stored, so
        // only the type tells them apart.
        return ::RegSetValueExA(m_hKey, name.c_str(), 0, nType, reinterpret_cast<const BYTE*>(data.c_str()),
                                static_cast<DWORD>(data.size() + 1))
            == ERROR_SUCCESS;
    }

private:
    HKEY m_hKey = nullptr;
    bool m_bOpen = false;
    bool m_bMadeKey = false;  // the key was not there before
    std::vector<std::string> m_names;
};

// Finds a port by its name, such as "COM9", or returns null. The pointer points into ports and
// stays valid only while that vector is unchanged.
const CInstalledPort* Find(const std::vector<CInstalledPort>& ports, const std::string& name)
{
    const auto it =
        std::find_if(ports.begin(), ports.end(), [&](const CInstalledPort& port) { return port.name == name; });
    return it == ports.end() ? nullptr : &*it;
}

// Appending the process id keeps planted value names apart between runs, e.g. "\Device\LtsmTestA"
// followed by 1234.
std::string Unique(const std::string& name)
{
    return name + std::to_string(::GetCurrentProcessId());
}

}  // namespace

TEST(RegistryPorts, ListsWhatTheRegistryHoldsWithTheDriversDevice)
{
    // What Wine (or Windows) put there itself, read value by value.
    std::vector<std::pair<std::string, std::string>> held;  // value name, data
    // The key is read directly to get the reference that CRegistryPorts is checked against.
    HKEY hKey = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, SERIALCOMM, 0, KEY_QUERY_VALUE, &hKey) == ERROR_SUCCESS) {
        for (DWORD nIndex = 0;; ++nIndex) {
            char szName[256] = {};
            char szData[256] = {};
            DWORD nName = sizeof szName;
            // One byte is held back, so the zeroed array still ends the data with a null when a
            // stored string lacks its own.
            DWORD nData = sizeof szData - 1;
            DWORD nType = 0;
            // Enumeration stops at the first failure. That includes running out of values and a
            // name or data too long for these buffers.
            if (::RegEnumValueA(hKey, nIndex, szName, &nName, nullptr, &nType, reinterpret_cast<BYTE*>(szData), &nData)
                != ERROR_SUCCESS)
                break;
            // Only text values enter the reference, as the listing is expected to drop the others.
            if (nType == REG_SZ)
                held.emplace_back(szName, szData);
        }
        ::RegCloseKey(hKey);
    }
    if (held.empty())
        GTEST_SKIP() << "the system lists no serial port in " << SERIALCOMM;

    CRegistryPorts ports;
    std::vector<CInstalledPort> listed;
    ASSERT_TRUE(ports.List(listed));
    EXPECT_EQ(listed.size(), held.size());
    for (const auto& [name, data] : held) {
        // The port is found by the value's data, e.g. "COM1", and its device must be \\.\COM1. The
        // value name, the driver's device, must be what the tooltip shows.
        const CInstalledPort* pPort = Find(listed, data);
        ASSERT_NE(pPort, nullptr) << data;
        EXPECT_EQ(pPort->device, "\\\\.\\" + data);
        EXPECT_EQ(PortDescription(*pPort), name) << "the tooltip names the driver's device";
    }
}

TEST(RegistryPorts, OrdersByNumberAndSkipsValuesThatAreNoText)
{
    CPlantedPorts planted;
    // Names are planted out of numeric order, plus one binary value. Any failed write skips the
    // test rather than failing it.
    if (!planted.Plant(Unique("\\Device\\LtsmTestB"), REG_SZ, "COM97")
        || !planted.Plant(Unique("\\Device\\LtsmTestA"), REG_SZ, "COM9")
        || !planted.Plant(Unique("\\Device\\LtsmTestC"), REG_SZ, "COM88")
        || !planted.Plant(Unique("\\Device\\LtsmTestBinary"), REG_BINARY, "COM89"))
        GTEST_SKIP() << "the system lets no test write to " << SERIALCOMM;

    CRegistryPorts ports;
    std::vector<CInstalledPort> listed;
    ASSERT_TRUE(ports.List(listed));
    std::vector<std::string> ours;
    // Only this test's ports are kept, picked by the marker in their tty field, so ports already
    // on the system do not matter.
    for (const CInstalledPort& port : listed)
        if (port.tty.find("LtsmTest") != std::string::npos)
            ours.push_back(port.name + " " + PortDescription(port));
    // Numeric order is expected: 9, 88, 97. Text order would give COM88, COM9, COM97. The binary
    // COM89 must be absent.
    EXPECT_EQ(
        ours,
        (std::vector<std::string>{"COM9 " + Unique("\\Device\\LtsmTestA"), "COM88 " + Unique("\\Device\\LtsmTestC"),
                                  "COM97 " + Unique("\\Device\\LtsmTestB")}));
    const CInstalledPort* pPort = Find(listed, "COM88");
    ASSERT_NE(pPort, nullptr);
    EXPECT_EQ(pPort->device, "\\\\.\\COM88");
}
