#pragma once
// Linux (X11) test helper: a window of a stand-in serial test program, on its
// own connection as another program's window would be.
#include <cstdint>
#include <string>
#include <vector>

struct _XDisplay;

// A ClientMessage as the window's program received it.
struct CReceivedClientMessage {
    uint64_t hWindow = 0;  // the window it was addressed to
    std::string strType;   // name of its message_type atom
    int nFormat = 0;
    long nData0 = 0;
    long nData1 = 0;
};

class CFakeTestProgramWindow {
public:
    // Creates an unmapped, untitled top-level window on strDisplay. With
    // nFrames > 0 it is instead put inside that many nested frame windows, the
    // outermost at the top level, as a window manager would put it; each frame
    // is mapped and titled "frame"; then, with bWmState, the window carries
    // WM_STATE, which a window manager sets on the windows it manages.
    explicit CFakeTestProgramWindow(const std::string& strDisplay, int nFrames = 0, bool bWmState = true);
    ~CFakeTestProgramWindow();
    CFakeTestProgramWindow(const CFakeTestProgramWindow&) = delete;
    CFakeTestProgramWindow& operator=(const CFakeTestProgramWindow&) = delete;

    bool IsOpen() const { return m_hWindow != 0; }
    // The window itself (the client when framed).
    uint64_t Id() const { return m_hWindow; }
    // The window at the top level: the outermost frame, or the window itself.
    uint64_t TopLevelId() const { return m_hTopLevel; }

    // Set the title property each names (of type UTF8_STRING and STRING
    // respectively) to the bytes given.
    void SetNetWmName(const std::string& strTitle);
    void SetWmName(const std::string& strTitle);

    void Map();
    void Unmap();
    void UnmapTopLevel();
    void Raise();
    // Gives the window the input focus and puts the pointer over it.
    void FocusAndPoint();
    void Destroy();

    // Every ClientMessage received so far, oldest first.
    std::vector<CReceivedClientMessage> ReceivedMessages();

private:
    void SetTextProperty(const char* szProperty, const char* szType, const std::string& strValue);
    unsigned long InternAtom(const char* szName);

    _XDisplay* m_hDisplay = nullptr;
    unsigned long m_hWindow = 0;
    unsigned long m_hTopLevel = 0;
    std::vector<CReceivedClientMessage> m_received;
};
