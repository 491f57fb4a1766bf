#pragma once
#include <string>
#include <vector>

// One serial port the system offers: its name as the system lists it
// (normally "COM<n>") and the device behind it, with what is known of the
// hardware for a person to tell the ports apart.
struct CInstalledPort {
    std::string name;
    std::string device;
    // What is known of the hardware, empty where nothing is: the real device
    // a link leads to (empty when device is it), and the USB adapter's
    // product name, serial number, vendor and product ids (four hex digits,
    // as "0403" and "6001") and maker. (Initialised, so that a list of
    // {name, device} leaves them empty without a warning.)
    std::string tty = {};
    std::string product = {};
    std::string serialNumber = {};
    std::string vendorId = {};
    std::string productId = {};
    std::string manufacturer = {};
};

// The installed serial ports of this computer.
class IInstalledPorts {
public:
    virtual ~IInstalledPorts() = default;
    // False when the list cannot be read at all.
    virtual bool List(std::vector<CInstalledPort>& ports) = 0;
};

// What a port button's tooltip tells: the real device, then the adapter's
// product and serial number where they are known, e.g.
// "/dev/ttyUSB0\nFT232R USB UART, serial number A10K3ZQ8".
inline std::string PortDescription(const CInstalledPort& port)
{
    std::string text = port.tty.empty() ? port.device : port.tty;
    std::string hardware = port.product;
    if (!port.serialNumber.empty())
        hardware += (hardware.empty() ? "" : ", ") + std::string("serial number ") + port.serialNumber;
    if (!hardware.empty())
        text += "\n" + hardware;
    return text;
}
