// Qt: the main window's logic and the about window in the Qt host: a whole
// update through the real window, its colours, closing, the about window's
// links, and pictures of the windows for a person to look at.
#include "image/PageImage.h"
#include "platform/Product.h"
#include "tests/qt/QtTestSupport.h"
#include "ui/AboutDlg.h"
#include "ui/ControlIds.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>

namespace {

// UntilThePromptShows compares the result line with this text exactly, so any change to the
// prompt's wording in the window's logic must be made here too.
const QString PROMPT = "Press & release the Orvendale Base Reset button to start update.";

class QtUpdateWindowTest : public CUpdateWindowTest {
protected:
    // Unchecked casts: the id must name a control of that widget kind, or the result is undefined.
    QLabel* Label(int nId) const { return static_cast<QLabel*>(Probe::Control(*host, nId)); }
    QAbstractButton* Button(int nId) const { return static_cast<QAbstractButton*>(Probe::Control(*host, nId)); }

    // The system menu's action for a command id such as SC_CLOSE or IDM_ABOUTBOX, as the probe
    // finds it.
    QAction* MenuItem(int nCommand) const { return Probe::SystemMenuItem(*host, nCommand); }

    void Click(int nId) const
    {
        QWidget* pButton = Probe::Control(*host, nId);
        // A real press and release at the button's centre, so a disabled button ignores it just as
        // it would a user's click.
        QTest::mouseClick(pButton, Qt::LeftButton, {}, pButton->rect().center());
    }

    void Key(int nKey) const
    {
        // Keys go where a real key press would go: the focused widget, or the window itself when
        // nothing has focus.
        QWidget* pTarget = QApplication::focusWidget() ? QApplication::focusWidget() : Probe::Dialog(*host);
        QTest::keyClick(pTarget, static_cast<Qt::Key>(nKey));
    }

    bool IsEmphasised(int nId, const QColor& colour) const
    {
        // All three must hold: bold, the host's own emphasis font, and the given text colour.
        return Label(nId)->font().bold() && Label(nId)->font() == Probe::EmphasisFont(*host)
            && Label(nId)->palette().color(QPalette::WindowText) == colour;
    }
    bool HasDefaultLook(int nId) const
    {
        // The default look is the window's font and the window's own text colour, so a line whose
        // red was taken away must fall back to the window's palette.
        return Label(nId)->font() == Probe::DialogFont(*host)
            && Label(nId)->palette().color(QPalette::WindowText)
            == Probe::Dialog(*host)->palette().color(QPalette::WindowText);
    }

    // The Base never answers: the window stays armed.
    void BaseNeverReset()
    {
        baseSettings.nResetAfterPolls = -1;
        // A fresh model with the changed settings replaces the test bed's one and is attached to
        // the same line.
        model = std::make_unique<CBaseModel>(baseSettings);
        AttachBaseModel(*line, *model);
    }

