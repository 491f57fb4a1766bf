// Windows: the main window's logic in the native host against a simulated
// Base in virtual time, driven as a user's clicks arrive: a whole update with
// its locks and its final box, the colours, and the input held while the
// pages go.
#include "image/PageImage.h"
#include "tests/support/UpdateDlgTestBed.h"
#include "ui/ControlIds.h"
#include "ui/win32/NativeControls.h"
#include "ui/win32/Win32DialogHost.h"

#include "tests/win32ui/Win32UiTestSupport.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Compared exactly with the result line's text.
const char* const PROMPT = "Press & release the Orvendale Base Reset button to start update.";
// A COLORREF is laid out as 0x00BBGGRR, so RED has only the red byte set, at 0xC0, and GREEN only
// the green byte, at 0x80.
constexpr COLORREF RED = 0x0000C0;
constexpr COLORREF GREEN = 0x008000;

// The window is built by MakeWindow rather than by the constructor, so a test can set store values
// or baseSettings before the window exists.
class Win32UpdateWindowTest : public ::testing::Test, public CUpdateDlgTestBed {
protected:
    Win32UpdateWindowTest() { LoadDialogControls(); }

    void MakeWindow() { host = std::make_unique<CWin32DialogHost>(UpdateDialogTemplate(), MakeDialog()); }

    HWND Dlg() const { return host->Window(); }
    HWND Item(int nId) const { return ::GetDlgItem(Dlg(), nId); }
    std::string Text(int nId) const { return TextOf(Item(nId)); }
    // False before the host has made its window, when Dlg() is null, and after the window is
    // hidden.
    bool IsOpen() const { return Dlg() && ::IsWindowVisible(Dlg()); }
    bool IsEnabled(int nId) const { return ::IsWindowEnabled(Item(nId)) != 0; }

    // The Base never answers: the window stays armed.
    void BaseNeverReset() { baseSettings.nResetAfterPolls = -1; }

    std::unique_ptr<CWin32DialogHost> host;
};

