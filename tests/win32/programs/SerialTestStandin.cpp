// A stand-in for the maker's serial test program: one top-level window with
// the given title that holds a port (or any file) and lets go of it when the
// port hand-off asks. Every hand-off message it receives is appended to the
// report file as "<wParam> <lParam>", after the port was closed or reopened,
// so a reader who sees the line knows the port's state.
//
//   serial-test-standin --title TEXT --report FILE [--hold PATH --port N] [--hidden]
//
// It lets go of PATH only for a release of its own port N, as the test
// program closes only the port it is asked for.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

constexpr UINT UM_PORT_HANDOFF = 0x8065;
constexpr WPARAM PORT_RELEASE = 1001;
constexpr WPARAM PORT_RESUME = 1002;

struct CStandin {
    std::string strReport;
    std::string strHold;
    LPARAM nPort = -1;
    HANDLE hHeld = INVALID_HANDLE_VALUE;
};

void Report(const CStandin& standin, const std::string& strLine)
{
    const HANDLE hFile = ::CreateFileA(standin.strReport.c_str(), FILE_APPEND_DATA,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return;
    const std::string text = strLine + "\n";
    DWORD nWritten = 0;
    ::WriteFile(hFile, text.data(), static_cast<DWORD>(text.size()), &nWritten, nullptr);
    ::CloseHandle(hFile);
}

// A port is opened as it exists; any other path is made when missing. Share
// mode 0, as a port is held.
void Hold(CStandin& standin)
{
    if (standin.strHold.empty() || standin.hHeld != INVALID_HANDLE_VALUE)
        return;
    const bool bDevice = standin.strHold.rfind("\\\\.\\", 0) == 0;
    standin.hHeld = ::CreateFileA(standin.strHold.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  bDevice ? OPEN_EXISTING : OPEN_ALWAYS, 0, nullptr);
}

void LetGo(CStandin& standin)
{
    if (standin.hHeld != INVALID_HANDLE_VALUE)
        ::CloseHandle(standin.hHeld);
    standin.hHeld = INVALID_HANDLE_VALUE;
}

LRESULT CALLBACK OnMessage(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    if (nMessage == WM_NCCREATE)
        ::SetWindowLongPtrA(hWnd, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
    auto* pStandin = reinterpret_cast<CStandin*>(::GetWindowLongPtrA(hWnd, GWLP_USERDATA));
    if (nMessage == UM_PORT_HANDOFF && pStandin != nullptr) {
        if (wParam == PORT_RELEASE && lParam == pStandin->nPort)
            LetGo(*pStandin);
        else if (wParam == PORT_RESUME && lParam == pStandin->nPort)
            Hold(*pStandin);
        Report(*pStandin, std::to_string(wParam) + " " + std::to_string(lParam));
        return 0;
    }
    if (nMessage == WM_DESTROY) {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcA(hWnd, nMessage, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv)
{
    CStandin standin;
    std::string strTitle;
    bool bHidden = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--hidden")
            bHidden = true;
        else if (i + 1 < argc && arg == "--title")
            strTitle = argv[++i];
        else if (i + 1 < argc && arg == "--report")
            standin.strReport = argv[++i];
        else if (i + 1 < argc && arg == "--hold")
            standin.strHold = argv[++i];
        else if (i + 1 < argc && arg == "--port")
            standin.nPort = std::atoi(argv[++i]);
    }

    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = OnMessage;
    windowClass.hInstance = ::GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "LtsmSerialTestStandin";
    ::RegisterClassA(&windowClass);
    const HWND hWnd = ::CreateWindowExA(0, windowClass.lpszClassName, strTitle.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 300,
                                        100, nullptr, nullptr, windowClass.hInstance, &standin);
    if (hWnd == nullptr)
        return 1;
    if (!bHidden)
        ::ShowWindow(hWnd, SW_SHOWNOACTIVATE);
    Hold(standin);
    Report(standin, standin.strHold.empty() || standin.hHeld != INVALID_HANDLE_VALUE ? "ready" : "cannot hold");

    MSG message{};
    while (::GetMessageA(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
    }
    LetGo(standin);
    return 0;
}
