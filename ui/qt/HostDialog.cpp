// Qt: the window of a dialog host.
#include "ui/qt/HostDialog.h"

#include "ui/qt/QtDialogHost.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

namespace {

// A private message posted to the window, and a no-op that wakes a wait.
constexpr QEvent::Type POSTED_MESSAGE_EVENT = static_cast<QEvent::Type>(QEvent::User + 0x400);
constexpr QEvent::Type WAKE_EVENT = static_cast<QEvent::Type>(QEvent::User + 0x401);

class CPostedMessageEvent : public QEvent {
public:
    explicit CPostedMessageEvent(unsigned nMessage) : QEvent(POSTED_MESSAGE_EVENT), m_nMessage(nMessage) {}
    unsigned m_nMessage;
};

}  // namespace

CHostDialog::CHostDialog(CQtDialogHost& host, QWidget* pParent, Qt::WindowFlags flags)
    : QDialog(pParent, flags), m_host(host)
{
}

void CHostDialog::PostMessage(unsigned nMessage)
{
    QCoreApplication::postEvent(this, new CPostedMessageEvent(nMessage));
}

void CHostDialog::PostWake()
{
    QCoreApplication::postEvent(this, new QEvent(WAKE_EVENT));
}

void CHostDialog::reject()
{
    m_host.OnCancelKey();
}

void CHostDialog::keyPressEvent(QKeyEvent* pEvent)
{
    const auto modifiers = pEvent->modifiers() & ~Qt::KeypadModifier;
    if (pEvent->key() == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        m_host.OnCancelKey();
    } else if ((pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        m_host.OnEnterKey();
    } else {
        QWidget::keyPressEvent(pEvent);
        return;
    }
    pEvent->accept();
}

void CHostDialog::closeEvent(QCloseEvent* pEvent)
{
    // The logic decides, through EndDialog.
    pEvent->ignore();
    m_host.OnCloseRequest();
}

void CHostDialog::contextMenuEvent(QContextMenuEvent* pEvent)
{
    // The Menu key asks wherever the focus is. Statics and frames are
    // background to the mouse; a button under the mouse keeps the click
    // (a link field keeps it before it comes here).
    if (pEvent->reason() == QContextMenuEvent::Keyboard) {
        pEvent->accept();
        m_host.PopUpSystemMenuFromKeyboard();
        return;
    }
    if (qobject_cast<QAbstractButton*>(childAt(pEvent->pos())) != nullptr) {
        pEvent->ignore();
        return;
    }
    pEvent->accept();
    m_host.PopUpSystemMenu(pEvent->globalPos());
}

void CHostDialog::moveEvent(QMoveEvent* pEvent)
{
    QDialog::moveEvent(pEvent);
    m_host.KeepFramedWindowInside();
}

void CHostDialog::showEvent(QShowEvent* pEvent)
{
    QDialog::showEvent(pEvent);
    m_host.KeepFramedWindowInside();
}

void CHostDialog::customEvent(QEvent* pEvent)
{
    if (pEvent->type() == POSTED_MESSAGE_EVENT)
        m_host.OnPosted(static_cast<CPostedMessageEvent*>(pEvent)->m_nMessage);
}
