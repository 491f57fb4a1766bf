// Linux: closed descriptors 0 to 2 reopened on /dev/null; SIGPIPE ignored.
#include "platform/StandardStreams.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

void PrepareStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // open() takes the lowest free number, which is fd.
            const int nNull = ::open("/dev/null", O_RDWR);
            if (nNull >= 0 && nNull != fd)
                ::close(nNull);
        }
    }
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

bool StandardErrorIsLiveTerminal()
{
    return ::isatty(2) == 1;
}
