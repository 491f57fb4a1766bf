// The settings store in the current user's registry hive, read back with
// the registry's own functions.
#include "platform/win32/RegistrySettingsStore.h"
#include "platform/Product.h"
#include "platform/SettingsStore.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// An application name of this test's own, whose keys go with the fixture.
class RegistrySettingsStoreTest : public ::testing::Test {
protected:
    // The process id and test name, e.g. ltsm-test-1234-CreatesTheKeysAtTheFirstWriteOnly, keep
    // each run's and each test's keys apart.
    RegistrySettingsStoreTest()
        : m_strApplication("ltsm-test-" + std::to_string(::GetCurrentProcessId()) + "-"
                           + ::testing::UnitTest::GetInstance()->current_test_info()->name())
    {
    }

    ~RegistrySettingsStoreTest() override
    {
        // Each name handed out has its whole tree deleted, even when the test never wrote it;
        // deleting a missing key only fails.
        for (const std::string& application : m_applications)
            ::RegDeleteTreeA(HKEY_CURRENT_USER, (CompanyKey() + "\\" + application).c_str());
        // The company key too, when nothing else lives under it.
        ::RegDeleteKeyA(HKEY_CURRENT_USER, CompanyKey().c_str());
    }

    // Rooted under HKEY_CURRENT_USER's Software key, where the store is expected to write.
    static std::string CompanyKey() { return std::string("Software\\") + COMPANY_NAME; }

    // An application name that the fixture cleans up.
    std::string Application(const std::string& strSuffix = "")
    {
        // The name is recorded before it is returned, so the destructor removes it whether or not
        // the test writes.
        m_applications.push_back(m_strApplication + strSuffix);
        return m_applications.back();
    }

    std::string SettingsKey(const std::string& application) const
    {
        // Builds the full path company\application\section, where the tests expect the entry.
        return CompanyKey() + "\\" + application + "\\" + SETTINGS_SECTION;
    }

