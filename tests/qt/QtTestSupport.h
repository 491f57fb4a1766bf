#pragma once
// Qt: what the Qt host tests share: the one application on the offscreen
// platform, the probe into the host under a short name, a logic that records
// what the host tells it, and ways to run a window's modal loop with the test
// inside it.
#include "tests/qt/QtDialogHostProbe.h"
#include "ui/DialogHost.h"
#include "ui/qt/QtDialogHost.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryFile>

#include <functional>
#include <map>
#include <string>
#include <vector>

// One application for the whole test program, made on first use and kept
// to the end (Qt wants it to outlive every widget). Its offscreen screen is
// a desktop's 1280 x 1024 at 96 dpi, where the windows have their full size.
inline QApplication& TestApplication()
{
    static int argc = 1;
    static char arg0[] = "ltsm_qt_tests";
    static char* argv[] = {arg0, nullptr};
    static QApplication* pApplication = [] {
        QTemporaryFile screens(QDir::tempPath() + "/ltsm-offscreen-XXXXXX.json");
        if (screens.open()) {
            screens.write(R"({"screens": [{"name": "desktop", "x": 0, "y": 0, "width": 1280, "height": 1024,)"
                          R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
            screens.flush();
        }
        qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens.fileName()).toLocal8Bit());
        auto* pApp = new QApplication(argc, argv);
        // The program provides the application icon; a plain one stands in.
        QPixmap icon(32, 32);
        icon.fill(QColor(0, 90, 160));
        QPainter painter(&icon);
        painter.setPen(Qt::white);
        painter.drawEllipse(6, 6, 20, 20);
        painter.end();
        QApplication::setWindowIcon(QIcon(icon));
        return pApp;
    }();
    return *pApplication;
}

using Probe = CQtDialogHostProbe;

// A base of fixtures whose members are windows: the application comes first.
struct CUsesTestApplication {
    CUsesTestApplication() { TestApplication(); }
};

// Records every call of the host, in order, and answers colours from a table.
class CSpyLogic : public IDialogLogic {
public:
    bool OnInitDialog(IDialogHost& host) override
    {
        pHost = &host;
        events.push_back("init");
        if (onInit)
            onInit(host);
        return true;
    }
    void OnCommand(int nId) override
    {
        events.push_back("command " + std::to_string(nId));
        if (onCommand)
            onCommand(nId);
    }
    void OnTimer(int nId) override
    {
        events.push_back("timer " + std::to_string(nId));
        if (onTimer)
            onTimer(nId);
    }
    void OnMessage(unsigned nMessage) override
    {
        events.push_back("message " + std::to_string(nMessage));
        if (onMessage)
            onMessage(nMessage);
    }
    void OnSysCommand(int nCommand) override { events.push_back("syscommand " + std::to_string(nCommand)); }
    void OnDestroy() override { events.push_back("destroy"); }
    CControlLook OnCtlColor(int nId) override
    {
        const auto it = looks.find(nId);
        return it == looks.end() ? CControlLook{} : it->second;
    }
    void OnLink(int nId, unsigned nMouseMessage, const std::string& strText) override
    {
        events.push_back("link " + std::to_string(nId) + " " + std::to_string(nMouseMessage) + " " + strText);
    }
    void OnControlFocus(int nId) override { events.push_back("focus " + std::to_string(nId)); }

    // The events that begin with prefix.
    std::vector<std::string> Events(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& event : events)
            if (event.rfind(prefix, 0) == 0)
                found.push_back(event);
        return found;
    }

    IDialogHost* pHost = nullptr;
    std::vector<std::string> events;
    std::map<int, CControlLook> looks;
    std::function<void(IDialogHost&)> onInit;
    std::function<void(int)> onCommand;
    std::function<void(int)> onTimer;
    std::function<void(unsigned)> onMessage;
};

// Handles events until bDone() holds. A fault that never lets it hold is
// caught by the test runner's time limit for the whole test.
inline void ProcessUntil(const std::function<bool()>& bDone)
{
    while (!bDone())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Makes the window the active one, as a click on it would.
inline bool Activate(QWidget* pWindow)
{
    pWindow->activateWindow();
    QCoreApplication::processEvents();
    return QApplication::activeWindow() == pWindow;
}

// Runs the window's whole life with body inside its modal loop; a window
// that body leaves open is ended with -1.
inline int RunWindow(CQtDialogHost& host, const std::function<void()>& body)
{
    host.onOpened = [&] {
        Activate(Probe::Dialog(host));
        body();
        if (Probe::Dialog(host)->isVisible())
            host.EndDialog(-1);
    };
    return host.Exec();
}

#include "tests/support/UpdateDlgTestBed.h"

#include <gtest/gtest.h>

#include <memory>

// The main window's logic against a simulated Base in virtual time, a
// firmware of four pages, COM3 and COM7 installed, in the Qt host.
class CUpdateWindowTest : public ::testing::Test, public CUpdateDlgTestBed {
protected:
    CUpdateWindowTest()
    {
        TestApplication();
        host = std::make_unique<CQtDialogHost>(UpdateDialogTemplate(), MakeDialog());
    }

    std::unique_ptr<CQtDialogHost> host;
};
