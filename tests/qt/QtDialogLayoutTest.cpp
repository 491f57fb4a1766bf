// Qt: the windows' layout: base units of the dialog font, every control at
// its template rectangle, the main window after its start-up.
#include "tests/qt/QtTestSupport.h"
#include "ui/AboutDlg.h"
#include "ui/ControlIds.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>

#include <cmath>

namespace {

QRect TemplateRect(const CControlTemplate& c)
{
    return QRect(c.x, c.y, c.cx, c.cy);
}

// Dialog units to pixels, rounded to nearest as the dialog manager does.
QRect ExpectedPixels(const QRect& du, int nBaseX, int nBaseY)
{
    // Horizontal dialog units are quarters of the base width and vertical ones are eighths of the
    // base height. Each value is the int product n * nBase divided by a double, then rounded to
    // nearest. Example: x = 7 with base width 6 gives 42 / 4 = 10.5, which lround takes to 11; a
    // height of 14 with base height 13 gives 182 / 8 = 22.75, so 23.
    auto scale = [](int n, int nBase, double nDivisor) { return static_cast<int>(std::lround(n * nBase / nDivisor)); };
    return QRect(scale(du.x(), nBaseX, 4), scale(du.y(), nBaseY, 8), scale(du.width(), nBaseX, 4),
                 scale(du.height(), nBaseY, 8));
}

// Runs each test once per dialog template id listed at instantiation. The constructor calls
// TestApplication before any host builds widgets, so a Qt application exists by then.
class QtDialogLayoutTest : public ::testing::TestWithParam<int> {
protected:
    QtDialogLayoutTest() { TestApplication(); }

