#pragma once
// Windows: the desktop's shell through ShellExecuteA.
#include "ui/Shell.h"

class CWin32Shell : public IShell {
public:
    bool Open(const std::string& strTarget) override;
};
