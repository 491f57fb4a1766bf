#pragma once
#include <string>

// The desktop's way of opening an "http://" or "mailto:" target in the
// user's browser or mail program.
class IShell {
public:
    virtual ~IShell() = default;
    // Failures are the desktop's matter; nothing is reported.
    virtual void Open(const std::string& strTarget) = 0;
};
