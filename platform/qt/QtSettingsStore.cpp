// Qt: the settings store in QSettings.
#include "platform/qt/QtSettingsStore.h"

#include <QSettings>
#include <QString>

namespace {

// Joins section and entry with a slash, which QSettings takes as a group path: section "Ports",
// entry "Last" gives "Ports/Last".
QString Key(const std::string& strSection, const std::string& strEntry)
{
    return QString::fromStdString(strSection + "/" + strEntry);
}

}  // namespace

CQtSettingsStore::CQtSettingsStore(std::string strOrganisation, std::string strApplication)
    : m_strOrganisation(std::move(strOrganisation)), m_strApplication(std::move(strApplication))
{
}

int CQtSettingsStore::GetInt(const std::string& strSection, const std::string& strEntry, int nDefault)
{
    QSettings settings(QString::fromStdString(m_strOrganisation), QString::fromStdString(m_strApplication));
    bool bOk = false;
    // A stored value that does not convert to an int sets bOk false, so the caller gets nDefault
    // rather than the 0 toInt would give.
    const int nValue = settings.value(Key(strSection, strEntry), nDefault).toInt(&bOk);
    return bOk ? nValue : nDefault;
}

void CQtSettingsStore::SetInt(const std::string& strSection, const std::string& strEntry, int nValue)
{
    QSettings settings(QString::fromStdString(m_strOrganisation), QString::fromStdString(m_strApplication));
    settings.setValue(Key(strSection, strEntry), nValue);
    // sync writes the change out now instead of waiting for settings to be destroyed.
    settings.sync();
}
