#pragma once
// Windows: the settings store in the current user's registry hive.
#include "platform/SettingsStore.h"

// HKEY_CURRENT_USER\Software\<company>\<application>\<section>, each entry a
// REG_DWORD value; keys are made on the first write.
class CRegistrySettingsStore : public ISettingsStore {
public:
    CRegistrySettingsStore(std::string strCompany, std::string strApplication);
    int GetInt(const std::string& strSection, const std::string& strEntry, int nDefault) override;
    void SetInt(const std::string& strSection, const std::string& strEntry, int nValue) override;

private:
    std::string KeyOf(const std::string& strSection) const;

    std::string m_strCompany;
    std::string m_strApplication;
};