    // The lookup is dereferenced without a check, so every test parameter must be an id that
    // FindDialogTemplate knows.
    const CDialogTemplate& Template() const { return *FindDialogTemplate(GetParam()); }
    // The logic object that every host built in these tests is given.
    CSpyLogic logic;
};

// Pins the base units to the values the templates were laid out for, then derives them again from
// the dialog font and checks that both agree.
TEST_P(QtDialogLayoutTest, BaseUnitsAreThoseTheTemplatesWereDrawnForInTheDesktopSans)
{
    // The test screen: 1280 x 1024 at 96 dpi, where the whole window fits
    // at the size the templates were drawn for.
    ASSERT_EQ(QGuiApplication::primaryScreen()->logicalDotsPerInchY(), 96);
    CQtDialogHost host(Template(), logic);
    EXPECT_EQ(Probe::DialogFont(host).family(), QApplication::font().family());
    EXPECT_EQ(Probe::BaseUnits(host).cx, 6) << "the desktop's sans, narrowed to its semi-condensed width";
    EXPECT_EQ(Probe::BaseUnits(host).cy, 13);
    EXPECT_EQ(Probe::Dialog(host)->font(), Probe::DialogFont(host));

    // The base width is the rounded average advance of the 52 Latin letters, and the base height
    // is the font's line height. For example, a 312-pixel alphabet gives 312 / 52 = 6.
    const QFontMetrics metrics(Probe::DialogFont(host));
    const int nAlphabet =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    const int nBaseX = static_cast<int>(std::lround(nAlphabet / 52.0));
    EXPECT_EQ(Probe::BaseUnits(host).cx, nBaseX);
    EXPECT_EQ(Probe::BaseUnits(host).cy, metrics.height());

    // Scaling the whole template size with the same rounding gives the client size the dialog must
    // have. Equal minimum and maximum sizes show that the size is fixed.
    const QRect client = ExpectedPixels(QRect(0, 0, Template().cx, Template().cy), nBaseX, metrics.height());
    EXPECT_EQ(Probe::Dialog(host)->size(), client.size());
    EXPECT_EQ(Probe::Dialog(host)->minimumSize(), Probe::Dialog(host)->maximumSize())
        << "a modal frame does not resize";
}

// Walks the template controls by index and checks that each widget sits at its scaled rectangle
// and is a direct child of the dialog.
TEST_P(QtDialogLayoutTest, EveryControlSitsAtItsDialogUnitRectangle)
{
    CQtDialogHost host(Template(), logic);
    const int nBaseX = Probe::BaseUnits(host).cx;
    const int nBaseY = Probe::BaseUnits(host).cy;
    // Stops the test before the loop if the base units are at or below these bounds, since every
    // expected rectangle below is derived from them.
    ASSERT_GT(nBaseX, 3);
    ASSERT_GT(nBaseY, 8);
    for (size_t i = 0; i < Template().controls.size(); ++i) {
        const CControlTemplate& c = Template().controls[i];
        QWidget* pWidget = Probe::TemplateControl(host, i);
        ASSERT_NE(pWidget, nullptr) << i;
        EXPECT_EQ(pWidget->parentWidget(), Probe::Dialog(host)) << "group boxes are no parents: " << c.strText;
        const QRect expected = ExpectedPixels(TemplateRect(c), nBaseX, nBaseY);
        // Radio buttons and link fields keep their template origin and height, but they may be
        // wider than the template, so only a lower bound applies to their width.
        if (c.kind == EControlKind::RadioButton || c.kind == EControlKind::LinkField) {
            // These grow to the right where their text needs it.
            EXPECT_EQ(pWidget->geometry().topLeft(), expected.topLeft()) << "control " << c.nId;
            EXPECT_EQ(pWidget->height(), expected.height()) << "control " << c.nId;
            EXPECT_GE(pWidget->width(), expected.width()) << "control " << c.nId;
        } else {
            EXPECT_EQ(pWidget->geometry(), expected) << "control " << c.nId << " '" << c.strText << "'";
        }
        // Controls with a negative id are not looked up by id. Every other control must resolve to
        // the same widget by id as by template index.
        if (c.nId >= 0) {
            EXPECT_EQ(Probe::Control(host, c.nId), pWidget);
        }
    }
    // One index past the last control yields null, which marks the end of the list.
    // ExpectNothingClipped relies on this to end its loop.
    EXPECT_EQ(Probe::TemplateControl(host, Template().controls.size()), nullptr);
}

// Compares every ordered pair of controls. A group box must contain in pixels exactly the
// non-frame controls that its template rectangle contains. Two non-frame controls must overlap in
// pixels exactly when their template rectangles overlap. Pairs whose second member is a group box
// are not compared.
TEST_P(QtDialogLayoutTest, OverlapsAndFramesAreThoseOfTheTemplate)
{
    CQtDialogHost host(Template(), logic);
    const QRect client(QPoint(0, 0), Probe::Dialog(host)->size());
    const auto& controls = Template().controls;
    int nFramed = 0;
    for (size_t i = 0; i < controls.size(); ++i) {
        const QRect pixels = Probe::TemplateControl(host, i)->geometry();
        // Every control must lie wholly inside the client area, whose origin is the dialog's own
        // top-left.
        EXPECT_TRUE(client.contains(pixels)) << controls[i].nId << " inside the window";
        for (size_t j = 0; j < controls.size(); ++j) {
            if (i == j)
                continue;
            const QRect other = Probe::TemplateControl(host, j)->geometry();
            const bool bFrame = controls[i].kind == EControlKind::GroupBox;
            if (bFrame && controls[j].kind != EControlKind::GroupBox) {
                const bool bFramedInTemplate = TemplateRect(controls[i]).contains(TemplateRect(controls[j]));
                EXPECT_EQ(pixels.contains(other), bFramedInTemplate)
                    << "frame '" << controls[i].strText << "' and control " << controls[j].nId;
                // Counts the framed pairs, so a template whose group boxes enclose nothing fails
                // the final check.
                nFramed += bFramedInTemplate ? 1 : 0;
            } else if (!bFrame && controls[j].kind != EControlKind::GroupBox) {
                EXPECT_EQ(pixels.intersects(other), TemplateRect(controls[i]).intersects(TemplateRect(controls[j])))
                    << "controls " << controls[i].nId << " '" << controls[i].strText << "' and " << controls[j].nId
                    << " '" << controls[j].strText << "'";
            }
        }
    }
    EXPECT_GT(nFramed, 0) << "every window here frames some of its controls";
}

// Checks static labels, push buttons, and the window's title, minimise button and icon against the
// template and its style bits.
TEST_P(QtDialogLayoutTest, TemplateTextsShowAsTheStylesSay)
{
    CQtDialogHost host(Template(), logic);
    for (size_t i = 0; i < Template().controls.size(); ++i) {
        const CControlTemplate& c = Template().controls[i];
        if (c.kind != EControlKind::Static)
            continue;
        auto* pLabel = qobject_cast<QLabel*>(Probe::TemplateControl(host, i));
        ASSERT_NE(pLabel, nullptr) << c.strText;
        // Plain text format means a label's text is shown literally and never read as rich text.
        EXPECT_EQ(pLabel->textFormat(), Qt::PlainText);
        EXPECT_EQ(pLabel->text().toStdString(), c.strText) << "no '&' in these texts";
        // STYLE_CENTER selects horizontal centring, otherwise left alignment; STYLE_VCENTER
        // selects vertical centring, otherwise top alignment. For example, a label with only
        // STYLE_CENTER expects AlignHCenter | AlignTop.
        const Qt::Alignment horizontal = (c.nStyle & STYLE_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft;
        const Qt::Alignment vertical = (c.nStyle & STYLE_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop;
        EXPECT_EQ(pLabel->alignment(), horizontal | vertical) << c.strText;
        if (c.nStyle & STYLE_MULTILINE) {
            EXPECT_TRUE(pLabel->wordWrap()) << c.strText;
        }
    }
    for (const CControlTemplate& c : Template().controls)
        if (c.kind == EControlKind::PushButton) {
            auto* pButton = qobject_cast<QPushButton*>(Probe::Control(host, c.nId));
            ASSERT_NE(pButton, nullptr);
            // Only buttons with STYLE_DEFAULT are the default button.
            EXPECT_EQ(pButton->isDefault(), (c.nStyle & STYLE_DEFAULT) != 0) << c.strText;
            EXPECT_FALSE(pButton->autoDefault()) << "Enter never goes to the focused button: " << c.strText;
        }
    EXPECT_EQ(Probe::Dialog(host)->windowTitle().toStdString(), Template().strCaption);
    EXPECT_EQ((Probe::Dialog(host)->windowFlags() & Qt::WindowMinimizeButtonHint) != 0, Template().bMinimizeBox);
    EXPECT_FALSE(Probe::Dialog(host)->windowIcon().isNull()) << "the application's icon, also when minimised";
}

// The name generator returns "About" for the about box and "Update" for any other id, giving the
// instantiated tests readable names.
INSTANTIATE_TEST_SUITE_P(Templates, QtDialogLayoutTest, ::testing::Values(IDD_LTSM_UPDATE_DIALOG, IDD_ABOUTBOX),
                         [](const ::testing::TestParamInfo<int>& param) {
                             return param.param == IDD_ABOUTBOX ? "About" : "Update";
                         });

// ---- The main window after its start-up ----

using QtUpdateWindowLayoutTest = CUpdateWindowTest;

// Takes geometries before the window runs, then checks start-up visibility and the new
// instructions area inside RunWindow's callback.
TEST_F(QtUpdateWindowLayoutTest, StartUpHidesTheLogoAreaAndGivesItsRoomToTheInstructions)
{
    const QRect instructionsBefore = Probe::Control(*host, IDC_INSTRUCTIONS)->geometry();
    const QRect logoInfo = Probe::Control(*host, IDC_LOGO_INFO)->geometry();
    RunWindow(*host, [&] {
        for (int nId : {IDC_LOGO, IDC_LOGO_INFO, IDC_DETAILED_INSTRUCTIONS})
            EXPECT_FALSE(Probe::Control(*host, nId)->isVisible()) << nId;
        // Of the port buttons, only IDC_COM1 and the one after it are expected visible; the
        // buttons from IDC_COM1 + 2 through IDC_COM22 must be hidden.
        for (int nId : {IDCANCEL, IDC_USE_WITH, IDC_INSTRUCTIONS, IDC_FIRMWARE_FILE, IDC_FIRMWARE_VERSION,
                        IDC_BOOTLOADER_VERSION, IDC_PROGRESS, IDC_RESULT, IDC_REFRESH_PORTS, IDC_BEGIN_UPDATE,
                        IDC_CONTACT, IDC_STEP, IDC_COM1, IDC_COM1 + 1})
            EXPECT_TRUE(Probe::Control(*host, nId)->isVisible()) << nId;
        for (int nId = IDC_COM1 + 2; nId <= IDC_COM22; ++nId)
            EXPECT_FALSE(Probe::Control(*host, nId)->isVisible()) << "no port behind button " << nId;

        const QRect instructions = Probe::Control(*host, IDC_INSTRUCTIONS)->geometry();
        // The label's top moves up to where the logo info began, while its other three edges stay
        // where they were, so it grows upward only.
        EXPECT_EQ(instructions.top(), logoInfo.top()) << "directly under the port frame, where the logo was";
        EXPECT_EQ(instructions.left(), instructionsBefore.left());
        EXPECT_EQ(instructions.right(), instructionsBefore.right());
        EXPECT_EQ(instructions.bottom(), instructionsBefore.bottom());
        auto* pInstructions = static_cast<QLabel*>(Probe::Control(*host, IDC_INSTRUCTIONS));
        EXPECT_TRUE(pInstructions->wordWrap());
        // heightForWidth at the label's current width must not exceed its height, so the wrapped
        // text fits.
        EXPECT_LE(pInstructions->heightForWidth(instructions.width()), instructions.height()) << "all lines show";
        EXPECT_EQ(pInstructions->text().toStdString(), host->GetText(IDC_INSTRUCTIONS));
    });
}

TEST_F(QtUpdateWindowLayoutTest, StartUpShowsTheLogicsTextsPortsAndFocus)
{
    RunWindow(*host, [&] {
        EXPECT_EQ(Probe::Dialog(*host)->windowTitle(), "Orvendale ATZB Base Firmware Update");
        for (int nId : {IDC_USE_WITH, IDC_FIRMWARE_FILE, IDC_FIRMWARE_VERSION, IDC_RESULT, IDC_STEP})
            EXPECT_EQ(static_cast<QLabel*>(Probe::Control(*host, nId))->text().toStdString(), host->GetText(nId))
                << nId;
        EXPECT_EQ(static_cast<QLabel*>(Probe::Control(*host, IDC_FIRMWARE_VERSION))->text(),
                  "Firmware version  =  2.31");
        // The first port button carries COM3 and is checked; the second carries COM7 and has the
        // device path as its tool tip.
        auto* pCom3 = static_cast<QRadioButton*>(Probe::Control(*host, IDC_COM1));
        auto* pCom7 = static_cast<QRadioButton*>(Probe::Control(*host, IDC_COM1 + 1));
        EXPECT_EQ(pCom3->text(), "COM3");
        EXPECT_EQ(pCom7->text(), "COM7");
        EXPECT_EQ(pCom7->toolTip(), "/dev/ttyUSB0");
        EXPECT_TRUE(pCom3->isChecked());
        EXPECT_FALSE(pCom7->isChecked());
        EXPECT_TRUE(Probe::Control(*host, IDC_BEGIN_UPDATE)->isEnabled());
        EXPECT_EQ(QApplication::focusWidget(), Probe::Control(*host, IDCANCEL)) << "the first tab stop, Done";

        const CSize screen = host->ScreenSize();
        EXPECT_EQ(screen.cx, QGuiApplication::primaryScreen()->size().width());
        // The logic places the window before it first shows, when its frame
        // is still unknown: by its client size then.
        const QSize placed = Probe::Dialog(*host)->size();
        // Expected placement: centred horizontally, and a quarter of the spare height down from
        // the top, both from the client size with integer division. For example, a 1280 x 1024
        // screen and a 500 x 400 client give (390, 156).
        EXPECT_EQ(Probe::Dialog(*host)->frameGeometry().topLeft(),
                  QPoint((screen.cx - placed.width()) / 2, (screen.cy - placed.height()) / 4));

        // The system menu holds exactly close, a separator and the about entry. The command
        // entries are identified by the id stored in each action's data.
        const QList<QAction*> menu = Probe::SystemMenu(*host)->actions();
        ASSERT_EQ(menu.size(), 3);
        EXPECT_EQ(menu[0]->data().toInt(), SC_CLOSE);
        EXPECT_TRUE(menu[1]->isSeparator());
        EXPECT_EQ(menu[2]->data().toInt(), IDM_ABOUTBOX);
        EXPECT_EQ(menu[2]->iconText(), "About Orvendale ATZB Base Update & Contact Information")
            << "'&&' shows as one '&' (Qt's stripped text also drops the ellipsis)";
    });
}

// Whether the text of each visible control shows whole.
void ExpectNothingClipped(CQtDialogHost& host)
{
    // The loop ends at the first null widget, one past the last template control. Controls that
    // are not visible are skipped.
    for (size_t i = 0; QWidget* pWidget = Probe::TemplateControl(host, i); ++i) {
        if (!pWidget->isVisible())
            continue;
        const QFontMetrics metrics = pWidget->fontMetrics();
        // Measures only the contents rectangle that the style gives beside the radio indicator,
        // because the widget's full width includes the indicator. right + 1 - left is QRect's
        // inclusive width.
        if (auto* pRadio = qobject_cast<QRadioButton*>(pWidget)) {
            QStyleOptionButton option;
            option.initFrom(pRadio);
            option.text = pRadio->text();
            const QRect contents = pRadio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, pRadio);
            EXPECT_GE(contents.right() + 1 - contents.left(), metrics.horizontalAdvance(pRadio->text()))
                << pRadio->text().toStdString();
        } else if (auto* pButton = qobject_cast<QPushButton*>(pWidget)) {
            // A push button passes when its size hint fits within its actual width.
            EXPECT_LE(pButton->sizeHint().width(), pButton->width()) << pButton->text().toStdString();
        } else if (auto* pLabel = qobject_cast<QLabel*>(pWidget); pLabel && !pLabel->text().isEmpty()) {
            // A wrapping label must fit its height at its width. Any other label's single-line
            // text size must fit its width.
            if (pLabel->wordWrap()) {
                EXPECT_LE(pLabel->heightForWidth(pLabel->width()), pLabel->height()) << pLabel->text().toStdString();
            } else {
                EXPECT_LE(metrics.size(0, pLabel->text()).width(), pLabel->width()) << pLabel->text().toStdString();
            }
            // Needs one line height per line of text, counting explicit newlines. For example,
            // text with two '\n' needs three times the line height.
            EXPECT_LE(metrics.height() * (pLabel->text().count(u'\n') + 1), pLabel->height())
                << pLabel->text().toStdString();
        }
    }
}

// Fills the port list with 22 ports, COM79 through COM100, so the last button carries a
// three-digit name. Each port's device suffix is n - 65, which runs from ttyACM14 to ttyACM35.
TEST_F(QtUpdateWindowLayoutTest, NothingIsClippedWithTheWidestPortNames)
{
    std::vector<CInstalledPort> widest;
    for (int n = 79; n <= 100; ++n)
        widest.push_back({"COM" + std::to_string(n), "/dev/ttyACM" + std::to_string(n - 65)});
    ports = CFixedPorts(widest);
    RunWindow(*host, [&] {
        EXPECT_EQ(static_cast<QAbstractButton*>(Probe::Control(*host, IDC_COM22))->text(), "COM100");
        ExpectNothingClipped(*host);
        // Each port button must keep clear of the next one, except IDC_COM1 + 10, whose pair with
        // its successor is not checked.
        for (int nId = IDC_COM1; nId < IDC_COM22; ++nId)
            if (nId != IDC_COM1 + 10) {
                EXPECT_FALSE(
                    Probe::Control(*host, nId)->geometry().intersects(Probe::Control(*host, nId + 1)->geometry()))
                    << "a port button that grew keeps clear of its neighbour " << nId;
            }
    });
}

// Builds the about dialog from its template with a recording shell, then checks for clipping and
// checks that each link starts at its field's top-left with its field's height.
TEST(QtAboutWindowLayoutTest, NothingIsClippedAndTheLinksShowWhole)
{
    TestApplication();
    CRecordingShell shell;
    CAboutDlg about(shell);
    CQtDialogHost host(AboutDialogTemplate(), about);
    RunWindow(host, [&] {
        ExpectNothingClipped(host);
        for (int nId : {IDC_LINK_WEB, IDC_LINK_SALES, IDC_LINK_SUPPORT}) {
            // Linear search of the template by id; if an id appeared twice, the last match would
            // be used.
            const CControlTemplate* pTemplate = nullptr;
            for (const CControlTemplate& c : AboutDialogTemplate().controls)
                if (c.nId == nId)
                    pTemplate = &c;
            ASSERT_NE(pTemplate, nullptr);
            // Converts with the host's own dialog-unit conversion rather than ExpectedPixels, so
            // the link must agree with the host's own arithmetic.
            const CRect rect =
                Probe::DialogUnitsToPixels(host, pTemplate->x, pTemplate->y, pTemplate->cx, pTemplate->cy);
            EXPECT_EQ(Probe::Control(host, nId)->pos(), QPoint(rect.left, rect.top))
                << "a link starts where its field does";
            EXPECT_EQ(Probe::Control(host, nId)->height(), rect.Height());
        }
    });
}

}  // namespace
