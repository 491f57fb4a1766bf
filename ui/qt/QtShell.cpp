// Qt: the desktop's shell through QDesktopServices.
#include "ui/qt/QtShell.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

bool CQtShell::Open(const std::string& strTarget)
{
    // Tolerant parsing: the mail subject's blanks are encoded, not refused.
    // False when the desktop knows no program for the scheme or cannot
    // start the one it has.
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(strTarget), QUrl::TolerantMode));
}
