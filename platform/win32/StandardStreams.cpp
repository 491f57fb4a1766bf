// Windows: a standard stream the program was started without (a window
// program, or a console with its output closed) is opened on NUL, so that
// the progress written to it goes nowhere instead of failing the runtime.
// There is no SIGPIPE: a closed pipe is already a failed write.
#include "platform/StandardStreams.h"

#include <cstdio>
#include <initializer_list>
#include <io.h>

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