    // Lets timer ticks come, with the virtual clock running ahead, until the
    // reset prompt blinks on.
    void UntilThePromptShows()
    {
        // Each pass moves virtual time 0.4 s ahead and then waits for a real event, such as the
        // window's timer tick, which lets the logic see the time that has passed.
        while (Label(IDC_RESULT)->text() != PROMPT) {
            clock.AdvanceUs(400000);
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
};

TEST_F(QtUpdateWindowTest, AWholeUpdateThroughTheWindowColoursLocksAndClosesIt)
{
    // The remembered port: with COM3 and COM7 installed, it is the second port button, IDC_COM1 +
    // 1.
    store.values["Settings/ComPort"] = 7;
    std::vector<CMessage> boxes;
    // Runs when the logic shows its box, which happens before the transfer lets go of its locks
    // and wait cursor, so the checks below see that state.
    host->onMessageBox = [&](const CMessage& message) {
        boxes.push_back(message);
        // The final message, while the transfer's locks still hold.
        EXPECT_EQ(Label(IDC_RESULT)->text(), "Orvendale ATZB Base firmware successfully updated");
        EXPECT_TRUE(HasDefaultLook(IDC_RESULT)) << "the prompt's red ends when the transfer starts";
        EXPECT_TRUE(IsEmphasised(IDC_STEP, QColor(0, 128, 0)));
        EXPECT_EQ(Label(IDC_PROGRESS)->text(), "Sending firmware page  4  of  4");
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    };
    // The body runs inside the window's modal loop, so every check here sees the window live.
    const int nResult = RunWindow(*host, [&] {
        ASSERT_TRUE(Activate(Probe::Dialog(*host)));
        EXPECT_TRUE(Button(IDC_COM1 + 1)->isChecked()) << "the remembered COM7";
        EXPECT_TRUE(IsEmphasised(IDC_USE_WITH, QColor(192, 0, 0)));
        EXPECT_TRUE(HasDefaultLook(IDC_RESULT));
        // Arms the update: the window now waits for the Base to reset.
        Click(IDC_BEGIN_UPDATE);

        // Armed: the prompt's line red, everything but Cancel Update locked.
        EXPECT_EQ(Button(IDC_BEGIN_UPDATE)->text(), "Cancel Update");
        EXPECT_TRUE(IsEmphasised(IDC_RESULT, QColor(192, 0, 0)));
        EXPECT_TRUE(IsEmphasised(IDC_STEP, QColor(0, 128, 0)));
        EXPECT_TRUE(IsEmphasised(IDC_USE_WITH, QColor(192, 0, 0)));
        // IDC_COM1 stands for the port buttons; Begin Update, now Cancel Update, is the one
        // control left enabled.
        for (int nId : {IDCANCEL, IDC_REFRESH_PORTS, IDC_CONTACT, IDC_COM1})
            EXPECT_FALSE(Probe::Control(*host, nId)->isEnabled()) << nId;
        EXPECT_FALSE(MenuItem(SC_CLOSE)->isEnabled());
        EXPECT_FALSE(MenuItem(IDM_ABOUTBOX)->isEnabled());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "wait cursors balanced";
        // Three ways to close, by Esc, by the window's close and by Return; each is refused while
        // armed.
        Key(Qt::Key_Escape);
        Probe::Dialog(*host)->close();
        Key(Qt::Key_Return);
        EXPECT_TRUE(Probe::Dialog(*host)->isVisible()) << "nothing closes the window while an update is armed";
        EXPECT_TRUE(line->bOpen);

        // The transfer runs on the window's timer; its end shows as the message box.
        ProcessUntil([&] { return !boxes.empty(); });

        EXPECT_EQ(Button(IDC_BEGIN_UPDATE)->text(), "Begin Update");
        for (int nId : {IDCANCEL, IDC_REFRESH_PORTS, IDC_CONTACT, IDC_BEGIN_UPDATE, IDC_COM1})
            EXPECT_TRUE(Probe::Control(*host, nId)->isEnabled()) << nId;
        EXPECT_TRUE(MenuItem(SC_CLOSE)->isEnabled());
        EXPECT_TRUE(HasDefaultLook(IDC_RESULT));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // Idle again, Esc now ends the window.
        Key(Qt::Key_Escape);
    });
    EXPECT_EQ(nResult, IDCANCEL) << "Esc ends the idle window through Done";
    EXPECT_EQ(boxes,
              (std::vector<CMessage>{{"The Orvendale ATZB Base firmware has been successfully updated.     ",
                                      "Firmware Update Complete", EMessageIcon::Information}}));
    EXPECT_TRUE(model->UpdateCompleted());
    EXPECT_FALSE(line->bOpen);
    // No timer remains under the update timer's id once the window is gone.
    EXPECT_EQ(Probe::Timer(*host, UPDATE_TIMER_ID), nullptr) << "the timer ends with the window";
}

TEST_F(QtUpdateWindowTest, RightClicksAndTheMenuKeyDuringTheTransferOpenNoMenu)
{
    int nMenus = 0;
    int nRequests = 0;
    // Counts each time the system menu is about to open; the dialog as context ends the connection
    // with the window.
    QObject::connect(Probe::SystemMenu(*host), &QMenu::aboutToShow, Probe::Dialog(*host), [&] { ++nMenus; });
    // The user asks for the menu while the pages go, by turns with the
    // mouse and with the Menu key; a menu that opens anyway is closed.
    QTimer user;
    // A 0 ms timer fires whenever the loop is idle. Each tick first closes any open popup, and
    // only while pages are being sent asks for a menu.
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (QWidget* pPopup = QApplication::activePopupWidget()) {
            pPopup->close();
            return;
        }
        if (!Label(IDC_PROGRESS)->text().startsWith("Sending firmware page"))
            return;
        // Four pixels up and left of the instructions: a point on the window's background, not on
        // a control.
        const QPoint background = Probe::Control(*host, IDC_INSTRUCTIONS)->geometry().topLeft() - QPoint(4, 4);
        // Alternates by count: request 0 comes from the mouse, request 1 from the keyboard, and so
        // on.
        const auto reason = nRequests++ % 2 == 0 ? QContextMenuEvent::Mouse : QContextMenuEvent::Keyboard;
        QCoreApplication::postEvent(
            Probe::Dialog(*host),
            new QContextMenuEvent(reason, background, Probe::Dialog(*host)->mapToGlobal(background)));
    });
    user.start(0);
    std::vector<CMessage> boxes;
    host->onMessageBox = [&](const CMessage& message) { boxes.push_back(message); };
    RunWindow(*host, [&] {
        Click(IDC_BEGIN_UPDATE);
        ProcessUntil([&] { return !boxes.empty(); });
        // Stopped inside the loop, before the window closes, so no later request reaches it.
        user.stop();
    });
    EXPECT_GT(nRequests, 0) << "asked during the transfer";
    EXPECT_EQ(nMenus, 0) << "no menu, so no nested loop, while the pages go";
    EXPECT_TRUE(model->UpdateCompleted());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].strCaption, "Firmware Update Complete");
}

