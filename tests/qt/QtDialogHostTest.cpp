// Qt: what the host does for the logic and what it reports to it: keys and
// the close box, the system menu, posted messages and timers, message
// boxes, port buttons, colours, links and the wait cursor.
#include "tests/qt/QtTestSupport.h"
#include "ui/ControlIds.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <thread>

namespace {

// Fixture for host tests: a spy logic records each call from the host as a string event, and a
// host runs the main window's template against it. Tests drive the shown window through RunWindow
// and read the events afterwards.
class QtDialogHostTest : public ::testing::Test, protected CUsesTestApplication {
protected:
    // Tests that need a different cancel reply assign their own onCommand after this and replace
    // it.
    QtDialogHostTest()
    {
        // The cancel command ends the window, as the main window's logic does.
        logic.onCommand = [this](int nId) {
            if (nId == IDCANCEL)
                host.EndDialog(IDCANCEL);
        };
    }

    // Looks the item up by the action's data, as the user sees the menu.
    QAction* MenuItem(int nCommand) const { return Probe::SystemMenuItem(host, nCommand); }

    // Takes the key as an int so that callers can pass Qt::Key values and their lists directly; it
    // is cast back for QTest.
    void Key(int nKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Keys go where the user's would: to the focused widget, or to the window itself while
        // nothing in the application has focus.
        QWidget* pTarget = QApplication::focusWidget() ? QApplication::focusWidget() : Probe::Dialog(host);
        QTest::keyClick(pTarget, static_cast<Qt::Key>(nKey), modifiers);
    }

