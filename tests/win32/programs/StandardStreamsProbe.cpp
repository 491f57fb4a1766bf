// A program that prepares its standard streams, as both programs do first,
// and then writes to each output: exit 0 when every write went somewhere,
// 2 when one failed, 5 when a stream is still on no file at all (the C
// runtime would not reopen it).
#include "platform/StandardStreams.h"

#include <cstdio>
#include <initializer_list>
#include <io.h>

int main()
{
    PrepareStandardStreams();
    bool bFailed = false;
    for (FILE* pStream : {stdout, stderr}) {
        if (_fileno(pStream) < 0)
            return 5;
        for (int i = 0; i < 1000; ++i)
            std::fputs("progress of a page\n", pStream);
        bFailed = bFailed || std::fflush(pStream) != 0 || std::ferror(pStream) != 0;
    }
    return bFailed ? 2 : 0;
}
