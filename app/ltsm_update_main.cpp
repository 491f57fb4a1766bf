// LTSM_Update: the firmware update window (Qt Widgets).
#include "app/qt/LtsmUpdateApp.h"
#include "platform/StandardStreams.h"

#include <QApplication>

int main(int argc, char** argv)
{
    PrepareStandardStreams();
    QApplication application(argc, argv);
    CLTSM_UpdateApp theApp;
    theApp.InitInstance(std::vector<std::string>(argv, argv + argc));
    return 0;
}
