#pragma once
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

// The latency_timer attribute that a fake sysfs tree shows for the
// simulator's own pseudo-terminal, where the kernel shows a USB adapter's:
// "<root>/class/tty/<name>/device/latency_timer", <name> being the tty's
// path below /dev with '/' written '!' ("pts!3"). The host may lower it
// while it has the port open, as it does an adapter's.
class CLatencyTimerFile {
public:
    CLatencyTimerFile() = default;
    ~CLatencyTimerFile() { Remove(); }
    CLatencyTimerFile(const CLatencyTimerFile&) = delete;
    CLatencyTimerFile& operator=(const CLatencyTimerFile&) = delete;

    // Makes the attribute for the tty at strDevice, holding nMs; false when
    // it cannot be written.
    bool Create(const std::string& strRoot, const std::string& strDevice, uint32_t nMs)
    {
        Remove();
        std::string strName = std::filesystem::path(strDevice).lexically_relative("/dev").generic_string();
        std::replace(strName.begin(), strName.end(), '/', '!');
        const std::filesystem::path ttyDir = std::filesystem::path(strRoot) / "class" / "tty" / strName;
        std::error_code error;
        std::filesystem::create_directories(ttyDir / "device", error);
        std::ofstream out(ttyDir / "device" / "latency_timer", std::ios::trunc);
        out << nMs << '\n';
        out.close();
        if (error || !out)
            return false;
        m_ttyDir = ttyDir;
        return true;
    }

    // The attribute's value now; nFallbackMs when there is none or it
    // cannot be read.
    uint32_t Read(uint32_t nFallbackMs) const
    {
        if (m_ttyDir.empty())
            return nFallbackMs;
        std::ifstream in(File());
        int nMs = -1;
        if (!(in >> nMs) || nMs < 0 || nMs > 255)
            return nFallbackMs;
        return static_cast<uint32_t>(nMs);
    }

    // The attribute and the folders made for it (those still empty).
    void Remove()
    {
        if (m_ttyDir.empty())
            return;
        std::error_code error;
        std::filesystem::remove(File(), error);
        std::filesystem::remove(m_ttyDir / "device", error);
        std::filesystem::remove(m_ttyDir, error);
        m_ttyDir.clear();
    }

    // Empty when there is none.
    std::filesystem::path File() const { return m_ttyDir.empty() ? m_ttyDir : m_ttyDir / "device" / "latency_timer"; }

private:
    std::filesystem::path m_ttyDir;
};