    // Declared before host on purpose: members are built in declaration order, so the logic exists
    // when the host takes it, and it outlives the host, whose destruction still reports a final
    // event to it.
    CSpyLogic logic;
    // Every fixture test runs the main window's template unless it builds its own host.
    CQtDialogHost host{UpdateDialogTemplate(), logic};
};

// ---- Closing ----

enum class EClose { EscapeKey, CloseBox, SystemMenuClose };

// One way of closing, the two switches the logic sets during init, and whether the window is
// expected to close.
struct CCloseCase {
    const char* name;
    EClose how;
    // Whether the Done control, IDCANCEL, stays enabled.
    bool bDoneEnabled;
    // Whether the system menu's Close item stays ungreyed.
    bool bCloseItemEnabled;
    bool bCloses;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const CCloseCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

// Combines the fixture with a parameter, so each close case gets a fresh host and logic.
class QtCloseTest : public QtDialogHostTest, public ::testing::WithParamInterface<CCloseCase> {};

// Across the cases, the window closes only when both Done and the Close item are enabled; each
// case with either one disabled keeps it open.
TEST_P(QtCloseTest, CancelReachesTheLogicOnlyWhileDoneAndCloseAreAvailable)
{
    const CCloseCase& c = GetParam();
    // Set before the window runs, so the switches are in place before any input arrives.
    logic.onInit = [&](IDialogHost& h) {
        h.Enable(IDCANCEL, c.bDoneEnabled);
        h.EnableSystemMenuItem(SC_CLOSE, c.bCloseItemEnabled);
    };
    // The lambda runs while the window is shown; RunWindow returns the window's result once it
    // ends.
    const int nResult = RunWindow(host, [&] {
        ASSERT_TRUE(Activate(Probe::Dialog(host)));
        switch (c.how) {
        case EClose::EscapeKey:
            Key(Qt::Key_Escape);
            break;
        case EClose::CloseBox:
            Probe::Dialog(host)->close();
            break;
        case EClose::SystemMenuClose:
            MenuItem(SC_CLOSE)->trigger();
            break;
        }
        // Lets the queued close and the command it causes be handled before the visibility check.
        QCoreApplication::processEvents();
        // Still visible means the close request was refused, not merely delayed.
        EXPECT_EQ(Probe::Dialog(host)->isVisible(), !c.bCloses);
    });
    // Exactly one cancel command when it closes; none at all when it does not, so a refused close
    // never reaches the logic.
    EXPECT_EQ(logic.Events("command"), c.bCloses ? std::vector<std::string>{"command 2"} : std::vector<std::string>{});
    // IDCANCEL comes from the fixture's handler ending the window; -1 is expected when the test's
    // action did not end it.
    EXPECT_EQ(nResult, c.bCloses ? IDCANCEL : -1);
    // The logic is told of the window's end in every case, closed by the user or not.
    EXPECT_EQ(logic.events.back(), "destroy");
}

// Escape is only tried with the Close item enabled; the greyed item is checked with the close box
// and the menu.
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

// Two focus targets times two keys gives four presses; each must yield the ok command and leave
// the window up.
TEST_F(QtDialogHostTest, EnterIsTheOkCommandAndNeverPressesTheFocusedButton)
{
    RunWindow(host, [&] {
        ASSERT_TRUE(Activate(Probe::Dialog(host)));
        // Both buttons are tried because a focused push button would normally take Enter for
        // itself.
        for (int nFocus : {IDCANCEL, IDC_BEGIN_UPDATE}) {
            Probe::Control(host, nFocus)->setFocus();
            ASSERT_EQ(QApplication::focusWidget(), Probe::Control(host, nFocus));
            Key(Qt::Key_Return);
            // The keypad's Enter carries the keypad modifier, as a real keyboard sends it.
            Key(Qt::Key_Enter, Qt::KeypadModifier);
        }
        EXPECT_TRUE(Probe::Dialog(host)->isVisible());
    });
    // Four ok commands and no command from either focused button.
    EXPECT_EQ(logic.Events("command"), (std::vector<std::string>(4, "command 1")));
}

// The about box has a default button, unlike the main window: there Return presses it.
TEST(QtAboutKeysTest, EnterPressesTheDefaultButtonAndEscCancels)
{
    TestApplication();
    CSpyLogic logic;
    CQtDialogHost host(AboutDialogTemplate(), logic);
    // Ends with the command's own id, so the result shows which command arrived.
    logic.onCommand = [&](int nId) { host.EndDialog(nId); };
    // The same host is run twice, once per key, so it must be able to show again after ending.
    for (int nKey : {Qt::Key_Return, Qt::Key_Escape}) {
        // Cleared each round so that the count below covers only this key's commands.
        logic.events.clear();
        const int nResult = RunWindow(host, [&] {
            ASSERT_TRUE(Activate(Probe::Dialog(host)));
            QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(nKey));
        });
        // Return gives IDOK through the default button; Escape gives IDCANCEL.
        EXPECT_EQ(nResult, nKey == Qt::Key_Return ? IDOK : IDCANCEL);
        EXPECT_EQ(logic.Events("command").size(), 1u);
    }
}

// ---- Posted messages and timers ----

TEST_F(QtDialogHostTest, PostedMessagesComeInOrderBeforeLaterTicksAndInput)
{
    // Counts ticks; only the first one posts anything.
    int nTicks = 0;
    logic.onInit = [&](IDialogHost& h) {
        h.PostMessage(UM_BEGIN_UPDATE);  // arrives once the window runs
        // A 1 ms timer, so ticks are due at once; a nonzero return means it started.
        EXPECT_NE(h.StartTimer(5, 1), 0);
    };
    logic.onTimer = [&](int) {
        // Later ticks only count, so the expected order below covers one pass.
        if (++nTicks != 1)
            return;
        // Two messages and then a key press are queued from inside the tick, in this order.
        host.PostMessage(UM_RUN_TRANSFER);
        host.PostMessage(UM_BEGIN_UPDATE);
        // Goes straight into Qt's queue, behind the host's two posted messages.
        QCoreApplication::postEvent(Probe::Dialog(host),
                                    new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
        // The next tick is due long before this handler returns.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    // Waits for the second tick, which ends the sequence that is checked.
    RunWindow(host, [&] { ProcessUntil([&] { return nTicks >= 2; }); });

    // Init, the message posted from init, the first tick, the two messages posted from that tick
    // in posting order, Return as the ok command, and only then the second tick, though it came
    // due during the sleep.
    const std::vector<std::string> expected{"init",         "message 1126", "timer 5", "message 1125",
                                            "message 1126", "command 1",    "timer 5"};
    // Ticks go on until the window ends, so only the first seven events are compared.
    ASSERT_GE(logic.events.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(logic.events.begin(), logic.events.begin() + 7), expected);
}

// Walks one timer through start, restart with a new period, stop, and the window's end.
TEST_F(QtDialogHostTest, TimersStartRestartAndStop)
{
    int nTicks = 0;
    logic.onTimer = [&](int) { ++nTicks; };
    RunWindow(host, [&] {
        // StartTimer returns the id it was given.
        EXPECT_EQ(host.StartTimer(UPDATE_TIMER_ID, UPDATE_TIMER_MS), UPDATE_TIMER_ID);
        ASSERT_NE(Probe::Timer(host, UPDATE_TIMER_ID), nullptr);
        // The update timer's period is expected to be half a second.
        EXPECT_EQ(Probe::Timer(host, UPDATE_TIMER_ID)->interval(), 500);
        // Starting an id that already runs changes its period instead of adding a second timer.
        host.StartTimer(UPDATE_TIMER_ID, 1);
        EXPECT_EQ(Probe::Timer(host, UPDATE_TIMER_ID)->interval(), 1) << "the same timer, a new period";
        // Three ticks at 1 ms prove the new period took effect.
        ProcessUntil([&] { return nTicks >= 3; });
        host.StopTimer(UPDATE_TIMER_ID);
        EXPECT_EQ(Probe::Timer(host, UPDATE_TIMER_ID), nullptr);
        const int nStopped = nTicks;
        // Posting a message and waiting until it is handled gives the event loop a turn in which a
        // stray tick would arrive.
        host.PostMessage(7);
        ProcessUntil([&] { return !logic.Events("message").empty(); });
        // No tick after the stop.
        EXPECT_EQ(nTicks, nStopped);
        // A period far longer than the test, so it can only end by the window's end.
        host.StartTimer(6, 1000000);
    });
    // Every tick logged carries the one timer id that ran, and their number matches the count, so
    // timer 6 never fired.
    EXPECT_EQ(logic.Events("timer"), std::vector<std::string>(static_cast<size_t>(nTicks), "timer 10"));
    EXPECT_EQ(Probe::Timer(host, 6), nullptr) << "the window's end stops every timer";
}

// A nested modal window must not block the main window's timer.
TEST_F(QtDialogHostTest, TheMainWindowsTicksGoOnWhileANestedWindowRuns)
{
    int nTicks = 0;
    int nTicksWhileNested = 0;
    int nNestedResult = 0;
    CSpyLogic inner;
    // A 1 ms timer started at init ticks throughout the test.
    logic.onInit = [&](IDialogHost& h) { h.StartTimer(5, 1); };
    logic.onTimer = [&](int) { ++nTicks; };
    logic.onCommand = [&](int nId) {
        if (nId == IDC_CONTACT)
            nNestedResult = host.RunModal(IDD_ABOUTBOX, inner);
    };
    // Runs once the nested window shows, inside RunModal's loop; from here the test checks the
    // nested window and ends it.
    Probe::OnNestedOpened(host, [&](CQtDialogHost& nested) {
        EXPECT_EQ(Probe::TemplateId(nested), IDD_ABOUTBOX);
        EXPECT_EQ(Probe::Dialog(nested)->parentWidget(), Probe::Dialog(host));
        EXPECT_TRUE(Probe::Dialog(nested)->isModal());
        EXPECT_EQ(QApplication::activeModalWidget(), Probe::Dialog(nested));
        const int nBefore = nTicks;
        // Three more ticks of the main window while the nested one is modal and active.
        ProcessUntil([&] { return nTicks >= nBefore + 3; });
        nTicksWhileNested = nTicks - nBefore;
        // Ending it lets RunModal return IDOK to the command handler.
        nested.EndDialog(IDOK);
    });
    // A click on Contact sends its command, which opens the about box from the main window.
    RunWindow(host, [&] { static_cast<QAbstractButton*>(Probe::Control(host, IDC_CONTACT))->click(); });
    EXPECT_GE(nTicksWhileNested, 3);
    EXPECT_EQ(nNestedResult, IDOK);
    // The inner logic sees the whole life of its window, from init to destroy.
    EXPECT_EQ(inner.events.front(), "init");
    EXPECT_EQ(inner.events.back(), "destroy");
    // 999 names no template the host knows.
    EXPECT_EQ(host.RunModal(999, inner), -1) << "no such template";
}

// EndDialog during init must end Exec before anything is shown.
TEST_F(QtDialogHostTest, EndingDuringInitialisationNeverShowsTheWindow)
{
    bool bOpened = false;
    logic.onInit = [&](IDialogHost& h) { h.EndDialog(7); };
    host.onOpened = [&] { bOpened = true; };
    // Exec returns the code given to EndDialog.
    EXPECT_EQ(host.Exec(), 7);
    // onOpened fires only for a window that showed.
    EXPECT_FALSE(bOpened);
    // Nothing but init and destroy reaches the logic.
    EXPECT_EQ(logic.events, (std::vector<std::string>{"init", "destroy"}));
}

TEST_F(QtDialogHostTest, HandlingOneMessageTakesWhatIsQueuedAndNeverBlocksWhenNothingIs)
{
    // Called before the window ever ran; it must return at once, or the test would hang here.
    host.PaintAndHandleOneMessage();  // hidden: nothing queued, no paint either
    RunWindow(host, [&] {
        host.PostMessage(41);
        // Takes the one queued message and delivers it to the logic.
        host.PaintAndHandleOneMessage();
        EXPECT_EQ(logic.Events("message"), std::vector<std::string>{"message 41"});
        // The queue is empty again; the call must return without waiting for input.
        host.PaintAndHandleOneMessage();
        host.RepaintNow();
    });
}

// ---- System menu ----

TEST_F(QtDialogHostTest, SystemMenuItemsAreGreyedAndChosenAsTheLogicSays)
{
    // The items are added during init, before the menu is first shown.
    logic.onInit = [&](IDialogHost& h) {
        ASSERT_TRUE(h.HasSystemMenu());
        h.AppendSystemMenuSeparator();
        // A doubled ampersand stands for one literal ampersand.
        h.AppendSystemMenuItem(IDM_ABOUTBOX, "About Tom && Jerry...");
    };
    RunWindow(host, [&] {
        const QList<QAction*> actions = Probe::SystemMenu(host)->actions();
        // Close, then the separator and the item appended by the logic.
        ASSERT_EQ(actions.size(), 3);
        EXPECT_EQ(actions[0]->data().toInt(), SC_CLOSE) << "Close first, as in the system menu";
        EXPECT_TRUE(actions[1]->isSeparator());
        EXPECT_EQ(actions[2]->text(), "About Tom && Jerry...");
        EXPECT_EQ(actions[2]->iconText(), "About Tom & Jerry") << "shown with one '&'";
        // QKeySequence::mnemonic finds no shortcut, since the only ampersands are doubled.
        EXPECT_TRUE(QKeySequence::mnemonic(actions[2]->text()).isEmpty()) << "'&&' makes no mnemonic";

        // Greying goes by the command id, the same id the item was added with.
        host.EnableSystemMenuItem(IDM_ABOUTBOX, false);
        EXPECT_FALSE(actions[2]->isEnabled());
        actions[2]->trigger();
        // Triggering a disabled action programmatically still emits nothing.
        EXPECT_TRUE(logic.Events("syscommand").empty()) << "a greyed item does nothing";
        host.EnableSystemMenuItem(IDM_ABOUTBOX, true);
        // Once enabled again, the same trigger sends one syscommand to the logic.
        actions[2]->trigger();
        EXPECT_EQ(logic.Events("syscommand"), std::vector<std::string>{"syscommand 16"});
    });
}

// The mouse way and three keyboard ways of asking for the menu.
enum class EMenuWay { RightClick, AltSpace, ShiftF10, MenuKey };

struct CMenuOpenCase {
    const char* name;
    EMenuWay way;
    bool bOnButton;  // the mouse over a button, or the focus on one
    bool bOpens;
};

void PrintTo(const CMenuOpenCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

// A fresh host per way, with Done given focus before each attempt.
class QtSystemMenuOpenTest : public QtDialogHostTest, public ::testing::WithParamInterface<CMenuOpenCase> {};

TEST_P(QtSystemMenuOpenTest, TheMenuOpensOnTheBackgroundOrFromTheKeyboard)
{
    const CMenuOpenCase& c = GetParam();
    RunWindow(host, [&] {
        ASSERT_TRUE(Activate(Probe::Dialog(host)));
        QWidget* pDone = Probe::Control(host, IDCANCEL);
        pDone->setFocus();
        QWidget* pShown = nullptr;
        // Queued before the request, so it runs at the next event loop turn; if the menu runs its
        // own loop, it fires inside it, records the popup and closes it, letting the request
        // return.
        QTimer::singleShot(0, Probe::Dialog(host), [&] {
            pShown = QApplication::activePopupWidget();
            if (pShown)
                pShown->close();
        });
        switch (c.way) {
        case EMenuWay::AltSpace:
            Key(Qt::Key_Space, Qt::AltModifier);
            break;
        case EMenuWay::ShiftF10:
            Key(Qt::Key_F10, Qt::ShiftModifier);
            break;
        case EMenuWay::MenuKey: {
            // What the platform makes of the Menu key: a request from the
            // keyboard to the focused control, at the control.
            const QPoint at = pDone->rect().center();
            // Keyboard reason, at the focused control's centre, in both local and global
            // coordinates.
            QContextMenuEvent event(QContextMenuEvent::Keyboard, at, pDone->mapToGlobal(at));
            QApplication::sendEvent(pDone, &event);
            break;
        }
        case EMenuWay::RightClick: {
            // Over the frame of the instructions (the mouse goes through
            // it), or over the Done button; to what is under the mouse.
            const QPoint at = c.bOnButton ? pDone->geometry().center()
                                          : Probe::Control(host, IDC_INSTRUCTIONS)->geometry().topLeft() - QPoint(4, 4);
            // childAt returns nullptr over bare background; the event then goes to the window
            // itself.
            QWidget* pUnder = Probe::Dialog(host)->childAt(at) ? Probe::Dialog(host)->childAt(at) : Probe::Dialog(host);
            // The point is converted from the window's coordinates into those of the widget under
            // it.
            const QPoint local = pUnder->mapFrom(Probe::Dialog(host), at);
            QContextMenuEvent event(QContextMenuEvent::Mouse, local, pUnder->mapToGlobal(local));
            // Sent, not posted, so the menu request is handled before the line that checks it.
            QApplication::sendEvent(pUnder, &event);
            break;
        }
        }
        QCoreApplication::processEvents();  // lets the check run, and the focus come back
        EXPECT_EQ(pShown, c.bOpens ? Probe::SystemMenu(host) : nullptr);
        // A mouse request opens at the mouse, so only the keyboard ways are checked at the corner.
        if (c.way != EMenuWay::RightClick) {
            EXPECT_EQ(pShown ? pShown->pos() : QPoint(), Probe::Dialog(host)->mapToGlobal(QPoint(0, 0)))
                << "from the keyboard, at the window's corner";
        }
        // Opening and closing the menu must not move the focus off Done.
        EXPECT_EQ(Probe::Dialog(host)->focusWidget(), pDone) << "the window's focus stays where it was";
    });
}

// The result line is a label covering the background; a right click on it is expected to act as on
// the background.
TEST_F(QtDialogHostTest, ARightClickOnAStatusLineOpensTheMenu)
{
    RunWindow(host, [&] {
        ASSERT_TRUE(Activate(Probe::Dialog(host)));
        QWidget* pResult = Probe::Control(host, IDC_RESULT);
        QWidget* pShown = nullptr;
        QTimer::singleShot(0, Probe::Dialog(host), [&] {
            pShown = QApplication::activePopupWidget();
            if (pShown)
                pShown->close();
        });
        // The centre of the status line itself, so the event cannot land on anything else.
        const QPoint at = pResult->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, pResult->mapToGlobal(at));
        QApplication::sendEvent(pResult, &event);
        // The single-shot timer ran inside the menu's loop and saw the system menu.
        EXPECT_EQ(pShown, Probe::SystemMenu(host)) << "a one-line status field is background to the mouse";
    });
}

// The keyboard ways are tried with the focus on a button, where they still open the menu; a right
// click on a button does not.
INSTANTIATE_TEST_SUITE_P(
    Ways, QtSystemMenuOpenTest,
    ::testing::Values(CMenuOpenCase{"RightClickOnTheBackground", EMenuWay::RightClick, false, true},
                      CMenuOpenCase{"RightClickOnAButton", EMenuWay::RightClick, true, false},
                      CMenuOpenCase{"AltSpace", EMenuWay::AltSpace, true, true},
                      CMenuOpenCase{"ShiftF10", EMenuWay::ShiftF10, true, true},
                      CMenuOpenCase{"MenuKey", EMenuWay::MenuKey, true, true}),
    [](const ::testing::TestParamInfo<CMenuOpenCase>& param) { return std::string(param.param.name); });

// ---- While a long operation lets the window handle its messages ----

// What a user may do: a right click on the background or the Menu key (by
// turns), and a click on a button.
void PostUserInput(CQtDialogHost& host, int nTurn)
{
    // Every event is posted, not sent, so it waits in the queue until the loop or
    // PaintAndHandleOneMessage takes it.
    QDialog* pDialog = Probe::Dialog(host);
    // A background point just above and left of the instructions, as in the menu tests.
    const QPoint background = Probe::Control(host, IDC_INSTRUCTIONS)->geometry().topLeft() - QPoint(4, 4);
    // Even turns send the mouse kind of menu request and odd turns the keyboard kind, so both meet
    // the operation.
    const auto reason = nTurn % 2 == 0 ? QContextMenuEvent::Mouse : QContextMenuEvent::Keyboard;
    // Both the local and the global position derive from the same background point.
    QCoreApplication::postEvent(pDialog, new QContextMenuEvent(reason, background, pDialog->mapToGlobal(background)));
    QWidget* pRefresh = Probe::Control(host, IDC_REFRESH_PORTS);
    const QPoint centre = pRefresh->rect().center();
    // A press and then a release on the refresh button make a full click.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(pRefresh,
                                    new QMouseEvent(type, centre, pRefresh->mapToGlobal(centre), Qt::LeftButton,
                                                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                                    Qt::NoModifier));
}

// A long operation handles one message at a time; user input that arrives meanwhile must neither
// open a menu nor be delivered later.
TEST_F(QtDialogHostTest, InputDuringALongOperationOpensNoMenuAndIsDropped)
{
    int nMenus = 0;
    // Counts each time the system menu is about to show, in a nested loop or not.
    QObject::connect(Probe::SystemMenu(host), &QMenu::aboutToShow, Probe::Dialog(host), [&] { ++nMenus; });
    // A menu that opens anyway is closed soon, so that the test ends.
    QTimer closer;
    // Closes any open popup every 10 ms, so a menu that opens does not hold the test in its loop.
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget* pPopup = QApplication::activePopupWidget())
            pPopup->close();
    });
    closer.start(10);
    int nPages = 0;
    logic.onMessage = [&](unsigned nMessage) {
        if (nMessage != UM_RUN_TRANSFER)
            return;
        // As the transfer does: page after page, between them the window
        // handles one message; the user's input comes meanwhile.
        for (; nPages < 5; ++nPages) {
            // The input for this page is queued first, then the host handles one message.
            PostUserInput(host, nPages);
            host.PaintAndHandleOneMessage();
            // No popup may be open between pages.
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        }
        PostUserInput(host, nPages);  // queued when the operation ends
    };
    RunWindow(host, [&] {
        ASSERT_TRUE(Activate(Probe::Dialog(host)));
        host.PostMessage(UM_RUN_TRANSFER);
        // The loop leaves nPages at 5, which ends the wait.
        ProcessUntil([&] { return nPages == 5; });
        // Gives held input its chance to arrive before the counts are read.
        QCoreApplication::processEvents();  // whatever was held would come now
    });
    EXPECT_EQ(nMenus, 0) << "no nested loop of a menu while the operation runs";
    EXPECT_TRUE(logic.Events("command").empty()) << "a click during the operation is dropped, not delivered later";
}