TEST_F(QtUpdateWindowTest, CancelUpdateReturnsTheResultLineToTheDefaultLook)
{
    // Without a reset the window stays armed, and the test can cancel it.
    BaseNeverReset();
    RunWindow(*host, [&] {
        Click(IDC_BEGIN_UPDATE);
        UntilThePromptShows();
        EXPECT_TRUE(IsEmphasised(IDC_RESULT, QColor(192, 0, 0)));
        // The second click on the same button is Cancel Update.
        Click(IDC_BEGIN_UPDATE);
        EXPECT_EQ(Label(IDC_RESULT)->text(), "");
        EXPECT_TRUE(HasDefaultLook(IDC_RESULT));
        EXPECT_TRUE(Probe::Control(*host, IDCANCEL)->isEnabled());
        // Closes through the system menu, which cancelling has enabled again.
        MenuItem(SC_CLOSE)->trigger();
    });
    EXPECT_FALSE(line->bOpen);
    // Cancelling leaves no page image behind in the temporary directory.
    EXPECT_FALSE(temp.Exists(PAGE_IMAGE_NAME));
}

TEST_F(QtUpdateWindowTest, TheAboutWindowOpensFromTheButtonAndTheMenuAndItsLinksOpenTheirTargets)
{
    int nAbout = 0;
    // Called with each nested about window once it is open; it runs inside that window's own loop.
    Probe::OnNestedOpened(*host, [&](CQtDialogHost& about) {
        ++nAbout;
        ASSERT_TRUE(Activate(Probe::Dialog(about)));
        EXPECT_EQ(Probe::Dialog(about)->windowTitle(), "About Orvendale ATZB Base Update");
        EXPECT_EQ(QApplication::focusWidget(), Probe::Control(about, IDOK));
        // Only the first about window tries its links; the second is just opened and closed.
        if (nAbout == 1) {
            QWidget* pSupport = Probe::Control(about, IDC_LINK_SUPPORT);
            // Ten pixels in and halfway down: on the link's text.
            const QPoint onText(10, pSupport->height() / 2);
            QMouseEvent move(QEvent::MouseMove, onText, pSupport->mapToGlobal(onText), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QApplication::sendEvent(pSupport, &move);
            EXPECT_TRUE(shell.opened.empty()) << "a move opens nothing";
            // The press alone opens the target, before any release.
            QTest::mousePress(pSupport, Qt::LeftButton, {}, onText);
            EXPECT_EQ(shell.opened.size(), 1u);
            EXPECT_EQ(QApplication::focusWidget(), Probe::Control(about, IDOK)) << "the focus never stays in a link";
            // The release opens nothing more; the web link's full click then adds the second
            // target.
            QTest::mouseRelease(pSupport, Qt::LeftButton, {}, onText);
            QWidget* pWeb = Probe::Control(about, IDC_LINK_WEB);
            QTest::mouseClick(pWeb, Qt::LeftButton, {}, QPoint(10, pWeb->height() / 2));
            EXPECT_EQ(QApplication::focusWidget(), Probe::Control(about, IDOK));
        }
        QTest::mouseClick(Probe::Control(about, IDOK), Qt::LeftButton, {},
                          Probe::Control(about, IDOK)->rect().center());
        // OK ends the nested window before control returns to the main window's body.
        EXPECT_FALSE(Probe::Dialog(about)->isVisible());
    });
    RunWindow(*host, [&] {
        // Opens the about window once from the button and once from the system menu.
        Click(IDC_CONTACT);
        MenuItem(IDM_ABOUTBOX)->trigger();
        EXPECT_TRUE(Probe::Dialog(*host)->isVisible());
    });
    EXPECT_EQ(nAbout, 2);
    // In order of opening: the support mail first, then the web address.
    EXPECT_EQ(shell.opened,
              (std::vector<std::string>{std::string("mailto:") + SUPPORT_EMAIL + MAIL_SUBJECT,
                                        std::string("http://") + WEB_ADDRESS}));
}

// ---- Pictures ----

int CountPixels(const QImage& image, const QRect& area, const std::function<bool(const QColor&)>& bMatches)
{
    int n = 0;
    // Both ends are counted: QRect's bottom and right are the last pixels inside it.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += bMatches(image.pixelColor(x, y)) ? 1 : 0;
    return n;
}

bool IsRed(const QColor& c)
{
    // Loose thresholds, so anti-aliased edges of red text still count.
    return c.red() > 150 && c.green() < 80 && c.blue() < 80;
}

bool IsBlue(const QColor& c)
{
    // Loose thresholds, so anti-aliased edges of blue link text still count.
    return c.blue() > 150 && c.red() < 80 && c.green() < 80;
}

// Saves a picture of the window in the build tree and reads it back.
QImage Picture(QWidget* pWindow, const char* pszName)
{
    // The directory is fixed when the program is built; mkpath succeeds if it already exists.
    const QString dir = QStringLiteral(LTSM_SCREENSHOT_DIR);
    EXPECT_TRUE(QDir().mkpath(dir));
    const QString path = dir + "/" + pszName + ".png";
    EXPECT_TRUE(pWindow->grab().save(path)) << path.toStdString();
    const QImage image(path);
    // The saved file must be the window's size scaled by its device pixel ratio, 1 on this
    // offscreen screen.
    EXPECT_EQ(image.size(), pWindow->size() * pWindow->devicePixelRatio());
    // One fixed pixel format, so every picture's pixels are read the same way.
    return image.convertToFormat(QImage::Format_RGB32);
}

TEST_F(QtUpdateWindowTest, PicturesOfTheMainWindowIdleAndArmedAndOfTheAboutWindow)
{
    // The Base never resets, so the armed window holds still for its picture.
    BaseNeverReset();
    Probe::OnNestedOpened(*host, [&](CQtDialogHost& about) {
        const QImage image = Picture(Probe::Dialog(about), "about-window");
        // Each link must have some blue pixels; the product text beside them must have none.
        for (int nId : {IDC_LINK_WEB, IDC_LINK_SALES, IDC_LINK_SUPPORT})
            EXPECT_GT(CountPixels(image, Probe::Control(about, nId)->geometry(), IsBlue), 0)
                << "links are blue " << nId;
        // The product text's area must have no blue pixel.
        EXPECT_EQ(CountPixels(image, Probe::Control(about, IDC_ABOUT_PRODUCT)->geometry(), IsBlue), 0);
        about.EndDialog(IDOK);
    });
    RunWindow(*host, [&] {
        const QImage idle = Picture(Probe::Dialog(*host), "main-window-idle");
        EXPECT_GT(CountPixels(idle, Probe::Control(*host, IDC_USE_WITH)->geometry(), IsRed), 0)
            << "the headline is red";
        EXPECT_EQ(CountPixels(idle, Probe::Control(*host, IDC_INSTRUCTIONS)->geometry(), IsRed), 0);

        // Opens the about window, whose handler takes its picture and ends it.
        Click(IDC_CONTACT);

        Click(IDC_BEGIN_UPDATE);
        UntilThePromptShows();
        const QImage armed = Picture(Probe::Dialog(*host), "main-window-armed");
        EXPECT_GT(CountPixels(armed, Probe::Control(*host, IDC_USE_WITH)->geometry(), IsRed), 0);
        // The blinking prompt in red, seen once UntilThePromptShows has returned.
        EXPECT_GT(CountPixels(armed, Probe::Control(*host, IDC_RESULT)->geometry(), IsRed), 0) << "the prompt is red";
        EXPECT_EQ(CountPixels(armed, Probe::Control(*host, IDC_FIRMWARE_VERSION)->geometry(), IsRed), 0);
        // Cancels the armed update so that RunWindow can end the window.
        Click(IDC_BEGIN_UPDATE);
    });
}

}  // namespace
