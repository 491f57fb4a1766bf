#pragma once
#include "serial/CommState.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Why the last Open failed, in terms a technician can act on.
enum class EOpenError {
    None,
    NotInstalled,      // no device is known under that port number
    NoDevice,          // the device the port names is not there
    PermissionDenied,  // the user may not open the device
    Busy,              // another program holds the port
    Other,
};

struct COpenFailure {
    EOpenError error = EOpenError::None;
    std::string device;  // the device path tried, empty when none
    std::string group;   // group owning the device, for PermissionDenied
    std::string detail;  // the system's own words
};

// The operating system's serial port as CRS232 drives it. One object serves
// one port at a time; nothing here is shared between objects.
class ISerialDevice {
public:
    virtual ~ISerialDevice() = default;

    // Opens the device strDevice (the one the installed ports name for a
    // COM number) exclusively: a second opener, in this or another process,
    // fails. On failure the device is closed and LastOpenFailure says why.
    virtual bool Open(const std::string& strDevice) = 0;
    virtual COpenFailure LastOpenFailure() const = 0;

    // Asks the driver for input and output queues of these sizes, in bytes;
    // a driver without such a setting (a tty) keeps its own.
    virtual void SetupQueues(uint32_t nInQueueSize, uint32_t nOutQueueSize) = 0;

    // Applies the whole line-settings record; raises DTR and RTS when the
    // record enables them.
    virtual bool ApplyState(const CCommState& state) = 0;

    virtual void LowerDtr() = 0;
    virtual void LowerRts() = 0;
    virtual void Close() = 0;

    // Received bytes waiting to be read.
    virtual uint32_t BytesWaiting() = 0;
    // Reads at most n bytes that are already waiting; never waits.
    virtual uint32_t Read(uint8_t* buffer, uint32_t n) = 0;
    // Returns when the driver has taken every byte; false on failure.
    virtual bool Write(const uint8_t* data, size_t n) = 0;
    // Discards received bytes not yet read.
    virtual bool PurgeInput() = 0;

    // Blocks until a byte is waiting or ms milliseconds have passed, whichever
    // comes first; may return early. False, at once, when the line has hung
    // up (the device unplugged): no byte will ever come.
    virtual bool WaitForInput(uint32_t ms) = 0;

    // How long a received byte may wait in the driver or the adapter before
    // it can be read (a USB adapter's latency timer), in words for a trace
    // and a report, e.g. "low latency, latency timer 1 ms"; empty when
    // nothing is known. Valid while the port is open.
    virtual std::string DescribeLatency() const { return {}; }
};
