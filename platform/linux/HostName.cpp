// Linux: the host name from uname's node name.
#include "platform/HostName.h"

#include <unistd.h>

std::string HostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return "";
    return name;
}