// Drives a full update from the remembered port: Begin Update arms the window, attempts to close
// it are ignored, and the completion box appears. After OK the window unlocks, and Cancel ends
// Exec.
TEST_F(Win32UpdateWindowTest, AWholeUpdateLocksTheWindowAndEndsInTheCompletionBox)
{
    store.values["Settings/ComPort"] = 7;
    MakeWindow();
    CShownBox box;
    CUser user({
        {[&] { return IsOpen(); },
         [&] {
             // The remembered COM7 is expected on the radio button at IDC_COM1 + 1.
             EXPECT_EQ(::IsDlgButtonChecked(Dlg(), IDC_COM1 + 1), BST_CHECKED) << "the remembered COM7";
             const CStaticPaint headline = PaintOf(Dlg(), IDC_USE_WITH);
             EXPECT_TRUE(headline.bBold && headline.crText == RED && headline.bTransparent);
             EXPECT_FALSE(PaintOf(Dlg(), IDC_RESULT).bBold);
             Click(Dlg(), IDC_BEGIN_UPDATE);
         }},
        // Armed: everything but Cancel Update locked; Esc, the close box
        // and Alt+F4 do not close the window.
        {[&] { return Text(IDC_BEGIN_UPDATE) == "Cancel Update"; },
         [&] {
             for (int nId : {IDCANCEL, IDC_REFRESH_PORTS, IDC_CONTACT, IDC_COM1})
                 EXPECT_FALSE(IsEnabled(nId)) << nId;
             EXPECT_TRUE(IsMenuItemGreyed(Dlg(), SC_CLOSE));
             EXPECT_TRUE(IsMenuItemGreyed(Dlg(), IDM_ABOUTBOX));
             ::PostMessageA(Dlg(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
             ::PostMessageA(Dlg(), WM_SYSCOMMAND, SC_CLOSE, 0);
             ::PostMessageA(Dlg(), WM_CLOSE, 0, 0);
         }},
        // The final box, while the transfer's locks still hold.
        {[&] { return FindOwnedDialog(Dlg()) != nullptr; },
         [&] {
             // The box is read while it is open, so the result and progress lines are checked with
             // the transfer's locks still in place.
             const HWND hBox = FindOwnedDialog(Dlg());
             box = ReadMessageBox(hBox);
             EXPECT_EQ(Text(IDC_RESULT), "Orvendale ATZB Base firmware successfully updated");
             EXPECT_EQ(Text(IDC_PROGRESS), "Sending firmware page  4  of  4");
             EXPECT_FALSE(PaintOf(Dlg(), IDC_RESULT).bBold) << "the prompt's red ends when the transfer starts";
             const CStaticPaint step = PaintOf(Dlg(), IDC_STEP);
             EXPECT_TRUE(step.bBold && step.crText == GREEN);
             ::PostMessageA(hBox, WM_COMMAND, IDOK, 0);
         }},
        {[&] { return FindOwnedDialog(Dlg()) == nullptr && IsEnabled(IDCANCEL); },
         [&] {
             EXPECT_EQ(Text(IDC_BEGIN_UPDATE), "Begin Update");
             for (int nId : {IDC_REFRESH_PORTS, IDC_CONTACT, IDC_BEGIN_UPDATE, IDC_COM1})
                 EXPECT_TRUE(IsEnabled(nId)) << nId;
             EXPECT_FALSE(IsMenuItemGreyed(Dlg(), SC_CLOSE));
             Click(Dlg(), IDCANCEL);
         }},
    });
    // Exec returns the id of the command that ended the dialog, here the Cancel click of the last
    // step.
    EXPECT_EQ(host->Exec(), IDCANCEL) << "Done ends the idle window";
    EXPECT_TRUE(user.Done());
    EXPECT_EQ(box.strCaption, "Firmware Update Complete");
    EXPECT_EQ(box.strText, "The Orvendale ATZB Base firmware has been successfully updated.     ");
    EXPECT_EQ(box.hIcon, ::LoadIconA(nullptr, IDI_INFORMATION));
    EXPECT_TRUE(model->UpdateCompleted());
    EXPECT_FALSE(line->bOpen);
    // Reading the value through the map's operator[] creates a 0 entry if the key is missing, so
    // the check fails when the setting was removed.
    EXPECT_EQ(store.values["Settings/ComPort"], 7);
}

// The Base never answers, so the window stays armed until a second click on the button cancels it.
// Then the result line must be empty and plain, and no page image may remain.
TEST_F(Win32UpdateWindowTest, CancelUpdateReturnsTheResultLineToTheDefaultLook)
{
    BaseNeverReset();
    MakeWindow();
    CUser user({
        {[&] { return IsOpen(); }, [&] { Click(Dlg(), IDC_BEGIN_UPDATE); }},
        // The prompt blinks on in virtual time, which runs ahead while the
        // user waits for it.
        {[&] {
             // The condition advances virtual time by 400 ms on each poll, so the prompt appears
             // without any real wait.
             clock.AdvanceUs(400000);
             return Text(IDC_RESULT) == PROMPT;
         },
         [&] {
             const CStaticPaint prompt = PaintOf(Dlg(), IDC_RESULT);
             EXPECT_TRUE(prompt.bBold && prompt.crText == RED && prompt.bTransparent);
             Click(Dlg(), IDC_BEGIN_UPDATE);
         }},
        {[&] { return Text(IDC_BEGIN_UPDATE) == "Begin Update"; },
         [&] {
             EXPECT_EQ(Text(IDC_RESULT), "");
             EXPECT_FALSE(PaintOf(Dlg(), IDC_RESULT).bBold);
             EXPECT_TRUE(IsEnabled(IDCANCEL));
             // The system menu's Close: through the cancel command to Done.
             ::PostMessageA(Dlg(), WM_SYSCOMMAND, SC_CLOSE, 0);
         }},
    });
    EXPECT_EQ(host->Exec(), IDCANCEL);
    EXPECT_TRUE(user.Done());
    EXPECT_FALSE(line->bOpen);
    // A cancelled update must leave no page image in the temporary folder.
    EXPECT_FALSE(temp.Exists(PAGE_IMAGE_NAME));
}

// What reaches the window's procedure while the pages go.
struct CSeenDuringTransfer {
    // Set once the first page write has been seen and cleared when the final box appears; the
    // counters below depend on it.
    bool bTransferring = false;
    int nInput = 0;       // system commands, clicks on the frame, context-menu requests
    int nModalLoops = 0;  // menus and moves by the frame
    // Menu loops entered after the transfer; one is expected, from the context menu.
    int nMenuLoopsAfter = 0;
};

// A subclass procedure that tallies the watched messages and always passes them on through
// DefSubclassProc, so the window behaves as it would without it. Input and modal loops count only
// while bTransferring is set.
LRESULT CALLBACK WatchWindow(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR pRef)
{
    auto& seen = *reinterpret_cast<CSeenDuringTransfer*>(pRef);
    switch (nMessage) {
    case WM_SYSCOMMAND:
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_CONTEXTMENU:
    case WM_KEYDOWN:
        if (seen.bTransferring)
            ++seen.nInput;
        break;
    case WM_ENTERMENULOOP:
    case WM_ENTERSIZEMOVE:
        if (seen.bTransferring)
            ++seen.nModalLoops;
        else if (nMessage == WM_ENTERMENULOOP)
            ++seen.nMenuLoopsAfter;
        break;
    default:
        break;
    }
    return ::DefSubclassProc(hWnd, nMessage, wParam, lParam);
}

// During the first page, input that would open a move, size or menu loop is posted to the window;
// none of it may arrive. After the transfer, a context menu and the about item must work again.
TEST_F(Win32UpdateWindowTest, InputDuringTheTransferOpensNoModalLoopAndTheWindowTakesInputAgainAfterIt)
{
    MakeWindow();
    CSeenDuringTransfer seen;
    int nAbout = 0;
    bool bPosted = false;
    // Once the first page has gone, the user grabs the caption, asks for
    // the system menu by mouse and key, and for the context menu.
    const auto baseWrite = line->onWrite;
    // Wraps the simulated line's write handler: the original handler runs first, so the Base still
    // sees every page.
    line->onWrite = [&](const uint8_t* data, size_t n, uint64_t nowUs) {
        baseWrite(data, n, nowUs);
        // Posts only once, on the first write after the progress line begins "Sending firmware
        // page".
        if (bPosted || Text(IDC_PROGRESS).rfind("Sending firmware page", 0) != 0)
            return;
        bPosted = true;
        seen.bTransferring = true;
        const HWND hDlg = Dlg();
        RECT window{};
        ::GetWindowRect(hDlg, &window);
        // A point 40 pixels right of and 8 pixels below the window's top-left corner, taken to lie
        // on the caption.
        const LPARAM caption = MAKELPARAM(window.left + 40, window.top + 8);
        ::PostMessageA(hDlg, WM_NCLBUTTONDOWN, HTCAPTION, caption);
        ::PostMessageA(hDlg, WM_SYSCOMMAND, SC_MOVE, 0);
        ::PostMessageA(hDlg, WM_SYSCOMMAND, SC_SIZE, 0);
        ::PostMessageA(hDlg, WM_SYSCOMMAND, SC_KEYMENU, ' ');
        ::PostMessageA(hDlg, WM_SYSCOMMAND, SC_MOUSEMENU, caption);
        ::PostMessageA(hDlg, WM_NCRBUTTONDOWN, HTCAPTION, caption);
        ::PostMessageA(hDlg, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hDlg), -1);
        ::PostMessageA(hDlg, WM_KEYDOWN, VK_APPS, 0);
    };
    // Each nested about window is counted and closed at once, so its count shows that the
    // system-menu item still works.
    host->onNestedOpened = [&](CWin32DialogHost& about) {
        ++nAbout;
        about.EndDialog(IDOK);
    };
    CUser user({
        {[&] { return IsOpen(); },
         [&] {
             ::SetWindowSubclass(Dlg(), &WatchWindow, 1, reinterpret_cast<DWORD_PTR>(&seen));
             Click(Dlg(), IDC_BEGIN_UPDATE);
         }},
        {[&] { return FindOwnedDialog(Dlg()) != nullptr; },
         [&] {
             // Cleared before OK, so the context menu opened later counts as after the transfer.
             seen.bTransferring = false;
             ::PostMessageA(FindOwnedDialog(Dlg()), WM_COMMAND, IDOK, 0);
         }},
        // After the transfer: the context menu opens, and the system menu's
        // about item works.
        {[&] { return FindOwnedDialog(Dlg()) == nullptr && IsEnabled(IDCANCEL); },
         [&] { ::PostMessageA(Dlg(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Dlg()), -1); }},
        {[&] { return ::IsWindowVisible(::FindWindowA("#32768", nullptr)); }, [&] { ::EndMenu(); }},
        {[&] { return !::IsWindowVisible(::FindWindowA("#32768", nullptr)); },
         [&] { ::PostMessageA(Dlg(), WM_SYSCOMMAND, IDM_ABOUTBOX, 0); }},
        {[&] { return nAbout == 1; }, [&] { Click(Dlg(), IDCANCEL); }},
    });
    EXPECT_EQ(host->Exec(), IDCANCEL);
    EXPECT_TRUE(user.Done());
    EXPECT_TRUE(bPosted) << "asked during the transfer";
    // All input was posted during the transfer; a count of zero means none of it reached the
    // window.
    EXPECT_EQ(seen.nInput, 0) << "no input reached the window while the pages went";
    EXPECT_EQ(seen.nModalLoops, 0) << "no menu or move loop while the pages went";
    EXPECT_TRUE(model->UpdateCompleted()) << "the pages kept going";
    EXPECT_EQ(seen.nMenuLoopsAfter, 1) << "the context menu opens after the transfer";
    EXPECT_EQ(nAbout, 1);
}

}  // namespace
