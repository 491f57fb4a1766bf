#pragma once
// Qt: the settings store in QSettings, under the company's name and the
// application's, so the window and the command line share it.
#include "platform/SettingsStore.h"

class CQtSettingsStore : public ISettingsStore {
public:
    CQtSettingsStore(std::string strOrganisation, std::string strApplication);
    int GetInt(const std::string& strSection, const std::string& strEntry, int nDefault) override;
    void SetInt(const std::string& strSection, const std::string& strEntry, int nValue) override;

private:
    std::string m_strOrganisation;
    std::string m_strApplication;
};