// After the operation's handler returns, clicks reach the logic again.
TEST_F(QtDialogHostTest, InputComesAgainOnceTheLongOperationEnds)
{
    // The handler takes one message the way the long operation does and returns, which ends the
    // operation.
    logic.onMessage = [&](unsigned) { host.PaintAndHandleOneMessage(); };
    RunWindow(host, [&] {
        ASSERT_TRUE(Activate(Probe::Dialog(host)));
        host.PostMessage(UM_RUN_TRANSFER);
        ProcessUntil([&] { return !logic.Events("message").empty(); });
        // One click through the button's own API and one through synthesised mouse events.
        static_cast<QAbstractButton*>(Probe::Control(host, IDC_REFRESH_PORTS))->click();
        QWidget* pRefresh = Probe::Control(host, IDC_REFRESH_PORTS);
        QTest::mouseClick(pRefresh, Qt::LeftButton, {}, pRefresh->rect().center());
    });
    // Both clicks arrive as the refresh command.
    EXPECT_EQ(logic.Events("command"), (std::vector<std::string>{"command 1012", "command 1012"}));
}

// A message box opened during the operation must accept the user's answer even though the
// operation's input is being dropped.
TEST_F(QtDialogHostTest, ABoxTheOperationOpensTakesInputAgain)
{
    bool bSeen = false;
    logic.onMessage = [&](unsigned) {
        host.PaintAndHandleOneMessage();
        // Parented to the window, so Qt deletes it when the window goes.
        auto* pUser = new QTimer(Probe::Dialog(host));
        // Fires every millisecond until a message box is the active modal widget, then answers it
        // once.
        QObject::connect(pUser, &QTimer::timeout, Probe::Dialog(host), [&, pUser] {
            if (auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                bSeen = true;
                pUser->stop();
                QTest::keyClick(pBox, Qt::Key_Return);  // the user answers it
            }
        });
        pUser->start(1);
        // Blocks in the box's own loop; the timer above runs inside that loop.
        host.MessageBox(CMessage{"Done.", "", EMessageIcon::Information});
    };
    RunWindow(host, [&] {
        host.PostMessage(UM_RUN_TRANSFER);
        ProcessUntil([&] { return bSeen; });
    });
    EXPECT_TRUE(bSeen);
}

