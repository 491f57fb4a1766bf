// Windows: the windows made from their templates by the dialog manager:
// every control of the right class where its dialog units put it.
#include "ui/ControlIds.h"
#include "ui/DialogTemplates.h"
#include "ui/win32/NativeControls.h"
#include "ui/win32/Win32DialogHost.h"

#include "tests/win32ui/Win32UiTestSupport.h"

#include <gtest/gtest.h>

namespace {

// A logic that leaves the window as its template made it.
class CTemplateOnlyLogic : public IDialogLogic {
public:
    bool OnInitDialog(IDialogHost&) override { return true; }
    void OnCommand(int) override {}
};

// A template rectangle in the window's pixels, as the dialog manager maps
// it: the corner and the size each on their own.
RECT PixelsOf(HWND hDlg, int x, int y, int cx, int cy)
{
    RECT corner{x, y, 0, 0};
    RECT size{cx, cy, 0, 0};
    ::MapDialogRect(hDlg, &corner);
    ::MapDialogRect(hDlg, &size);
    return RECT{corner.left, corner.top, corner.left + size.left, corner.top + size.top};
}

std::string ClassFor(EControlKind kind)
{
    switch (kind) {
    case EControlKind::Static:
    case EControlKind::Icon:
    case EControlKind::Bitmap:
        return "Static";
    case EControlKind::LinkField:
        return RICH_EDIT_CLASS;
    default:
        return "Button";
    }
}

struct CRectText {
    RECT rect;
    bool operator==(const CRectText& other) const { return ::EqualRect(&rect, &other.rect) != 0; }
};

void PrintTo(const CRectText& r, std::ostream* pOut)
{
    *pOut << "{" << r.rect.left << ", " << r.rect.top << ", " << r.rect.right << ", " << r.rect.bottom << "}";
}

class DialogLayoutTest : public ::testing::TestWithParam<int> {
protected:
    DialogLayoutTest() { LoadDialogControls(); }
};

TEST_P(DialogLayoutTest, EveryControlSitsAtItsDialogUnitRectangle)
{
    const CDialogTemplate& dialogTemplate = *FindDialogTemplate(GetParam());
    CTemplateOnlyLogic logic;
    CWin32DialogHost host(dialogTemplate, logic);
    size_t nChecked = 0;
    host.onOpened = [&] {
        const HWND hDlg = host.Window();
        RECT client{};
        ::GetClientRect(hDlg, &client);
        EXPECT_EQ(CRectText{client}, CRectText{PixelsOf(hDlg, 0, 0, dialogTemplate.cx, dialogTemplate.cy)});
        // The dialog manager makes the controls in template order, and
        // keeps them in that order among the window's children.
        HWND hChild = ::GetWindow(hDlg, GW_CHILD);
        for (const CControlTemplate& control : dialogTemplate.controls) {
            ASSERT_NE(hChild, nullptr) << "a control is missing: " << control.strText;
            SCOPED_TRACE("control " + std::to_string(control.nId) + " \"" + control.strText + "\"");
            if (control.nId >= 0) {
                EXPECT_EQ(::GetDlgCtrlID(hChild), control.nId);
            }
            EXPECT_EQ(ClassOf(hChild), ClassFor(control.kind));
            RECT rect{};
            ::GetWindowRect(hChild, &rect);
            ::MapWindowPoints(nullptr, hDlg, reinterpret_cast<POINT*>(&rect), 2);
            RECT expected = PixelsOf(hDlg, control.x, control.y, control.cx, control.cy);
            if (control.kind == EControlKind::Icon) {
                // An icon static takes the size of its icon, as in every dialog.
                expected.right = expected.left + ::GetSystemMetrics(SM_CXICON);
                expected.bottom = expected.top + ::GetSystemMetrics(SM_CYICON);
            }
            EXPECT_EQ(CRectText{rect}, CRectText{expected});
            EXPECT_EQ((::GetWindowLongA(hChild, GWL_STYLE) & WS_TABSTOP) != 0, (control.nStyle & STYLE_TABSTOP) != 0);
            ++nChecked;
            hChild = ::GetWindow(hChild, GW_HWNDNEXT);
        }
        EXPECT_EQ(hChild, nullptr) << "no control beyond the template's";
        host.EndDialog(IDOK);
    };
    EXPECT_EQ(host.Exec(), IDOK);
    EXPECT_EQ(nChecked, dialogTemplate.controls.size());
}

TEST_P(DialogLayoutTest, TheWindowUsesTheShellDialogFontAtEightPoints)
{
    const CDialogTemplate& dialogTemplate = *FindDialogTemplate(GetParam());
    CTemplateOnlyLogic logic;
    CWin32DialogHost host(dialogTemplate, logic);
    host.onOpened = [&] {
        LOGFONTA font{};
        ::GetObjectA(reinterpret_cast<HFONT>(::SendMessageA(host.Window(), WM_GETFONT, 0, 0)), sizeof font, &font);
        // 8 points at the screen's dpi; "MS Shell Dlg" is the system's alias.
        const HDC hScreen = ::GetDC(nullptr);
        EXPECT_EQ(-font.lfHeight, ::MulDiv(8, ::GetDeviceCaps(hScreen, LOGPIXELSY), 72));
        ::ReleaseDC(nullptr, hScreen);
        EXPECT_EQ(font.lfWeight, FW_NORMAL);
        host.EndDialog(IDOK);
    };
    EXPECT_EQ(host.Exec(), IDOK);
}

INSTANTIATE_TEST_SUITE_P(Templates, DialogLayoutTest, ::testing::Values(IDD_LTSM_UPDATE_DIALOG, IDD_ABOUTBOX),
                         [](const ::testing::TestParamInfo<int>& param) {
                             return param.param == IDD_ABOUTBOX ? "About" : "Update";
                         });

}  // namespace
