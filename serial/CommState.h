#pragma once
#include <cstdint>

// Line settings of an open port, field for field the port-state record the
// Windows serial driver takes, so that every backend sees the same values.
struct CCommState {
    uint32_t DCBlength = 28;
    uint32_t BaudRate = 9600;
    bool fBinary = true;
    bool fParity = true;  // parity checking on
    bool fOutxCtsFlow = false;
    bool fOutxDsrFlow = false;
    uint8_t fDtrControl = 1;  // DTR_CONTROL_ENABLE: DTR raised while open
    bool fDsrSensitivity = false;
    bool fTXContinueOnXoff = true;
    bool fOutX = false;
    bool fInX = false;
    bool fErrorChar = false;
    bool fNull = false;
    uint8_t fRtsControl = 1;  // RTS_CONTROL_ENABLE: RTS raised while open
    bool fAbortOnError = false;
    uint16_t XonLim = 100;
    uint16_t XoffLim = 100;
    uint8_t ByteSize = 8;
    uint8_t Parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint8_t StopBits = 0;  // 0 one stop bit, 2 two stop bits
    char XonChar = 0x11;
    char XoffChar = 0x13;
    char ErrorChar = static_cast<char>(0xFF);
    char EofChar = 0x0D;
    char EvtChar = static_cast<char>(0xFF);
};

enum : uint8_t { NOPARITY = 0, ODDPARITY = 1, EVENPARITY = 2, MARKPARITY = 3, SPACEPARITY = 4 };
enum : uint8_t { ONESTOPBIT = 0, TWOSTOPBITS = 2 };
