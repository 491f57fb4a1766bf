// Windows: a standard stream the program was started without (a window
// program, or a console with its output closed) is opened on NUL, so that
// the progress written to it goes nowhere instead of failing the runtime.
// There is no SIGPIPE: a closed pipe is already a failed write.
#include "platform/StandardStreams.h"

#include <cstdio>
#include <initializer_list>
#include <io.h>
#include <windows.h>

void PrepareStandardStreams()
{
    struct CStream {
        FILE* pFile;
        const char* pszMode;
    };
    for (const CStream& stream : {CStream{stdin, "r"}, CStream{stdout, "w"}, CStream{stderr, "w"}}) {
        const int fd = _fileno(stream.pFile);
        if (fd < 0 || _get_osfhandle(fd) < 0)
            (void)std::freopen("NUL", stream.pszMode, stream.pFile);  // nothing better to do when NUL is missing
    }
}

bool StandardErrorIsLiveTerminal()
{
    // A console redraws lines when it takes the terminal's escape sequences
    // (Windows 10 on); an older one, or a pipe, gets one plain line a change.
    const HANDLE hErr = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD nMode = 0;
    if (hErr == INVALID_HANDLE_VALUE || hErr == nullptr || !::GetConsoleMode(hErr, &nMode))
        return false;
    return ::SetConsoleMode(hErr, nMode | ENABLE_VIRTUAL_TERMINAL_PROCESSING | ENABLE_PROCESSED_OUTPUT) != 0;
}
