// A run that makes its private temporary folder, puts a page image in it and
// holds both until it is killed, as an update killed in the middle would.
//
//   private-temp-holder --prefix PREFIX --report FILE
// writes "ready <folder>" to FILE once the folder is held.
#include "platform/UserTempDir.h"
#include "platform/win32/Win32FileSystem.h"

#include <windows.h>

#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    std::string strPrefix;
    std::string strReport;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--prefix")
            strPrefix = argv[i + 1];
        else if (arg == "--report")
            strReport = argv[i + 1];
    }
    CPrivateTempDir dir(strPrefix);
    CWin32FileSystem files;
    const auto image = dir.Created() ? files.CreatePrivate(dir.Path() + "Hex.tmp") : nullptr;
    if (image == nullptr || !image->Write("page", 4))
        return 1;
    std::ofstream(strReport) << "ready " << dir.Path() << "\n";
    ::Sleep(INFINITE);
    return 0;
}