// ---- Message boxes ----

struct CBoxCase {
    // The message the logic sends and the QMessageBox icon it is expected to show with.
    CMessage message;
    QMessageBox::Icon icon;
};

// Prints the text and the caption, quoted, since these cases have no name.
void PrintTo(const CBoxCase& c, std::ostream* pOut)
{
    *pOut << '"' << c.message.strText << "\", \"" << c.message.strCaption << '"';
}

class QtMessageBoxTest : public QtDialogHostTest, public ::testing::WithParamInterface<CBoxCase> {};

// The box must show the message as given, with one Ok button, parented to the window.
TEST_P(QtMessageBoxTest, ShowsExactlyTheTextCaptionAndIconWithOneOkButton)
{
    const CBoxCase& c = GetParam();
    RunWindow(host, [&] {
        bool bSeen = false;
        // Queued before MessageBox, so it runs inside the box's modal loop and can inspect and
        // close it.
        QTimer::singleShot(0, Probe::Dialog(host), [&] {
            auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(pBox, nullptr);
            bSeen = true;
            EXPECT_EQ(pBox->text().toStdString(), c.message.strText);
            EXPECT_EQ(pBox->windowTitle().toStdString(), c.message.strCaption);
            EXPECT_EQ(pBox->icon(), c.icon);
            // Plain text, so markup in a message shows as typed.
            EXPECT_EQ(pBox->textFormat(), Qt::PlainText);
            EXPECT_EQ(pBox->parentWidget(), Probe::Dialog(host));
            // The label QMessageBox keeps its text in; its text shows whether trailing blanks
            // survive.
            auto* pLabel = pBox->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            ASSERT_NE(pLabel, nullptr);
            EXPECT_EQ(pLabel->text().toStdString(), c.message.strText) << "shown as it is, trailing blanks too";
            ASSERT_EQ(pBox->buttons().size(), 1);
            EXPECT_EQ(pBox->standardButton(pBox->buttons()[0]), QMessageBox::Ok);
            // Clicking Ok ends the box's loop, so MessageBox returns.
            pBox->buttons()[0]->click();
        });
        host.MessageBox(c.message);
        // MessageBox returned only after the check ran.
        EXPECT_TRUE(bSeen);
    });
}

