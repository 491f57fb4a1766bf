// Qt: the desktop's shell through QDesktopServices.
#include "ui/qt/QtShell.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

void CQtShell::Open(const std::string& strTarget)
{
    // Tolerant parsing: the mail subject's blanks are encoded, not refused.
    QDesktopServices::openUrl(QUrl(QString::fromStdString(strTarget), QUrl::TolerantMode));
}
