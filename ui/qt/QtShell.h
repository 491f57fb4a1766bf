#pragma once
// Qt: opens "http://" and "mailto:" targets with the desktop's browser or
// mail program.
#include "ui/Shell.h"

class CQtShell : public IShell {
public:
    bool Open(const std::string& strTarget) override;
};