// Trailing blanks, an empty caption, markup, an ampersand and a line break; Exclamation maps to
// Warning and None to NoIcon.
INSTANTIATE_TEST_SUITE_P(
    Messages, QtMessageBoxTest,
    ::testing::Values(CBoxCase{{"There are no serial ports installed on this computer.     ", "LTSM_Update",
                                EMessageIcon::Exclamation},
                               QMessageBox::Warning},
                      CBoxCase{{"Unable to open serial port COM7     ", "", EMessageIcon::Exclamation},
                               QMessageBox::Warning},
                      CBoxCase{{"The Orvendale ATZB Base firmware has been successfully updated.     ",
                                "Firmware Update Complete", EMessageIcon::Information},
                               QMessageBox::Information},
                      CBoxCase{{"<b>Not bold</b> & not a mnemonic\nsecond line", "Tom & Jerry", EMessageIcon::None},
                               QMessageBox::NoIcon}));

// With the hook set, MessageBox hands the message to it and shows no box.
TEST_F(QtDialogHostTest, TheHookSeesMessageBoxesInsteadOfTheUser)
{
    std::vector<CMessage> seen;
    // The hook gets the message exactly as sent, trailing blank included.
    host.onMessageBox = [&](const CMessage& message) {
        seen.push_back(message);
        EXPECT_EQ(QApplication::activeModalWidget(), Probe::Dialog(host)) << "no box shows";
    };
    RunWindow(host, [&] { host.MessageBox(CMessage{"Text ", "Caption", EMessageIcon::Information}); });
    EXPECT_EQ(seen, (std::vector<CMessage>{CMessage{"Text ", "Caption", EMessageIcon::Information}}));
}

// A style that puts an icon on each standard button, as some desktops' do;
// the application's style for the life of the object.
class CButtonIconStyle : public QProxyStyle {
public:
    // Wraps the fusion style and changes only the one hint below.
    CButtonIconStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("fusion"))) {}
    int styleHint(StyleHint hint, const QStyleOption* pOption, const QWidget* pWidget,
                  QStyleHintReturn* pReturn) const override
    {
        // With this hint, QDialogButtonBox puts standard icons on its buttons.
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 1;
        return QProxyStyle::styleHint(hint, pOption, pWidget, pReturn);
    }
};

class CApplicationStyle {
public:
    // Remembers the current style by name, to restore it later.
    explicit CApplicationStyle(QStyle* pStyle) : m_strPrevious(QApplication::style()->name())
    {
        QApplication::setStyle(pStyle);  // the application owns it
    }
    // Restored by name; QApplication creates a fresh style of that name.
    ~CApplicationStyle() { QApplication::setStyle(m_strPrevious); }
    CApplicationStyle(const CApplicationStyle&) = delete;
    CApplicationStyle& operator=(const CApplicationStyle&) = delete;

private:
    QString m_strPrevious;
};

// Under a style that puts icons on dialog buttons, the host's boxes must still show a bare Ok
// button.
TEST_F(QtDialogHostTest, MessageBoxButtonsCarryNoStyleIcons)
{
    CApplicationStyle style(new CButtonIconStyle);
    QDialogButtonBox probe(QDialogButtonBox::Ok);
    // A plain button box checks that this style really adds icons, or the test would prove
    // nothing.
    ASSERT_FALSE(probe.button(QDialogButtonBox::Ok)->icon().isNull()) << "the style puts icons on buttons";
    RunWindow(host, [&] {
        bool bSeen = false;
        QTimer::singleShot(0, Probe::Dialog(host), [&] {
            auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(pBox, nullptr);
            bSeen = true;
            ASSERT_EQ(pBox->buttons().size(), 1);
            // The button shows no icon although the style gives one.
            EXPECT_TRUE(pBox->buttons()[0]->icon().isNull());
            EXPECT_FALSE(pBox->iconPixmap().isNull()) << "the box keeps its own icon";
            pBox->buttons()[0]->click();
        });
        host.MessageBox(CMessage{"Text", "Caption", EMessageIcon::Exclamation});
        EXPECT_TRUE(bSeen);
    });
}

// ---- Port buttons ----

TEST_F(QtDialogHostTest, PortButtonsAreOneGroupThatCanBeCleared)
{
    // Reads a port button's checked state straight from its widget.
    auto checked = [&](int nId) { return static_cast<QAbstractButton*>(Probe::Control(host, nId))->isChecked(); };
    RunWindow(host, [&] {
        ASSERT_TRUE(Activate(Probe::Dialog(host)));
        // Checks one button of the range and clears the others.
        host.CheckRadioButton(IDC_COM1, IDC_COM22, IDC_COM1 + 2);
        EXPECT_EQ(host.GetCheckedRadioButton(IDC_COM1, IDC_COM22), IDC_COM1 + 2);
        EXPECT_EQ(Probe::Control(host, IDC_COM1 + 2)->focusPolicy(), Qt::StrongFocus)
            << "Tab reaches the group at the checked one";
        // The unchecked buttons take the focus only by click, so Tab stops once in the group.
        EXPECT_EQ(Probe::Control(host, IDC_COM1)->focusPolicy(), Qt::ClickFocus);
        // Zero checks none: the group must be able to have no button checked.
        host.CheckRadioButton(IDC_COM1, IDC_COM22, 0);
        EXPECT_EQ(host.GetCheckedRadioButton(IDC_COM1, IDC_COM22), 0);
        for (int nId = IDC_COM1; nId <= IDC_COM22; ++nId)
            EXPECT_FALSE(checked(nId)) << nId;

        // The user: a click checks one and clears the others; a second
        // click leaves it checked; the arrows move on, past hidden buttons.
        host.CheckRadioButton(IDC_COM1, IDC_COM22, IDC_COM1);
        QWidget* pSecond = Probe::Control(host, IDC_COM1 + 1);
        // A point 8 pixels in from the left, halfway down; clicked twice to show a second click
        // keeps it checked.
        QTest::mouseClick(pSecond, Qt::LeftButton, {}, QPoint(8, pSecond->height() / 2));
        QTest::mouseClick(pSecond, Qt::LeftButton, {}, QPoint(8, pSecond->height() / 2));
        EXPECT_EQ(host.GetCheckedRadioButton(IDC_COM1, IDC_COM22), IDC_COM1 + 1);
        EXPECT_FALSE(checked(IDC_COM1));
        // Hiding the third port button sets up the arrow test.
        host.Show(IDC_COM1 + 2, false);
        // Right from the second button skips the hidden third, checks the fourth and moves the
        // focus to it.
        QTest::keyClick(pSecond, Qt::Key_Right);
        EXPECT_EQ(host.GetCheckedRadioButton(IDC_COM1, IDC_COM22), IDC_COM1 + 3);
        EXPECT_EQ(QApplication::focusWidget(), Probe::Control(host, IDC_COM1 + 3));
        // Up from the fourth goes back past the hidden third to the second.
        QTest::keyClick(Probe::Control(host, IDC_COM1 + 3), Qt::Key_Up);
        EXPECT_EQ(host.GetCheckedRadioButton(IDC_COM1, IDC_COM22), IDC_COM1 + 1);
    });
    // Two clicks and two arrow presses make four commands.
    EXPECT_EQ(logic.Events("command"),
              (std::vector<std::string>{"command 2002", "command 2002", "command 2004", "command 2002"}))
        << "the buttons' clicks reach the logic, which ignores them";
}

