#pragma once
#include <string>

// The desktop's way of opening an "http://" or "mailto:" target in the
// user's browser or mail program.
class IShell {
public:
    virtual ~IShell() = default;
    // False when the desktop has nothing to open it with (no browser or
    // mail program) or could not start it.
    virtual bool Open(const std::string& strTarget) = 0;
};
