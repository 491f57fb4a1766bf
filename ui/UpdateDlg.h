#pragma once
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/HandoffBus.h"
#include "platform/SettingsStore.h"
#include "serial/InstalledPorts.h"
#include "serial/PortHandoff.h"
#include "serial/PortName.h"
#include "serial/RS232.h"
#include "ui/ControlIds.h"
#include "ui/DialogHost.h"
#include "ui/Shell.h"
#include "update/BootLoaderProtocol.h"

#include <array>
#include <memory>
#include <string>

// What the main window talks to besides its dialog host.
struct CUpdateDlgServices {
    IClock& clock;
    IFileSystem& files;
    ISettingsStore& settings;
    IInstalledPorts& ports;
    IHandoffBus& handoffBus;
    IShell& shell;
};

// The main update window: port buttons, instructions, status lines, and the
// whole update from Begin Update to the final message.
class CLTSM_UpdateDlg : public IDialogLogic {
public:
    CLTSM_UpdateDlg(CUpdateDlgServices services, std::unique_ptr<ISerialDevice> serialDevice, int nPortPreset,
                    std::string strAppName);
    ~CLTSM_UpdateDlg() override = default;

    // Window events.
    bool OnInitDialog(IDialogHost& host) override;
    void OnCommand(int nId) override;
    void OnTimer(int nTimerId) override;
    void OnMessage(unsigned nMessage) override;
    void OnSysCommand(int nCommand) override;
    void OnDestroy() override;
    CControlLook OnCtlColor(int nId) override;

    // Firmware description and file.
    void LoadDescriptionFile();
    bool CheckFirmwareFile();

    // Ports.
    void RefreshSerialPorts();
    void ScanSerialPorts();
    void EnablePortButtons();
    void ResumeTestProgramPort();

    // The update.
    int OnBeginUpdate();
    void UpdateProcedure();
    int OnRunTransfer();
    bool TransferFirmware();
    void FinishUpdate();
    EBootLoaderEnding RunBootLoaderProtocol();
    bool BuildPageImage(std::string strFirmwareFile);
    void DeletePageImage();

    void OnDone();
    void ShowAboutDialog();

    // Set before the window opens; each ends in a separator or is empty.
    std::string m_strProgramDir;
    std::string m_strTempDir;

    // State the window's user can see through the tests.
    bool IsWaitingForDevice() const { return m_bWaitingForDevice; }
    bool HasDeviceAnswered() const { return m_bDeviceAnswered; }
    int PortNumberOfButton(int i) const { return m_nPortNumber[static_cast<size_t>(i)]; }
    int LentPort() const { return m_handoff.LentPort(); }
    const std::string& FirmwareFile() const { return m_strFirmwareFile; }

private:
    void LockForWait(int nPort);
    void UnlockWindowCommands();
    void ArmUpdate();
    void CancelUpdate();
    void StartUpdate();
    void OnPortLost(int nPort);

    CUpdateDlgServices m_services;
    IDialogHost* m_pHost = nullptr;
    CRS232 m_serial;
    CTestProgramHandoff m_handoff;
    int m_nPortPreset;
    std::string m_strAppName;

    std::string m_strFirmwareVersion;
    std::string m_strFirmwareFile;
    std::string m_strResetPrompt;
    bool m_bWaitingForDevice = false;
    bool m_bDeviceAnswered = false;
    int m_nTimer = 0;
    std::array<int, MAX_COM_PORT> m_nPortPresent{};
    std::array<int, PORT_BUTTON_COUNT> m_nPortNumber{};
    std::array<std::string, PORT_BUTTON_COUNT> m_strPortDevice;
    // The page image from its build to its deletion, held open so that the
    // transfer sends exactly what was built.
    std::unique_ptr<IFile> m_pageImage;
    int m_nBlinkPhase = 0;
    uint32_t m_dwBlinkTick = 0;
    uint32_t m_crStepColour = 0;
};
