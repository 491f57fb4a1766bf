#pragma once
// The main window's logic with every service doubled: a Base model on a
// scripted line in virtual time, a firmware of four pages beside the
// program, COM3 and COM7 installed. Fixtures add the host they test.
#include "NativeFiles.h"
#include "image/DescriptionFile.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/FixedPorts.h"
#include "tests/support/MemorySettingsStore.h"
#include "tests/support/ScriptedSerialDevice.h"
#include "tests/support/TempDir.h"
#include "ui/UpdateDlg.h"

#include <memory>

class CUpdateDlgTestBed {
public:
    CUpdateDlgTestBed()
    {
        program.Write(DESCRIPTION_FILE_NAME, "2.31\r\nfw.bin\r\n");
        firmware = FirmwarePattern(1000);
        program.Write("fw.bin", firmware);
        baseSettings.nResetAfterPolls = 2;
    }

    // Makes the Base and the window's logic as the members now say.
    CLTSM_UpdateDlg& MakeDialog(int nPreset = -1)
    {
        ports = CFixedPorts(installed);
        model = std::make_unique<CBaseModel>(baseSettings);
        AttachBaseModel(*line, *model);
        dlg = std::make_unique<CLTSM_UpdateDlg>(CUpdateDlgServices{clock, files, store, ports, windows, shell},
                                                std::make_unique<CScriptedSerialDevice>(clock, line), nPreset,
                                                "LTSM_Update");
        dlg->m_strProgramDir = program.Path();
        dlg->m_strTempDir = temp.Path();
        return *dlg;
    }

    CVirtualClock clock;
    CNativeFileSystem files;
    CMemorySettingsStore store;
    std::vector<CInstalledPort> installed{{"COM3", "/dev/ttyS2"}, {"COM7", "/dev/ttyUSB0"}};
    CFixedPorts ports;
    CFakeWindows windows;
    CRecordingShell shell;
    CTestDir program;
    CTestDir temp;
    std::vector<uint8_t> firmware;
    std::shared_ptr<CScriptedLine> line = std::make_shared<CScriptedLine>();
    CBaseSettings baseSettings;
    std::unique_ptr<CBaseModel> model;
    std::unique_ptr<CLTSM_UpdateDlg> dlg;
};
