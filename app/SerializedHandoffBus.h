#pragma once
#include "platform/HandoffBus.h"

#include <mutex>

// The hand-off bus for updates of several ports at once: a window system's
// client library is used by one thread at a time.
class CSerializedHandoffBus : public IHandoffBus {
public:
    explicit CSerializedHandoffBus(IHandoffBus& bus) : m_bus(bus) {}

    std::vector<CTopWindow> TopLevelWindows() override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_bus.TopLevelWindows();
    }
    void PostHandoff(uint64_t hWnd, int32_t wParam, int32_t lParam) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_bus.PostHandoff(hWnd, wParam, lParam);
    }

private:
    IHandoffBus& m_bus;
    std::mutex m_mutex;
};