    bool KeyExists(const std::string& key) const
    {
        HKEY hKey = nullptr;
        // A read-only open creates nothing. It fails when the key or any of its parents is
        // missing.
        if (::RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
            return false;
        ::RegCloseKey(hKey);
        return true;
    }

    // Writes a value of any type, as another program (or a user with the
    // registry editor) could.
    void PlantValue(const std::string& application, DWORD nType, const std::vector<BYTE>& data) const
    {
        // RegSetKeyValueA creates missing keys on the way, so a value can be planted before the
        // store has written anything. The type and bytes go in unchanged.
        ASSERT_EQ(::RegSetKeyValueA(HKEY_CURRENT_USER, SettingsKey(application).c_str(), COM_PORT_ENTRY, nType,
                                    data.data(), static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
    }

private:
    std::string m_strApplication;
    std::vector<std::string> m_applications;
};

}  // namespace

TEST_F(RegistrySettingsStoreTest, KeepsTheEntryAsADwordUnderCompanyApplicationAndSection)
{
    const std::string application = Application();
    CRegistrySettingsStore store(COMPANY_NAME, application);
    store.SetInt(SETTINGS_SECTION, COM_PORT_ENTRY, 7);

    HKEY hKey = nullptr;
    // The key is opened directly to check the stored format, not read back through the store.
    ASSERT_EQ(::RegOpenKeyExA(HKEY_CURRENT_USER, SettingsKey(application).c_str(), 0, KEY_QUERY_VALUE, &hKey),
              ERROR_SUCCESS);
    DWORD nType = 0;
    DWORD nValue = 0;
    // nSize starts at four bytes and returns the stored size. A larger value would fail with
    // ERROR_MORE_DATA rather than be cut short.
    DWORD nSize = sizeof nValue;
    const LONG nResult =
        ::RegQueryValueExA(hKey, COM_PORT_ENTRY, nullptr, &nType, reinterpret_cast<BYTE*>(&nValue), &nSize);
    ::RegCloseKey(hKey);
    ASSERT_EQ(nResult, ERROR_SUCCESS);
    EXPECT_EQ(nType, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(nSize, sizeof(DWORD));
    EXPECT_EQ(nValue, 7u);
}

TEST_F(RegistrySettingsStoreTest, CreatesTheKeysAtTheFirstWriteOnly)
{
    const std::string application = Application();
    CRegistrySettingsStore store(COMPANY_NAME, application);
    // This read comes before any write. The default returns, and the next check proves that
    // reading made no key.
    EXPECT_EQ(store.GetInt(SETTINGS_SECTION, COM_PORT_ENTRY, -1), -1);
    EXPECT_FALSE(KeyExists(CompanyKey() + "\\" + application)) << "a read made the application's key";

    store.SetInt(SETTINGS_SECTION, COM_PORT_ENTRY, 12);
    EXPECT_TRUE(KeyExists(SettingsKey(application)));
    EXPECT_EQ(store.GetInt(SETTINGS_SECTION, COM_PORT_ENTRY, -1), 12);
}

TEST_F(RegistrySettingsStoreTest, MissingEntryOrSectionGivesTheDefault)
{
    CRegistrySettingsStore store(COMPANY_NAME, Application());
    store.SetInt(SETTINGS_SECTION, "Other", 3);
    // Same section, another entry. Two different defaults show the result is the caller's default,
    // not a fixed value.
    EXPECT_EQ(store.GetInt(SETTINGS_SECTION, COM_PORT_ENTRY, -1), -1);
    EXPECT_EQ(store.GetInt(SETTINGS_SECTION, COM_PORT_ENTRY, 42), 42);
    // A section that was never written also gives the default.
    EXPECT_EQ(store.GetInt("Elsewhere", "Other", -1), -1);
    EXPECT_EQ(store.GetInt(SETTINGS_SECTION, "Other", -1), 3);
}

TEST_F(RegistrySettingsStoreTest, EveryIntegerComesBackAsWritten)
{
    CRegistrySettingsStore store(COMPANY_NAME, Application());
    // Negative values and both limits check that the sign survives the round trip through the
    // registry.
    for (const int nValue : {0, 1, 100, -1, INT_MAX, INT_MIN}) {
        store.SetInt(SETTINGS_SECTION, COM_PORT_ENTRY, nValue);
        EXPECT_EQ(store.GetInt(SETTINGS_SECTION, COM_PORT_ENTRY, 55), nValue);
    }
}

TEST_F(RegistrySettingsStoreTest, AValueOfAnotherTypeIsNotTrusted)
{
    struct CPlanted {
        const char* pszWhat;
        DWORD nType;
        std::vector<BYTE> data;
    };
    // Each value would read as 5 if its type or size were ignored. The store must give the default
    // every time.
    const std::vector<CPlanted> planted = {
        {"text", REG_SZ, {'5', 0}},
        {"expandable text", REG_EXPAND_SZ, {'5', 0}},
        {"four binary bytes", REG_BINARY, {5, 0, 0, 0}},
        {"a 64-bit number", REG_QWORD, {5, 0, 0, 0, 0, 0, 0, 0}},
        {"a big-endian number", REG_DWORD_BIG_ENDIAN, {0, 0, 0, 5}},
        {"a DWORD of two bytes", REG_DWORD, {5, 0}},
    };
    const std::string application = Application();
    CRegistrySettingsStore store(COMPANY_NAME, application);
    for (const CPlanted& value : planted) {
        // Each plant overwrites the same entry, so each check sees only that one value.
        PlantValue(application, value.nType, value.data);
        EXPECT_EQ(store.GetInt(SETTINGS_SECTION, COM_PORT_ENTRY, -1), -1) << value.pszWhat;
    }
}

TEST_F(RegistrySettingsStoreTest, OneApplicationNameSharesTheEntryAnotherDoesNot)
{
    // The window program and the command line both name the store after
    // the window program, so each sees the port the other stored; a store
    // of another name keeps its own.
    const std::string shared = Application();
    CRegistrySettingsStore window(COMPANY_NAME, shared);
    CRegistrySettingsStore commandLine(COMPANY_NAME, shared);
    // A different application name gets a separate key and so a separate entry.
    CRegistrySettingsStore other(COMPANY_NAME, Application("-other"));

    commandLine.SetInt(SETTINGS_SECTION, COM_PORT_ENTRY, 9);
    EXPECT_EQ(window.GetInt(SETTINGS_SECTION, COM_PORT_ENTRY, -1), 9);
    EXPECT_EQ(other.GetInt(SETTINGS_SECTION, COM_PORT_ENTRY, -1), -1);

    // Writing the other store afterwards leaves the shared entry at 9.
    other.SetInt(SETTINGS_SECTION, COM_PORT_ENTRY, 4);
    EXPECT_EQ(window.GetInt(SETTINGS_SECTION, COM_PORT_ENTRY, -1), 9);
}
