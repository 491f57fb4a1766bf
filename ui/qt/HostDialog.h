#pragma once
// Qt: the window of a dialog host. Its keys, its close box, the context menu
// that stands in for the system menu, its moves and the messages posted to it
// go to the host.
#include <QDialog>

class CQtDialogHost;

class CHostDialog : public QDialog {
public:
    CHostDialog(CQtDialogHost& host, QWidget* pParent, Qt::WindowFlags flags);

    // Queues nMessage for the host, in order with the other posted events
    // and before the timers and input the event loop takes up after them.
    void PostMessage(unsigned nMessage);
    // Queues an event that does nothing but end a wait for events.
    void PostWake();

    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;
    void moveEvent(QMoveEvent* pEvent) override;
    void showEvent(QShowEvent* pEvent) override;
    void customEvent(QEvent* pEvent) override;

private:
    CQtDialogHost& m_host;
};
