// Windows: the settings store in HKEY_CURRENT_USER.
#include "platform/win32/RegistrySettingsStore.h"

#include <windows.h>

CRegistrySettingsStore::CRegistrySettingsStore(std::string strCompany, std::string strApplication)
    : m_strCompany(std::move(strCompany)), m_strApplication(std::move(strApplication))
{
}

std::string CRegistrySettingsStore::KeyOf(const std::string& strSection) const
{
    return "Software\\" + m_strCompany + "\\" + m_strApplication + "\\" + strSection;
}

int CRegistrySettingsStore::GetInt(const std::string& strSection, const std::string& strEntry, int nDefault)
{
    DWORD nValue = 0;
    DWORD nSize = sizeof nValue;
    // Only a whole REG_DWORD is a stored port: a value of another type or
    // size was not written by this store.
    if (::RegGetValueA(HKEY_CURRENT_USER, KeyOf(strSection).c_str(), strEntry.c_str(), RRF_RT_REG_DWORD, nullptr,
                       &nValue, &nSize)
            != ERROR_SUCCESS
        || nSize != sizeof nValue)
        return nDefault;
    return static_cast<int>(nValue);
}

void CRegistrySettingsStore::SetInt(const std::string& strSection, const std::string& strEntry, int nValue)
{
    HKEY hKey = nullptr;
    if (::RegCreateKeyExA(HKEY_CURRENT_USER, KeyOf(strSection).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_SET_VALUE, nullptr, &hKey, nullptr)
        != ERROR_SUCCESS)
        return;  // a setting that cannot be kept costs only the next run's default port
    const DWORD nData = static_cast<DWORD>(nValue);
    (void)::RegSetValueExA(hKey, strEntry.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&nData),
                           sizeof nData);  // as above
    ::RegCloseKey(hKey);
}
