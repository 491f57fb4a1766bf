#pragma once
// Linux test helpers for the serial tests: pseudo-terminal pairs, temporary
// directories and a bounded wait for received bytes.
#include "serial/SerialDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// A pseudo-terminal pair: the test plays the far end on the master, the code
// under test opens the slave like any serial device. Closing the master hangs
// the line up.
class CPtyPair {
public:
    CPtyPair()
    {
        m_hMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_hMaster < 0 || grantpt(m_hMaster) != 0 || unlockpt(m_hMaster) != 0) {
            CloseMaster();
            return;
        }
        char szName[128] = {};
        if (ptsname_r(m_hMaster, szName, sizeof szName) != 0) {
            CloseMaster();
            return;
        }
        m_strSlave = szName;
    }
    ~CPtyPair() { CloseMaster(); }
    CPtyPair(const CPtyPair&) = delete;
    CPtyPair& operator=(const CPtyPair&) = delete;

    bool IsOpen() const { return m_hMaster >= 0; }
    int Master() const { return m_hMaster; }
    const std::string& SlavePath() const { return m_strSlave; }

    void CloseMaster()
    {
        if (m_hMaster >= 0)
            close(m_hMaster);
        m_hMaster = -1;
    }

    // Writes all of data at the far end; false on failure.
    bool Send(const std::vector<uint8_t>& data) const
    {
        size_t nDone = 0;
        while (nDone < data.size()) {
            const ssize_t n = write(m_hMaster, data.data() + nDone, data.size() - nDone);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            nDone += static_cast<size_t>(n);
        }
        return true;
    }

private:
    int m_hMaster = -1;
    std::string m_strSlave;
};

// Bytes written at the master reach the slave's input queue a little later
// (the kernel moves them in a work item). Waits, bounded, until nCount bytes
// are waiting; returns the count seen last.
inline uint32_t WaitUntilWaiting(ISerialDevice& device, uint32_t nCount)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    uint32_t nWaiting = device.BytesWaiting();
    while (nWaiting < nCount && std::chrono::steady_clock::now() < deadline) {
        device.WaitForInput(10);
        nWaiting = device.BytesWaiting();
    }
    return nWaiting;
}

// 0, 1, 2, ... modulo a prime, so that a lost, doubled or swapped byte shows.
inline std::vector<uint8_t> Pattern(size_t nSize, uint8_t nSeed = 0)
{
    std::vector<uint8_t> data(nSize);
    for (size_t i = 0; i < nSize; ++i)
        data[i] = static_cast<uint8_t>((i + nSeed) % 251);
    return data;
}
