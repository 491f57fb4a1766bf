// Windows: LTSM_Update.exe as it is shipped: the icon, the version
// information and the manifest in its resources, and its start under Wine
// from a folder holding the firmware, with a command line as Explorer or a
// console gives it.
#include "image/DescriptionFile.h"
#include "platform/Product.h"
#include "tests/support/TempDir.h"
#include "ui/ControlIds.h"

#include "tests/win32ui/Win32UiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The program as the build placed it, loaded for its resources and copied for its start.
const std::string PROGRAM = std::string(LTSM_WIN_BIN_DIR) + "/LTSM_Update.exe";

// Returns the raw bytes of the named resource, or an empty string when it is absent. The bytes are
// copied into the string, so the result stays usable after FreeLibrary.
std::string ResourceText(HMODULE hModule, LPCSTR pszName, LPCSTR pszType)
{
    const HRSRC hResource = ::FindResourceA(hModule, pszName, pszType);
    if (!hResource)
        return std::string();
    const auto* pData = static_cast<const char*>(::LockResource(::LoadResource(hModule, hResource)));
    return std::string(pData, ::SizeofResource(hModule, hResource));
}

// Reads a string from the 040904E4 string-table block of the version data. An absent or
// zero-length value gives an empty string; otherwise the text is taken up to its terminating NUL.
std::string VersionString(const std::vector<char>& info, const std::string& strName)
{
    char* pValue = nullptr;
    UINT nLength = 0;
    const std::string path = "\\StringFileInfo\\040904E4\\" + strName;
    if (!::VerQueryValueA(info.data(), path.c_str(), reinterpret_cast<void**>(&pValue), &nLength) || nLength == 0)
        return std::string();
    return std::string(pValue);
}

// The program is loaded only as data, so none of its code runs. The manifest is resource 1 of type
// RT_MANIFEST (24), and the icon directory is of type RT_GROUP_ICON (14).
TEST(LtsmUpdateProgramTest, ItsResourcesCarryTheIconTheVersionAndTheManifest)
{
    const HMODULE hProgram =
        ::LoadLibraryExA(PROGRAM.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(hProgram, nullptr) << PROGRAM;
    const std::string manifest = ResourceText(hProgram, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    EXPECT_NE(manifest.find(R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")"), std::string::npos)
        << manifest;
    EXPECT_NE(manifest.find(R"(<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true)"),
              std::string::npos);
    // The icon in the sizes the desktop asks for, 256 written as 0.
    const std::string icons = ResourceText(hProgram, MAKEINTRESOURCEA(IDR_MAINFRAME), MAKEINTRESOURCEA(14));
    // An icon group starts with a 6-byte header followed by 14-byte entries whose first byte is
    // the width. Five entries make 76 bytes, and their widths are read at offsets 6, 20, 34, 48
    // and 62.
    ASSERT_GE(icons.size(), 6u);
    std::vector<int> sizes;
    for (size_t nAt = 6; nAt + 14 <= icons.size(); nAt += 14)
        sizes.push_back(static_cast<uint8_t>(icons[nAt]));
    for (int nSize : {16, 24, 32, 48, 0})
        EXPECT_NE(std::find(sizes.begin(), sizes.end(), nSize), sizes.end()) << nSize;
    ::FreeLibrary(hProgram);

    // The size is 0 when the file has no version information, which leaves the vector empty and
    // stops the test at the next assertion.
    std::vector<char> info(::GetFileVersionInfoSizeA(PROGRAM.c_str(), nullptr));
    ASSERT_FALSE(info.empty());
    ASSERT_TRUE(::GetFileVersionInfoA(PROGRAM.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
    EXPECT_EQ(VersionString(info, "CompanyName"), COMPANY_NAME);
    EXPECT_EQ(VersionString(info, "ProductName"), std::string(DEVICE_NAME) + " Firmware Update");
    // The ProductVersion string is the project version with ".0" appended by literal
    // concatenation.
    EXPECT_EQ(VersionString(info, "ProductVersion"), LTSM_PROJECT_VERSION ".0");
}

// The program's own windows, the top-level ones that show.
std::vector<HWND> WindowsOf(DWORD nProcessId)
{
    // The search state travels through lParam, because a lambda passed as a plain callback cannot
    // capture.
    struct CSearch {
        DWORD nProcessId;
        std::vector<HWND> found;
    } search{nProcessId, {}};
    ::EnumWindows(
        [](HWND hWnd, LPARAM lParam) -> BOOL {
            auto& s = *reinterpret_cast<CSearch*>(lParam);
            DWORD nOwner = 0;
            ::GetWindowThreadProcessId(hWnd, &nOwner);
            if (nOwner == s.nProcessId && ::IsWindowVisible(hWnd))
                s.found.push_back(hWnd);
            // Returning TRUE keeps the enumeration going over every top-level window.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string WindowsPath(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

TEST(LtsmUpdateProgramTest, StartedByItsQuotedPathItFindsTheFirmwareBesideItAndEndsWithDone)
{
    CTestDir folder;
    ASSERT_TRUE(::CopyFileA(PROGRAM.c_str(), folder.File("LTSM_Update.exe").c_str(), FALSE));
    // The description file holds the version line and then the firmware file name, each ended by
    // CRLF.
    folder.Write(DESCRIPTION_FILE_NAME, "2.31\r\nfw.bin\r\n");
    folder.Write("fw.bin", FirmwarePattern(1000));
    // Started from another folder: the files are found by the program's path.
    std::string commandLine = "\"" + WindowsPath(folder.File("LTSM_Update.exe")) + "\" /C5";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(
        ::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, "C:\\", &startup, &process));
    ::WaitForInputIdle(process.hProcess, INFINITE);

    // A computer without ports says so first, in a box captioned with the
    // program's name; the window opens after it.
    HWND hMain = nullptr;
    std::string strBoxCaption;
    // Polls every 20 ms, with no time limit, until the main window shows. A standard dialog box
    // (class #32770) seen before it is answered with OK once, and its caption is kept.
    while (!hMain) {
        for (HWND hWnd : WindowsOf(process.dwProcessId)) {
            if (TextOf(hWnd) == std::string(DEVICE_NAME) + " Firmware Update") {
                hMain = hWnd;
            } else if (ClassOf(hWnd) == "#32770" && strBoxCaption.empty()) {
                strBoxCaption = TextOf(hWnd);
                ::PostMessageA(hWnd, WM_COMMAND, IDOK, 0);
            }
        }
        if (!hMain)
            ::Sleep(20);
    }
    // The box appears only on a computer without ports, so its caption is checked only when one
    // was seen.
    if (!strBoxCaption.empty()) {
        EXPECT_EQ(strBoxCaption, "LTSM_Update") << "the application's name";
    }
    EXPECT_EQ(TextOf(::GetDlgItem(hMain, IDC_FIRMWARE_VERSION)), "Firmware version  =  2.31");
    // An rfind at position 0 equal to 0 is a prefix test; whatever follows the file name may vary.
    EXPECT_EQ(TextOf(::GetDlgItem(hMain, IDC_FIRMWARE_FILE)).rfind("Firmware file  =  fw.bin", 0), 0u)
        << TextOf(::GetDlgItem(hMain, IDC_FIRMWARE_FILE));

    ::PostMessageA(hMain, WM_COMMAND, IDCANCEL, 0);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    // Starts at 1, so a failed GetExitCodeProcess cannot pass as a clean exit.
    DWORD nExitCode = 1;
    ::GetExitCodeProcess(process.hProcess, &nExitCode);
    EXPECT_EQ(nExitCode, 0u);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
}

}  // namespace
