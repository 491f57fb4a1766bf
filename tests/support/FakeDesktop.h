#pragma once
#include "platform/HandoffBus.h"
#include "ui/Shell.h"

#include <vector>

// Top-level windows that record what was posted to them.
class CFakeWindows : public IHandoffBus {
public:
    struct CPost {
        uint64_t hWnd;
        int32_t wParam;
        int32_t lParam;
        bool operator==(const CPost&) const = default;
    };

    std::vector<CTopWindow> TopLevelWindows() override { return windows; }
    void PostHandoff(uint64_t hWnd, int32_t wParam, int32_t lParam) override
    {
        posts.push_back({hWnd, wParam, lParam});
    }

    std::vector<CTopWindow> windows;
    std::vector<CPost> posts;
};

// Records the targets the desktop was asked to open; bCanOpen false plays a
// desktop without a browser or mail program.
class CRecordingShell : public IShell {
public:
    bool Open(const std::string& strTarget) override
    {
        opened.push_back(strTarget);
        return bCanOpen;
    }
    std::vector<std::string> opened;
    bool bCanOpen = true;
};
