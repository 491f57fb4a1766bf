// Windows: pictures of the native windows, as the screen shows them, for a
// person to look at (scripts/screenshots.sh copies them to docs/).
#include "tests/support/UpdateDlgTestBed.h"
#include "ui/ControlIds.h"
#include "ui/win32/NativeControls.h"
#include "ui/win32/Win32DialogHost.h"

#include "tests/win32ui/PngFile.h"
#include "tests/win32ui/Win32UiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The window's frame and contents as they are on the screen.
CRgbPicture PictureOf(HWND hWnd)
{
    ::RedrawWindow(hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    // The window is redrawn at once, with its frame and its children, so the copy taken from the
    // screen holds freshly painted pixels.
    RECT window{};
    ::GetWindowRect(hWnd, &window);
    // rgb starts empty and gets three bytes for each pixel, so it ends up width × height × 3 bytes
    // long.
    CRgbPicture picture{window.right - window.left, window.bottom - window.top, {}};
    const HDC hScreen = ::GetDC(nullptr);
    const HDC hMemory = ::CreateCompatibleDC(hScreen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture.nWidth;
    // A negative height makes a top-down DIB: row 0 is the top row, the same order the picture
    // uses.
    info.bmiHeader.biHeight = -picture.nHeight;  // rows from the top
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pBits = nullptr;
    const HBITMAP hBitmap = ::CreateDIBSection(hMemory, &info, DIB_RGB_COLORS, &pBits, nullptr, 0);
    const HGDIOBJ hOld = ::SelectObject(hMemory, hBitmap);
    ::BitBlt(hMemory, 0, 0, picture.nWidth, picture.nHeight, hScreen, window.left, window.top, SRCCOPY);
    ::GdiFlush();
    // Each 32-bit BI_RGB pixel is stored as blue, green, red and an unused byte; the loop writes
    // red, green, blue and drops the fourth byte. GdiFlush above ensures BitBlt has finished
    // before pBits is read.
    const auto* pPixels = static_cast<const uint8_t*>(pBits);
    for (size_t i = 0; i < static_cast<size_t>(picture.nWidth) * static_cast<size_t>(picture.nHeight); ++i)
        picture.rgb.insert(picture.rgb.end(), {pPixels[4 * i + 2], pPixels[4 * i + 1], pPixels[4 * i]});
    ::SelectObject(hMemory, hOld);
    ::DeleteObject(hBitmap);
    ::DeleteDC(hMemory);
    ::ReleaseDC(nullptr, hScreen);
    return picture;
}

// How many different colours a picture holds: a window that drew nothing
// holds one or two.
size_t ColourCount(const CRgbPicture& picture)
{
    // Each pixel is packed into a 24-bit value, and sort followed by unique counts the distinct
    // values; a picture of only black and white counts 2. A trailing partial pixel is skipped by
    // the i + 2 bound.
    std::vector<uint32_t> colours;
    for (size_t i = 0; i + 2 < picture.rgb.size(); i += 3)
        colours.push_back(picture.rgb[i] << 16 | picture.rgb[i + 1] << 8 | picture.rgb[i + 2]);
    std::sort(colours.begin(), colours.end());
    return static_cast<size_t>(std::unique(colours.begin(), colours.end()) - colours.begin());
}

// CUpdateDlgTestBed supplies store and MakeDialog; if the screenshot folder already exists, the
// create call fails and that result is ignored.
class Win32WindowPictures : public ::testing::Test, public CUpdateDlgTestBed {
protected:
    Win32WindowPictures()
    {
        LoadDialogControls();
        ::CreateDirectoryA(LTSM_SCREENSHOT_DIR, nullptr);
    }

    void Save(HWND hWnd, const char* pszName)
    {
        const CRgbPicture picture = PictureOf(hWnd);
        // More than 8 colours are required, so a window that painted only its background fails
        // here before its file is written.
        EXPECT_GT(ColourCount(picture), 8u) << pszName << ": the window drew its controls";
        EXPECT_TRUE(WritePng(std::string(LTSM_SCREENSHOT_DIR) + "/" + pszName, picture)) << pszName;
    }
};

TEST_F(Win32WindowPictures, TheMainWindowAndTheAboutWindow)
{
    // The stored port is set before the dialog is built, so the window pictured is the one opened
    // with that setting.
    store.values["Settings/ComPort"] = 7;
    CWin32DialogHost host(UpdateDialogTemplate(), MakeDialog());
    HWND hAbout = nullptr;
    // The nested about window's handle is caught when it opens; step three waits until that handle
    // no longer names a window.
    host.onNestedOpened = [&](CWin32DialogHost& about) { hAbout = about.Window(); };
    CUser user({
        {[&] { return ::IsWindowVisible(host.Window()); },
         [&] {
             // WM_GETICON with ICON_BIG must return a non-null icon for the main window.
             EXPECT_NE(::SendMessageA(host.Window(), WM_GETICON, ICON_BIG, 0), 0) << "the program's icon";
             Save(host.Window(), "main-window-windows.png");
             Click(host.Window(), IDC_CONTACT);
         }},
        {[&] { return hAbout && ::IsWindowVisible(hAbout); },
         [&] {
             Save(hAbout, "about-window-windows.png");
             Click(hAbout, IDOK);
         }},
        {[&] { return !::IsWindow(hAbout); }, [&] { Click(host.Window(), IDCANCEL); }},
    });
    EXPECT_EQ(host.Exec(), IDCANCEL);
    EXPECT_TRUE(user.Done());
}

}  // namespace