// Port buttons must report the radio-button role, checked state, name and description to assistive
// technology.
TEST_F(QtDialogHostTest, PortButtonsReadAsRadioButtonsToAssistiveTechnology)
{
    RunWindow(host, [&] {
        host.SetText(IDC_COM1, "COM3");
        host.SetTooltip(IDC_COM1, "/dev/ttyS2");
        host.CheckRadioButton(IDC_COM1, IDC_COM22, IDC_COM1);
        // The checked first button and the unchecked second.
        for (int nId : {IDC_COM1, IDC_COM1 + 1}) {
            QAccessibleInterface* pAccessible = QAccessible::queryAccessibleInterface(Probe::Control(host, nId));
            ASSERT_NE(pAccessible, nullptr) << nId;
            EXPECT_EQ(pAccessible->role(), QAccessible::RadioButton) << nId;
            EXPECT_TRUE(pAccessible->state().checkable) << nId;
            EXPECT_EQ(pAccessible->state().checked, nId == IDC_COM1) << nId;
        }
        QAccessibleInterface* pCom3 = QAccessible::queryAccessibleInterface(Probe::Control(host, IDC_COM1));
        EXPECT_EQ(pCom3->text(QAccessible::Name), "COM3");
        EXPECT_EQ(pCom3->text(QAccessible::Description), "/dev/ttyS2") << "the device, as the tooltip tells it";

        // Its action chooses it as a click does: the others of the group clear.
        QAccessibleInterface* pSecond = QAccessible::queryAccessibleInterface(Probe::Control(host, IDC_COM1 + 1));
        ASSERT_NE(pSecond->actionInterface(), nullptr);
        ASSERT_TRUE(pSecond->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        // The toggle action checks the second button and clears the first, as a click would.
        pSecond->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        EXPECT_EQ(host.GetCheckedRadioButton(IDC_COM1, IDC_COM22), IDC_COM1 + 1);
        EXPECT_FALSE(pCom3->state().checked);
    });
}

// ---- Texts, colours, links, cursor, placement ----

// Where a text the logic gives shows.
enum class ESink { WindowTitle, Static, PushButton, RadioButton, Tooltip, SystemMenuItem, BoxText, BoxCaption };

// One place a text can show, named for the test's output.
struct CTextCase {
    const char* name;
    ESink sink;
};

void PrintTo(const CTextCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

// Gives a text to one sink and reads back what shows, to test the text conversion everywhere.
class QtFileTextTest : public QtDialogHostTest, public ::testing::WithParamInterface<CTextCase> {
protected:
    // Gives strText to the sink and returns what shows there.
    QString Shown(const std::string& strText)
    {
        // Each branch sets through the host's API and reads from the Qt widget that shows it.
        switch (GetParam().sink) {
        case ESink::WindowTitle:
            host.SetWindowTitle(strText);
            return Probe::Dialog(host)->windowTitle();
        case ESink::Static:
            host.SetText(IDC_FIRMWARE_FILE, strText);
            return static_cast<QLabel*>(Probe::Control(host, IDC_FIRMWARE_FILE))->text();
        case ESink::PushButton:
            host.SetText(IDC_CONTACT, strText);
            return static_cast<QAbstractButton*>(Probe::Control(host, IDC_CONTACT))->text();
        case ESink::RadioButton:
            host.SetText(IDC_COM1, strText);
            return static_cast<QAbstractButton*>(Probe::Control(host, IDC_COM1))->text();
        case ESink::Tooltip:
            host.SetTooltip(IDC_COM1, strText);
            return Probe::Control(host, IDC_COM1)->toolTip();
        case ESink::SystemMenuItem:
            host.AppendSystemMenuItem(IDM_ABOUTBOX, strText);
            // The item just appended is the menu's last action.
            return Probe::SystemMenu(host)->actions().back()->text();
        case ESink::BoxText:
        case ESink::BoxCaption:
            return ShownInABox(strText);
        }
        return {};
    }

    // Runs the window, shows a box with the text in the text or the caption, and reads what the
    // box shows.
    QString ShownInABox(const std::string& strText)
    {
        QString shown;
        RunWindow(host, [&] {
            // Queued before MessageBox, so it runs inside the box's loop, reads it and clicks its
            // button.
            QTimer::singleShot(0, Probe::Dialog(host), [&] {
                auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                ASSERT_NE(pBox, nullptr);
                shown = GetParam().sink == ESink::BoxText ? pBox->text() : pBox->windowTitle();
                pBox->buttons()[0]->click();
            });
            // The other field gets a fixed value, so only the tested one carries strText.
            host.MessageBox(GetParam().sink == ESink::BoxText ? CMessage{strText, "Caption", EMessageIcon::None}
                                                              : CMessage{"Text", strText, EMessageIcon::None});
        });
        return shown;
    }
};

// The literal is split because a hex escape takes every hex digit that follows; without the split,
// the escape before Base would swallow its B and a.
TEST_P(QtFileTextTest, TextOfAFileSavedOnWindowsShowsItsCharacters)
{
    // "café “Base” €" in Windows-1252, as a description file saved there has it.
    EXPECT_EQ(Shown("caf\xE9 \x93"
                    "Base\x94 \x80"),
              QString::fromUtf8("café “Base” €"));
}

TEST_P(QtFileTextTest, Utf8TextShowsAsItIs)
{
    // Split for the same reason: the escape would otherwise run on into Base.
    EXPECT_EQ(Shown("caf\xC3\xA9 \xE2\x80\x9C"
                    "Base\xE2\x80\x9D"),
              QString::fromUtf8("café “Base”"));
}

// All eight sinks, each run with both the Windows bytes and the UTF-8 text.
INSTANTIATE_TEST_SUITE_P(
    Sinks, QtFileTextTest,
    ::testing::Values(CTextCase{"WindowTitle", ESink::WindowTitle}, CTextCase{"Static", ESink::Static},
                      CTextCase{"PushButton", ESink::PushButton}, CTextCase{"RadioButton", ESink::RadioButton},
                      CTextCase{"Tooltip", ESink::Tooltip}, CTextCase{"SystemMenuItem", ESink::SystemMenuItem},
                      CTextCase{"BoxText", ESink::BoxText}, CTextCase{"BoxCaption", ESink::BoxCaption}),
    [](const ::testing::TestParamInfo<CTextCase>& param) { return std::string(param.param.name); });

// Link text goes through the same conversion as the other texts.
TEST(QtLinkTextTest, ALinksTextFromAWindowsFileShowsItsCharacters)
{
    TestApplication();
    CSpyLogic logic;
    CQtDialogHost about(AboutDialogTemplate(), logic);
    // The link needs no running window; the label is read straight after the call.
    about.SetLinkText(IDC_LINK_WEB, "caf\xE9.example");
    EXPECT_EQ(static_cast<QLabel*>(Probe::Control(about, IDC_LINK_WEB))->text(), QString::fromUtf8("café.example"));
}

// Each status line fits a long text to its width, keeps the whole as the tooltip, and returns the
// whole to the logic.
TEST_F(QtDialogHostTest, AStatusLineTooLongForItsFieldEndsInAnEllipsisAndShowsWholeAsItsTooltip)
{
    std::string strLong = "Firmware file  =  ";
    // Grows the text to at least 400 characters, far wider than any status field.
    while (strLong.size() < 400)
        strLong += "a_very_long_firmware_file_name_";
    RunWindow(host, [&] {
        for (int nId :
             {IDC_FIRMWARE_FILE, IDC_FIRMWARE_VERSION, IDC_BOOTLOADER_VERSION, IDC_PROGRESS, IDC_RESULT, IDC_STEP}) {
            auto* pLine = static_cast<QLabel*>(Probe::Control(host, nId));
            host.SetText(nId, strLong);
            // U+2026 is the single ellipsis character.
            EXPECT_TRUE(pLine->text().endsWith(QChar(0x2026))) << nId;
            // Everything before the ellipsis is a prefix of the full text.
            EXPECT_TRUE(QString::fromStdString(strLong).startsWith(pLine->text().chopped(1))) << nId;
            // The shortened text fits inside the label's contents rectangle.
            EXPECT_LE(pLine->fontMetrics().horizontalAdvance(pLine->text()), pLine->contentsRect().width()) << nId;
            EXPECT_EQ(pLine->toolTip().toStdString(), strLong) << nId;
            // GetText returns the text as set, not the shortened one.
            EXPECT_EQ(host.GetText(nId), strLong) << "the logic reads its own text back " << nId;

            host.SetText(nId, "Firmware version  =  2.31");
            EXPECT_EQ(pLine->text(), "Firmware version  =  2.31") << nId;
            // The tooltip is cleared once a text fits again.
            EXPECT_TRUE(pLine->toolTip().isEmpty()) << "a text that fits needs no tooltip " << nId;
        }

        // In bold the same text needs more room: it is fitted again.
        auto* pResult = static_cast<QLabel*>(Probe::Control(host, IDC_RESULT));
        // The longest run of x that still fits in the plain font.
        const QString fitsInPlainOnly = [&] {
            QString text;
            // Adds one x at a time while the next one would still fit.
            while (pResult->fontMetrics().horizontalAdvance(text + "x") <= pResult->contentsRect().width())
                text += "x";
            return text;
        }();
        host.SetText(IDC_RESULT, fitsInPlainOnly.toStdString());
        EXPECT_EQ(pResult->text(), fitsInPlainOnly);
        // Bold red for the result line; RGB packs the colour as in Windows.
        logic.looks[IDC_RESULT] = CControlLook{true, RGB(192, 0, 0)};
        // Repainting applies the logic's look, and the bold font then needs more room than plain.
        host.RepaintNow();
        ASSERT_TRUE(pResult->font().bold());
        EXPECT_TRUE(pResult->text().endsWith(QChar(0x2026)));
        EXPECT_LE(pResult->fontMetrics().horizontalAdvance(pResult->text()), pResult->contentsRect().width());
        // The whole plain text moves to the tooltip once it no longer fits.
        EXPECT_EQ(pResult->toolTip(), fitsInPlainOnly);
    });
}

// A requested window position, either absolute or an offset from the free area's bottom-right
// corner.
struct CPlacementCase {
    const char* name;
    QPoint asked;  // relative to the free area's far corner when bFromFarCorner
    bool bFromFarCorner;
};

void PrintTo(const CPlacementCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class QtPlacementTest : public QtDialogHostTest, public ::testing::WithParamInterface<CPlacementCase> {};

// Wherever the logic asks for the window, the whole frame must lie inside the free area.
TEST_P(QtPlacementTest, TheWholeFrameStaysInsideTheScreensFreeArea)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // With the far-corner flag, the negative offset puts the window near the bottom right so that
    // its frame overhangs.
    const QPoint asked = GetParam().bFromFarCorner ? available.bottomRight() + GetParam().asked : GetParam().asked;
    logic.onInit = [&](IDialogHost& h) { h.MoveWindow(asked.x(), asked.y()); };
    RunWindow(host, [&] {
        const QRect frame = Probe::Dialog(host)->frameGeometry();
        // Equal sizes would mean the frame has not been added yet and the check would prove
        // nothing.
        ASSERT_NE(frame.size(), Probe::Dialog(host)->size()) << "framed by now";
        EXPECT_TRUE(available.contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        // Only a position whose whole frame fits is required to be kept unchanged.
        if (available.contains(QRect(asked, frame.size()))) {
            EXPECT_EQ(frame.topLeft(), asked) << "a place inside is kept";
        }
    });
}

// Inside; above and left of the screen; past the far corner.
INSTANTIATE_TEST_SUITE_P(Places, QtPlacementTest,
                         ::testing::Values(CPlacementCase{"Inside", QPoint(40, 30), false},
                                           CPlacementCase{"AboveAndLeftOfTheScreen", QPoint(-53, -42), false},
                                           CPlacementCase{"PastTheFarCorner", QPoint(-200, -100), true}),
                         [](const ::testing::TestParamInfo<CPlacementCase>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(QtDialogHostTest, StaticsShowAmpersandsAsTheirStyleSays)
{
    CSpyLogic aboutLogic;
    CQtDialogHost about(AboutDialogTemplate(), aboutLogic);
    // Reads the label's shown text for a control of the about box.
    auto shown = [&](int nId) { return static_cast<QLabel*>(Probe::Control(about, nId))->text().toStdString(); };
    about.SetText(IDC_ABOUT_COPYRIGHT, "Tom && Jerry &Co");  // mnemonics processed
    about.SetText(IDC_ABOUT_VERSION, "Press & release &&");  // no prefix
    EXPECT_EQ(shown(IDC_ABOUT_COPYRIGHT), "Tom & Jerry Co");
    EXPECT_EQ(shown(IDC_ABOUT_VERSION), "Press & release &&");
    // The logic reads back its own text, ampersands unprocessed.
    EXPECT_EQ(about.GetText(IDC_ABOUT_COPYRIGHT), "Tom && Jerry &Co") << "the text as set";
    // An id with no control gives an empty string.
    EXPECT_EQ(about.GetText(12345), "");

    host.SetWindowTitle("Title & more");
    EXPECT_EQ(Probe::Dialog(host)->windowTitle(), "Title & more");
    host.SetText(IDC_BEGIN_UPDATE, "Cancel Update");
    EXPECT_EQ(static_cast<QAbstractButton*>(Probe::Control(host, IDC_BEGIN_UPDATE))->text(), "Cancel Update");
    host.SetTooltip(IDC_COM1, "/dev/ttyS0");
    EXPECT_EQ(Probe::Control(host, IDC_COM1)->toolTip(), "/dev/ttyS0");
    host.Enable(IDC_CONTACT, false);
    EXPECT_FALSE(Probe::Control(host, IDC_CONTACT)->isEnabled());
    host.Show(IDC_STEP, false);
    EXPECT_TRUE(Probe::Control(host, IDC_STEP)->isHidden());
}

// Font and colour follow the logic's looks, and are read again after each message the logic
// handles.
TEST_F(QtDialogHostTest, ColoursFollowTheLogicAfterEachOfItsCalls)
{
    QLabel* pResult = static_cast<QLabel*>(Probe::Control(host, IDC_RESULT));
    QLabel* pStep = static_cast<QLabel*>(Probe::Control(host, IDC_STEP));
    // The palette's normal text colour, captured before any look applies.
    const QColor defaultText = Probe::Dialog(host)->palette().color(QPalette::WindowText);
    logic.looks[IDC_RESULT] = CControlLook{true, RGB(192, 0, 0)};
    logic.looks[IDC_STEP] = CControlLook{true, RGB(1, 2, 3)};
    // Any message removes the result line's look; the step line keeps its own.
    logic.onMessage = [&](unsigned) { logic.looks.erase(IDC_RESULT); };
    RunWindow(host, [&] {
        EXPECT_TRUE(pResult->font().bold());
        // The emphasis font is the bold one, as EmphasisFontFor makes it.
        EXPECT_EQ(pResult->font(), Probe::EmphasisFont(host)) << "9 points where the dialog's font has 8";
        EXPECT_EQ(pResult->font().family(), Probe::DialogFont(host).family());
        EXPECT_EQ(pResult->palette().color(QPalette::WindowText), QColor(192, 0, 0));
        EXPECT_EQ(pStep->palette().color(QPalette::WindowText), QColor(1, 2, 3)) << "0x00BBGGRR";
        EXPECT_EQ(static_cast<QLabel*>(Probe::Control(host, IDC_PROGRESS))->font(), Probe::DialogFont(host));

        // After the message is handled, the result line returns to the plain font and colour while
        // the step line stays bold.
        host.PostMessage(1);  // the logic drops the emphasis while handling it
        ProcessUntil([&] { return !logic.Events("message").empty(); });
        EXPECT_EQ(pResult->font(), Probe::DialogFont(host));
        EXPECT_EQ(pResult->palette().color(QPalette::WindowText), defaultText);
        EXPECT_TRUE(pStep->font().bold());
    });
}

// A link looks like one and reports mouse events over its text, not beside it.
TEST(QtLinkTest, LinksReportTheMouseOnTheirTextAndLookLikeLinks)
{
    TestApplication();
    CSpyLogic logic;
    CQtDialogHost host(AboutDialogTemplate(), logic);
    logic.onInit = [&](IDialogHost& h) { h.SetLinkText(IDC_LINK_WEB, "x.example"); };
    RunWindow(host, [&] {
        ASSERT_TRUE(Activate(Probe::Dialog(host)));
        auto* pLink = static_cast<QLabel*>(Probe::Control(host, IDC_LINK_WEB));
        EXPECT_TRUE(pLink->font().underline());
        EXPECT_EQ(pLink->palette().color(QPalette::WindowText), pLink->palette().color(QPalette::Link));
        const int nTextWidth = pLink->fontMetrics().horizontalAdvance(pLink->text());
        // Leaves at least 10 pixels beside the text, so the point beside it is clearly off the
        // text.
        ASSERT_LT(nTextWidth + 10, pLink->width()) << "room beside the text for this test";
        const QPoint onText(nTextWidth / 2, pLink->height() / 2);
        const QPoint besideText(pLink->width() - 3, pLink->height() / 2);

        // Sent directly, so the cursor changes before the check below.
        QMouseEvent move(QEvent::MouseMove, onText, pLink->mapToGlobal(onText), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(pLink, &move);
        EXPECT_EQ(pLink->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(pLink, Qt::LeftButton, {}, onText);
        QTest::mouseClick(pLink, Qt::RightButton, {}, onText);
        QTest::mouseClick(pLink, Qt::LeftButton, {}, besideText);
        QMouseEvent moveAway(QEvent::MouseMove, besideText, pLink->mapToGlobal(besideText), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
        QApplication::sendEvent(pLink, &moveAway);
        // Leaving the text drops the pointing hand.
        EXPECT_NE(pLink->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(QApplication::focusWidget(), pLink) << "this logic leaves the focus where the click put it";
    });
    // Five link events: the move onto the text, then press and release of the left and the right
    // click on it; the move away and the click beside the text report nothing.
    EXPECT_EQ(logic.Events("link"),
              (std::vector<std::string>{"link 1081 512 x.example", "link 1081 513 x.example", "link 1081 514 x.example",
                                        "link 1081 516 x.example", "link 1081 517 x.example"}));
    // The first click gave the link focus, reported once.
    EXPECT_EQ(logic.Events("focus"), std::vector<std::string>{"focus 1081"});
    // Nothing reaches the other link, which had no text set.
    EXPECT_TRUE(logic.Events("link 1082").empty());
}

// Wait cursors nest: each true needs a false, and extra falses do nothing.
TEST_F(QtDialogHostTest, WaitCursorsAreBalancedAndNoneOutlivesTheWindow)
{
    {
        CSpyLogic other;
        CQtDialogHost window(AboutDialogTemplate(), other);
        // Two requests push the one application override cursor twice.
        window.SetWaitCursor(true);
        window.SetWaitCursor(true);
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        window.SetWaitCursor(false);
        EXPECT_NE(QApplication::overrideCursor(), nullptr) << "one still shows";
        window.SetWaitCursor(false);
        // Extra falses must not remove an override cursor that other code set.
        window.SetWaitCursor(false);  // one too many changes nothing
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // Left on when the window is destroyed at the end of this block.
        window.SetWaitCursor(true);
    }
    // Destroying the window removed the override cursor that was still on.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Window placement uses screen pixels; control placement uses the window's client-area pixels.
TEST_F(QtDialogHostTest, PlacementIsInPixelsOfTheScreenAndTheClientArea)
{
    const QSize screen = QGuiApplication::primaryScreen()->size();
    EXPECT_EQ(host.ScreenSize().cx, screen.width());
    EXPECT_EQ(host.ScreenSize().cy, screen.height());
    host.MoveWindow(12, 34);
    const CRect window = host.WindowRect();
    EXPECT_EQ(window.left, 12);
    EXPECT_EQ(window.top, 34);
    // The window rectangle includes the frame.
    EXPECT_EQ(window.Width(), Probe::Dialog(host)->frameGeometry().width());

    const CRect done = host.ControlRect(IDCANCEL);
    const QRect geometry = Probe::Control(host, IDCANCEL)->geometry();
    // CRect's right and bottom are one past the last pixel: x plus width, y plus height.
    EXPECT_EQ(done,
              (CRect{geometry.x(), geometry.y(), geometry.x() + geometry.width(), geometry.y() + geometry.height()}));
    // CRect{10, 20, 110, 45} becomes QRect(10, 20, 100, 25): width 110 - 10, height 45 - 20.
    host.MoveControl(IDCANCEL, CRect{10, 20, 110, 45});
    EXPECT_EQ(Probe::Control(host, IDCANCEL)->geometry(), QRect(10, 20, 100, 25));
    EXPECT_EQ(host.ControlRect(IDCANCEL), (CRect{10, 20, 110, 45}));
}

}  // namespace
