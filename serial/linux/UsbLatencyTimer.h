#pragma once
// Linux: a USB serial adapter's latency timer, set through sysfs.
#include <filesystem>
#include <string>

// A USB serial adapter holds received bytes for its latency timer (16 ms by
// default on the common chips) before it passes them on; every page of an
// update waits for a one-byte reply, so the timer is set to 1 ms while the
// port is open and given back at close. The timer is the attribute
// "<sysfs root>/class/tty/<tty>/device/latency_timer"; ttys without one (not
// a USB adapter, or a driver without the setting) are left alone.
class CUsbLatencyTimer {
public:
    explicit CUsbLatencyTimer(std::string strSysRoot);
    ~CUsbLatencyTimer();

    CUsbLatencyTimer(const CUsbLatencyTimer&) = delete;
    CUsbLatencyTimer& operator=(const CUsbLatencyTimer&) = delete;

    // Sets to 1 ms the timer of the adapter behind the tty strDevice leads
    // to (through any links), where it has one that is writable and above
    // 1 ms. Gives back first what an earlier call changed.
    void Lower(const std::string& strDevice);
    // Gives back the value Lower changed, and only that; forgets the timer.
    void Restore();

    // "latency timer 1 ms (was 16 ms)", "latency timer 1 ms", "latency timer
    // 16 ms (not writable)"; empty when there is no timer or it could not be
    // read.
    std::string Describe() const;

    // The attribute Lower found, empty when none.
    const std::filesystem::path& File() const { return m_file; }

private:
    std::string m_strSysRoot;
    std::filesystem::path m_file;
    int m_nFoundMs = -1;  // the value found, -1 when unknown
    bool m_bLowered = false;
    bool m_bNotWritable = false;
};
