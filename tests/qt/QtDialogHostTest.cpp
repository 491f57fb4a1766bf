// Qt: what the host does for the logic and what it reports to it: keys and
// the close box, the system menu, posted messages and timers, message
// boxes, port buttons, colours, links and the wait cursor.
#include "tests/qt/QtTestSupport.h"
#include "ui/ControlIds.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <thread>

namespace {

class QtDialogHostTest : public ::testing::Test, protected CUsesTestApplication {
protected:
    QtDialogHostTest()
    {
        // The cancel command ends the window, as the main window's logic does.
        logic.onCommand = [this](int nId) {
            if (nId == IDCANCEL)
                host.EndDialog(IDCANCEL);
        };
    }

    QAction* MenuItem(int nCommand) const
    {
        for (QAction* pAction : host.SystemMenu()->actions())
            if (!pAction->isSeparator() && pAction->data().toInt() == nCommand)
                return pAction;
        return nullptr;
    }

    void Key(int nKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* pTarget = QApplication::focusWidget() ? QApplication::focusWidget() : host.Dialog();
        QTest::keyClick(pTarget, static_cast<Qt::Key>(nKey), modifiers);
    }

    CSpyLogic logic;
    CQtDialogHost host{UpdateDialogTemplate(), logic};
};

// ---- Closing ----

enum class EClose { EscapeKey, CloseBox, SystemMenuClose };

struct CCloseCase {
    const char* name;
    EClose how;
    bool bDoneEnabled;
    bool bCloseItemEnabled;
    bool bCloses;
};

void PrintTo(const CCloseCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class QtCloseTest : public QtDialogHostTest, public ::testing::WithParamInterface<CCloseCase> {};

TEST_P(QtCloseTest, CancelReachesTheLogicOnlyWhileDoneAndCloseAreAvailable)
{
    const CCloseCase& c = GetParam();
    logic.onInit = [&](IDialogHost& h) {
        h.Enable(IDCANCEL, c.bDoneEnabled);
        h.EnableSystemMenuItem(SC_CLOSE, c.bCloseItemEnabled);
    };
    const int nResult = RunWindow(host, [&] {
        ASSERT_TRUE(Activate(host.Dialog()));
        switch (c.how) {
        case EClose::EscapeKey: Key(Qt::Key_Escape); break;
        case EClose::CloseBox: host.Dialog()->close(); break;
        case EClose::SystemMenuClose: MenuItem(SC_CLOSE)->trigger(); break;
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(host.Dialog()->isVisible(), !c.bCloses);
    });
    EXPECT_EQ(logic.Events("command"), c.bCloses ? std::vector<std::string>{"command 2"} : std::vector<std::string>{});
    EXPECT_EQ(nResult, c.bCloses ? IDCANCEL : -1);
    EXPECT_EQ(logic.events.back(), "destroy");
}

INSTANTIATE_TEST_SUITE_P(
    Ways, QtCloseTest,
    ::testing::Values(CCloseCase{"EscWhileDoneEnabled", EClose::EscapeKey, true, true, true},
                      CCloseCase{"EscWhileDoneDisabled", EClose::EscapeKey, false, true, false},
                      CCloseCase{"CloseBoxWhileDoneEnabled", EClose::CloseBox, true, true, true},
                      CCloseCase{"CloseBoxWhileDoneDisabled", EClose::CloseBox, false, true, false},
                      CCloseCase{"CloseBoxWhileCloseGreyed", EClose::CloseBox, true, false, false},
                      CCloseCase{"MenuCloseWhileDoneEnabled", EClose::SystemMenuClose, true, true, true},
                      CCloseCase{"MenuCloseWhileDoneDisabled", EClose::SystemMenuClose, false, true, false},
                      CCloseCase{"MenuCloseWhileGreyed", EClose::SystemMenuClose, true, false, false}),
    [](const ::testing::TestParamInfo<CCloseCase>& param) { return std::string(param.param.name); });

TEST_F(QtDialogHostTest, EnterIsTheOkCommandAndNeverPressesTheFocusedButton)
{
    RunWindow(host, [&] {
        ASSERT_TRUE(Activate(host.Dialog()));
        for (int nFocus : {IDCANCEL, IDC_BEGIN_UPDATE}) {
            host.Control(nFocus)->setFocus();
            ASSERT_EQ(QApplication::focusWidget(), host.Control(nFocus));
            Key(Qt::Key_Return);
            Key(Qt::Key_Enter, Qt::KeypadModifier);
        }
        EXPECT_TRUE(host.Dialog()->isVisible());
    });
    EXPECT_EQ(logic.Events("command"), (std::vector<std::string>(4, "command 1")));
}

TEST(QtAboutKeysTest, EnterPressesTheDefaultButtonAndEscCancels)
{
    TestApplication();
    CSpyLogic logic;
    CQtDialogHost host(AboutDialogTemplate(), logic);
    logic.onCommand = [&](int nId) { host.EndDialog(nId); };
    for (int nKey : {Qt::Key_Return, Qt::Key_Escape}) {
        logic.events.clear();
        const int nResult = RunWindow(host, [&] {
            ASSERT_TRUE(Activate(host.Dialog()));
            QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(nKey));
        });
        EXPECT_EQ(nResult, nKey == Qt::Key_Return ? IDOK : IDCANCEL);
        EXPECT_EQ(logic.Events("command").size(), 1u);
    }
}

// ---- Posted messages and timers ----

TEST_F(QtDialogHostTest, PostedMessagesComeInOrderBeforeLaterTicksAndInput)
{
    int nTicks = 0;
    logic.onInit = [&](IDialogHost& h) {
        h.PostMessage(UM_BEGIN_UPDATE);  // arrives once the window runs
        EXPECT_NE(h.StartTimer(5, 1), 0);
    };
    logic.onTimer = [&](int) {
        if (++nTicks != 1)
            return;
        host.PostMessage(UM_RUN_TRANSFER);
        host.PostMessage(UM_BEGIN_UPDATE);
        QCoreApplication::postEvent(host.Dialog(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
        // The next tick is due long before this handler returns.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    RunWindow(host, [&] { ProcessUntil([&] { return nTicks >= 2; }); });

    const std::vector<std::string> expected{"init",          "message 1126", "timer 5", "message 1125", "message 1126",
                                            "command 1",     "timer 5"};
    ASSERT_GE(logic.events.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(logic.events.begin(), logic.events.begin() + 7), expected);
}

TEST_F(QtDialogHostTest, TimersStartRestartAndStop)
{
    int nTicks = 0;
    logic.onTimer = [&](int) { ++nTicks; };
    RunWindow(host, [&] {
        EXPECT_EQ(host.StartTimer(UPDATE_TIMER_ID, UPDATE_TIMER_MS), UPDATE_TIMER_ID);
        ASSERT_NE(host.Timer(UPDATE_TIMER_ID), nullptr);
        EXPECT_EQ(host.Timer(UPDATE_TIMER_ID)->interval(), 500);
        host.StartTimer(UPDATE_TIMER_ID, 1);
        EXPECT_EQ(host.Timer(UPDATE_TIMER_ID)->interval(), 1) << "the same timer, a new period";
        ProcessUntil([&] { return nTicks >= 3; });
        host.StopTimer(UPDATE_TIMER_ID);
        EXPECT_EQ(host.Timer(UPDATE_TIMER_ID), nullptr);
        const int nStopped = nTicks;
        host.PostMessage(7);
        ProcessUntil([&] { return !logic.Events("message").empty(); });
        EXPECT_EQ(nTicks, nStopped);
        host.StartTimer(6, 1000000);
    });
    EXPECT_EQ(logic.Events("timer"), std::vector<std::string>(static_cast<size_t>(nTicks), "timer 10"));
    EXPECT_EQ(host.Timer(6), nullptr) << "the window's end stops every timer";
}

TEST_F(QtDialogHostTest, TheMainWindowsTicksGoOnWhileANestedWindowRuns)
{
    int nTicks = 0;
    int nTicksWhileNested = 0;
    int nNestedResult = 0;
    CSpyLogic inner;
    logic.onInit = [&](IDialogHost& h) { h.StartTimer(5, 1); };
    logic.onTimer = [&](int) { ++nTicks; };
    logic.onCommand = [&](int nId) {
        if (nId == IDC_CONTACT)
            nNestedResult = host.RunModal(IDD_ABOUTBOX, inner);
    };
    host.onNestedOpened = [&](CQtDialogHost& nested) {
        EXPECT_EQ(nested.TemplateId(), IDD_ABOUTBOX);
        EXPECT_EQ(nested.Dialog()->parentWidget(), host.Dialog());
        EXPECT_TRUE(nested.Dialog()->isModal());
        EXPECT_EQ(QApplication::activeModalWidget(), nested.Dialog());
        const int nBefore = nTicks;
        ProcessUntil([&] { return nTicks >= nBefore + 3; });
        nTicksWhileNested = nTicks - nBefore;
        nested.EndDialog(IDOK);
    };
    RunWindow(host, [&] { static_cast<QAbstractButton*>(host.Control(IDC_CONTACT))->click(); });
    EXPECT_GE(nTicksWhileNested, 3);
    EXPECT_EQ(nNestedResult, IDOK);
    EXPECT_EQ(inner.events.front(), "init");
    EXPECT_EQ(inner.events.back(), "destroy");
    EXPECT_EQ(host.RunModal(999, inner), -1) << "no such template";
}

TEST_F(QtDialogHostTest, EndingDuringInitialisationNeverShowsTheWindow)
{
    bool bOpened = false;
    logic.onInit = [&](IDialogHost& h) { h.EndDialog(7); };
    host.onOpened = [&] { bOpened = true; };
    EXPECT_EQ(host.Exec(), 7);
    EXPECT_FALSE(bOpened);
    EXPECT_EQ(logic.events, (std::vector<std::string>{"init", "destroy"}));
}

TEST_F(QtDialogHostTest, HandlingOneMessageTakesWhatIsQueuedAndNeverBlocksWhenNothingIs)
{
    host.PaintAndHandleOneMessage();  // hidden: nothing queued, no paint either
    RunWindow(host, [&] {
        host.PostMessage(41);
        host.PaintAndHandleOneMessage();
        EXPECT_EQ(logic.Events("message"), std::vector<std::string>{"message 41"});
        host.PaintAndHandleOneMessage();
        host.RepaintNow();
    });
}

// ---- System menu ----

TEST_F(QtDialogHostTest, SystemMenuItemsAreGreyedAndChosenAsTheLogicSays)
{
    logic.onInit = [&](IDialogHost& h) {
        ASSERT_TRUE(h.HasSystemMenu());
        h.AppendSystemMenuSeparator();
        h.AppendSystemMenuItem(IDM_ABOUTBOX, "About Tom && Jerry...");
    };
    RunWindow(host, [&] {
        const QList<QAction*> actions = host.SystemMenu()->actions();
        ASSERT_EQ(actions.size(), 3);
        EXPECT_EQ(actions[0]->data().toInt(), SC_CLOSE) << "Close first, as in the system menu";
        EXPECT_TRUE(actions[1]->isSeparator());
        EXPECT_EQ(actions[2]->text(), "About Tom && Jerry...");
        EXPECT_EQ(actions[2]->iconText(), "About Tom & Jerry") << "shown with one '&'";
        EXPECT_TRUE(QKeySequence::mnemonic(actions[2]->text()).isEmpty()) << "'&&' makes no mnemonic";

        host.EnableSystemMenuItem(IDM_ABOUTBOX, false);
        EXPECT_FALSE(actions[2]->isEnabled());
        actions[2]->trigger();
        EXPECT_TRUE(logic.Events("syscommand").empty()) << "a greyed item does nothing";
        host.EnableSystemMenuItem(IDM_ABOUTBOX, true);
        actions[2]->trigger();
        EXPECT_EQ(logic.Events("syscommand"), std::vector<std::string>{"syscommand 16"});
    });
}

struct CMenuOpenCase {
    const char* name;
    bool bKeyboard;  // Alt+Space, else a right click
    bool bOnButton;
    bool bOpens;
};

void PrintTo(const CMenuOpenCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class QtSystemMenuOpenTest : public QtDialogHostTest, public ::testing::WithParamInterface<CMenuOpenCase> {};

TEST_P(QtSystemMenuOpenTest, TheMenuOpensOnTheBackgroundOrWithAltSpace)
{
    const CMenuOpenCase& c = GetParam();
    RunWindow(host, [&] {
        ASSERT_TRUE(Activate(host.Dialog()));
        QWidget* pShown = nullptr;
        QTimer::singleShot(0, host.Dialog(), [&] {
            pShown = QApplication::activePopupWidget();
            if (pShown)
                pShown->close();
        });
        if (c.bKeyboard) {
            Key(Qt::Key_Space, Qt::AltModifier);
        } else {
            QWidget* pDone = host.Control(IDCANCEL);
            // Over the frame of the instructions (the mouse goes through it),
            // or over the Done button.
            const QPoint at = c.bOnButton ? pDone->geometry().center() : host.Control(IDC_INSTRUCTIONS)->geometry().topLeft()
                                                                              - QPoint(4, 4);
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, host.Dialog()->mapToGlobal(at));
            QApplication::sendEvent(host.Dialog(), &event);
        }
        if (!c.bOpens)
            QCoreApplication::processEvents();  // lets the check run
        EXPECT_EQ(pShown, c.bOpens ? host.SystemMenu() : nullptr);
    });
}

INSTANTIATE_TEST_SUITE_P(Ways, QtSystemMenuOpenTest,
                         ::testing::Values(CMenuOpenCase{"RightClickOnTheBackground", false, false, true},
                                           CMenuOpenCase{"RightClickOnAButton", false, true, false},
                                           CMenuOpenCase{"AltSpace", true, false, true}),
                         [](const ::testing::TestParamInfo<CMenuOpenCase>& param) { return std::string(param.param.name); });

// ---- Message boxes ----

struct CBoxCase {
    CMessage message;
    QMessageBox::Icon icon;
};

void PrintTo(const CBoxCase& c, std::ostream* pOut)
{
    *pOut << '"' << c.message.strText << "\", \"" << c.message.strCaption << '"';
}

class QtMessageBoxTest : public QtDialogHostTest, public ::testing::WithParamInterface<CBoxCase> {};

TEST_P(QtMessageBoxTest, ShowsExactlyTheTextCaptionAndIconWithOneOkButton)
{
    const CBoxCase& c = GetParam();
    RunWindow(host, [&] {
        bool bSeen = false;
        QTimer::singleShot(0, host.Dialog(), [&] {
            auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(pBox, nullptr);
            bSeen = true;
            EXPECT_EQ(pBox->text().toStdString(), c.message.strText);
            EXPECT_EQ(pBox->windowTitle().toStdString(), c.message.strCaption);
            EXPECT_EQ(pBox->icon(), c.icon);
            EXPECT_EQ(pBox->textFormat(), Qt::PlainText);
            EXPECT_EQ(pBox->parentWidget(), host.Dialog());
            auto* pLabel = pBox->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            ASSERT_NE(pLabel, nullptr);
            EXPECT_EQ(pLabel->text().toStdString(), c.message.strText) << "shown as it is, trailing blanks too";
            ASSERT_EQ(pBox->buttons().size(), 1);
            EXPECT_EQ(pBox->standardButton(pBox->buttons()[0]), QMessageBox::Ok);
            pBox->buttons()[0]->click();
        });
        host.MessageBox(c.message);
        EXPECT_TRUE(bSeen);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Messages, QtMessageBoxTest,
    ::testing::Values(
        CBoxCase{{"There are no serial ports installed on this computer.     ", "LTSM_Update", EMessageIcon::Exclamation},
                 QMessageBox::Warning},
        CBoxCase{{"Unable to open serial port COM7     ", "", EMessageIcon::Exclamation}, QMessageBox::Warning},
        CBoxCase{{"The Orvendale ATZB Base firmware has been successfully updated.     ", "Firmware Update Complete",
                  EMessageIcon::Information},
                 QMessageBox::Information},
        CBoxCase{{"<b>Not bold</b> & not a mnemonic\nsecond line", "Tom & Jerry", EMessageIcon::None},
                 QMessageBox::NoIcon}));

TEST_F(QtDialogHostTest, TheHookSeesMessageBoxesInsteadOfTheUser)
{
    std::vector<CMessage> seen;
    host.onMessageBox = [&](const CMessage& message) {
        seen.push_back(message);
        EXPECT_EQ(QApplication::activeModalWidget(), host.Dialog()) << "no box shows";
    };
    RunWindow(host, [&] { host.MessageBox(CMessage{"Text ", "Caption", EMessageIcon::Information}); });
    EXPECT_EQ(seen, (std::vector<CMessage>{CMessage{"Text ", "Caption", EMessageIcon::Information}}));
}

// ---- Port buttons ----

TEST_F(QtDialogHostTest, PortButtonsAreOneGroupThatCanBeCleared)
{
    auto checked = [&](int nId) { return static_cast<QAbstractButton*>(host.Control(nId))->isChecked(); };
    RunWindow(host, [&] {
        ASSERT_TRUE(Activate(host.Dialog()));
        host.CheckRadioButton(IDC_COM1, IDC_COM22, IDC_COM1 + 2);
        EXPECT_EQ(host.GetCheckedRadioButton(IDC_COM1, IDC_COM22), IDC_COM1 + 2);
        EXPECT_EQ(host.Control(IDC_COM1 + 2)->focusPolicy(), Qt::StrongFocus) << "Tab reaches the group at the checked one";
        EXPECT_EQ(host.Control(IDC_COM1)->focusPolicy(), Qt::ClickFocus);
        host.CheckRadioButton(IDC_COM1, IDC_COM22, 0);
        EXPECT_EQ(host.GetCheckedRadioButton(IDC_COM1, IDC_COM22), 0);
        for (int nId = IDC_COM1; nId <= IDC_COM22; ++nId)
            EXPECT_FALSE(checked(nId)) << nId;

        // The user: a click checks one and clears the others; a second
        // click leaves it checked; the arrows move on, past hidden buttons.
        host.CheckRadioButton(IDC_COM1, IDC_COM22, IDC_COM1);
        QWidget* pSecond = host.Control(IDC_COM1 + 1);
        QTest::mouseClick(pSecond, Qt::LeftButton, {}, QPoint(8, pSecond->height() / 2));
        QTest::mouseClick(pSecond, Qt::LeftButton, {}, QPoint(8, pSecond->height() / 2));
        EXPECT_EQ(host.GetCheckedRadioButton(IDC_COM1, IDC_COM22), IDC_COM1 + 1);
        EXPECT_FALSE(checked(IDC_COM1));
        host.Show(IDC_COM1 + 2, false);
        QTest::keyClick(pSecond, Qt::Key_Right);
        EXPECT_EQ(host.GetCheckedRadioButton(IDC_COM1, IDC_COM22), IDC_COM1 + 3);
        EXPECT_EQ(QApplication::focusWidget(), host.Control(IDC_COM1 + 3));
        QTest::keyClick(host.Control(IDC_COM1 + 3), Qt::Key_Up);
        EXPECT_EQ(host.GetCheckedRadioButton(IDC_COM1, IDC_COM22), IDC_COM1 + 1);
    });
    EXPECT_EQ(logic.Events("command"), (std::vector<std::string>{"command 2002", "command 2002", "command 2004",
                                                                 "command 2002"}))
        << "the buttons' clicks reach the logic, which ignores them";
}

// ---- Texts, colours, links, cursor, placement ----

TEST_F(QtDialogHostTest, StaticsShowAmpersandsAsTheirStyleSays)
{
    CSpyLogic aboutLogic;
    CQtDialogHost about(AboutDialogTemplate(), aboutLogic);
    auto shown = [&](int nId) { return static_cast<QLabel*>(about.Control(nId))->text().toStdString(); };
    about.SetText(IDC_ABOUT_COPYRIGHT, "Tom && Jerry &Co");  // mnemonics processed
    about.SetText(IDC_ABOUT_VERSION, "Press & release &&");  // no prefix
    EXPECT_EQ(shown(IDC_ABOUT_COPYRIGHT), "Tom & Jerry Co");
    EXPECT_EQ(shown(IDC_ABOUT_VERSION), "Press & release &&");
    EXPECT_EQ(about.GetText(IDC_ABOUT_COPYRIGHT), "Tom && Jerry &Co") << "the text as set";
    EXPECT_EQ(about.GetText(12345), "");

    host.SetWindowTitle("Title & more");
    EXPECT_EQ(host.Dialog()->windowTitle(), "Title & more");
    host.SetText(IDC_BEGIN_UPDATE, "Cancel Update");
    EXPECT_EQ(static_cast<QAbstractButton*>(host.Control(IDC_BEGIN_UPDATE))->text(), "Cancel Update");
    host.SetTooltip(IDC_COM1, "/dev/ttyS0");
    EXPECT_EQ(host.Control(IDC_COM1)->toolTip(), "/dev/ttyS0");
    host.Enable(IDC_CONTACT, false);
    EXPECT_FALSE(host.Control(IDC_CONTACT)->isEnabled());
    host.Show(IDC_STEP, false);
    EXPECT_TRUE(host.Control(IDC_STEP)->isHidden());
}

TEST_F(QtDialogHostTest, ColoursFollowTheLogicAfterEachOfItsCalls)
{
    QLabel* pResult = static_cast<QLabel*>(host.Control(IDC_RESULT));
    QLabel* pStep = static_cast<QLabel*>(host.Control(IDC_STEP));
    const QColor defaultText = host.Dialog()->palette().color(QPalette::WindowText);
    logic.looks[IDC_RESULT] = CControlLook{true, RGB(192, 0, 0)};
    logic.looks[IDC_STEP] = CControlLook{true, RGB(1, 2, 3)};
    logic.onMessage = [&](unsigned) { logic.looks.erase(IDC_RESULT); };
    RunWindow(host, [&] {
        EXPECT_TRUE(pResult->font().bold());
        EXPECT_EQ(pResult->font().pointSize(), 9);
        EXPECT_EQ(pResult->font().family(), host.DialogFont().family());
        EXPECT_EQ(pResult->palette().color(QPalette::WindowText), QColor(192, 0, 0));
        EXPECT_EQ(pStep->palette().color(QPalette::WindowText), QColor(1, 2, 3)) << "0x00BBGGRR";
        EXPECT_EQ(static_cast<QLabel*>(host.Control(IDC_PROGRESS))->font(), host.DialogFont());

        host.PostMessage(1);  // the logic drops the emphasis while handling it
        ProcessUntil([&] { return !logic.Events("message").empty(); });
        EXPECT_EQ(pResult->font(), host.DialogFont());
        EXPECT_EQ(pResult->palette().color(QPalette::WindowText), defaultText);
        EXPECT_TRUE(pStep->font().bold());
    });
}

TEST(QtLinkTest, LinksReportTheMouseOnTheirTextAndLookLikeLinks)
{
    TestApplication();
    CSpyLogic logic;
    CQtDialogHost host(AboutDialogTemplate(), logic);
    logic.onInit = [&](IDialogHost& h) { h.SetLinkText(IDC_LINK_WEB, "x.example"); };
    RunWindow(host, [&] {
        ASSERT_TRUE(Activate(host.Dialog()));
        auto* pLink = static_cast<QLabel*>(host.Control(IDC_LINK_WEB));
        EXPECT_TRUE(pLink->font().underline());
        EXPECT_EQ(pLink->palette().color(QPalette::WindowText), pLink->palette().color(QPalette::Link));
        const int nTextWidth = pLink->fontMetrics().horizontalAdvance(pLink->text());
        ASSERT_LT(nTextWidth + 10, pLink->width()) << "room beside the text for this test";
        const QPoint onText(nTextWidth / 2, pLink->height() / 2);
        const QPoint besideText(pLink->width() - 3, pLink->height() / 2);

        QMouseEvent move(QEvent::MouseMove, onText, pLink->mapToGlobal(onText), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(pLink, &move);
        EXPECT_EQ(pLink->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(pLink, Qt::LeftButton, {}, onText);
        QTest::mouseClick(pLink, Qt::RightButton, {}, onText);
        QTest::mouseClick(pLink, Qt::LeftButton, {}, besideText);
        QMouseEvent moveAway(QEvent::MouseMove, besideText, pLink->mapToGlobal(besideText), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
        QApplication::sendEvent(pLink, &moveAway);
        EXPECT_NE(pLink->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(QApplication::focusWidget(), pLink) << "this logic leaves the focus where the click put it";
    });
    EXPECT_EQ(logic.Events("link"),
              (std::vector<std::string>{"link 1081 512 x.example", "link 1081 513 x.example", "link 1081 514 x.example",
                                        "link 1081 516 x.example", "link 1081 517 x.example"}));
    EXPECT_EQ(logic.Events("focus"), std::vector<std::string>{"focus 1081"});
    EXPECT_TRUE(logic.Events("link 1082").empty());
}

TEST_F(QtDialogHostTest, WaitCursorsAreBalancedAndNoneOutlivesTheWindow)
{
    {
        CSpyLogic other;
        CQtDialogHost window(AboutDialogTemplate(), other);
        window.SetWaitCursor(true);
        window.SetWaitCursor(true);
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        window.SetWaitCursor(false);
        EXPECT_NE(QApplication::overrideCursor(), nullptr) << "one still shows";
        window.SetWaitCursor(false);
        window.SetWaitCursor(false);  // one too many changes nothing
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        window.SetWaitCursor(true);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(QtDialogHostTest, PlacementIsInPixelsOfTheScreenAndTheClientArea)
{
    const QSize screen = QGuiApplication::primaryScreen()->size();
    EXPECT_EQ(host.ScreenSize().cx, screen.width());
    EXPECT_EQ(host.ScreenSize().cy, screen.height());
    host.MoveWindow(12, 34);
    const CRect window = host.WindowRect();
    EXPECT_EQ(window.left, 12);
    EXPECT_EQ(window.top, 34);
    EXPECT_EQ(window.Width(), host.Dialog()->frameGeometry().width());

    const CRect done = host.ControlRect(IDCANCEL);
    const QRect geometry = host.Control(IDCANCEL)->geometry();
    EXPECT_EQ(done, (CRect{geometry.x(), geometry.y(), geometry.x() + geometry.width(), geometry.y() + geometry.height()}));
    host.MoveControl(IDCANCEL, CRect{10, 20, 110, 45});
    EXPECT_EQ(host.Control(IDCANCEL)->geometry(), QRect(10, 20, 100, 25));
    EXPECT_EQ(host.ControlRect(IDCANCEL), (CRect{10, 20, 110, 45}));
}

} // namespace
