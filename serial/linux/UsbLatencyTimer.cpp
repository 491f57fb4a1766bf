// Linux: a USB serial adapter's latency timer, set through sysfs.
#include "serial/linux/UsbLatencyTimer.h"

#include "serial/linux/SysfsTty.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr int LOWEST_TIMER_MS = 1;
// The drivers take 0 to 255 ms.
constexpr int HIGHEST_TIMER_MS = 255;

// The attribute's value in ms; -1 when it cannot be read or is no timer.
int ReadTimer(const fs::path& file)
{
    std::ifstream in(file);
    int nMs = -1;
    if (!(in >> nMs) || nMs < 0 || nMs > HIGHEST_TIMER_MS)
        return -1;
    return nMs;
}

// One write of the whole value, as "echo" does it; false when refused.
bool WriteTimer(const fs::path& file, int nMs)
{
    const int hFile = open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (hFile < 0)
        return false;
    const std::string strValue = std::to_string(nMs) + "\n";
    const bool bWritten = write(hFile, strValue.data(), strValue.size()) == static_cast<ssize_t>(strValue.size());
    // sysfs reports a refused value at close as well.
    return close(hFile) == 0 && bWritten;
}

}  // namespace

CUsbLatencyTimer::CUsbLatencyTimer(std::string strSysRoot) : m_strSysRoot(std::move(strSysRoot)) {}

CUsbLatencyTimer::~CUsbLatencyTimer()
{
    Restore();
}

void CUsbLatencyTimer::Lower(const std::string& strDevice)
{
    Restore();
    std::error_code ec;
    const std::string strName = SysfsTtyName(fs::canonical(strDevice, ec));
    if (ec || strName.empty())
        return;
    const fs::path file = fs::path(m_strSysRoot) / "class" / "tty" / strName / "device" / "latency_timer";
    const int nFoundMs = ReadTimer(file);
    if (nFoundMs < 0)
        return;
    m_file = file;
    m_nFoundMs = nFoundMs;
    if (nFoundMs <= LOWEST_TIMER_MS)
        return;  // as low as asked already: nothing to give back
    m_bLowered = WriteTimer(file, LOWEST_TIMER_MS);
    m_bNotWritable = !m_bLowered;
}

void CUsbLatencyTimer::Restore()
{
    // Failure is not reported: the adapter may be gone already.
    if (m_bLowered)
        (void)WriteTimer(m_file, m_nFoundMs);
    m_file.clear();
    m_nFoundMs = -1;
    m_bLowered = false;
    m_bNotWritable = false;
}

std::string CUsbLatencyTimer::Describe() const
{
    if (m_nFoundMs < 0)
        return {};
    if (m_bLowered)
        return "latency timer " + std::to_string(LOWEST_TIMER_MS) + " ms (was " + std::to_string(m_nFoundMs) + " ms)";
    if (m_bNotWritable)
        return "latency timer " + std::to_string(m_nFoundMs) + " ms (not writable)";
    return "latency timer " + std::to_string(m_nFoundMs) + " ms";
}
