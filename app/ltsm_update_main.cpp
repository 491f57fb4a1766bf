// LTSM_Update: the firmware update window (Qt Widgets).
#include "ui/qt/LtsmUpdateApp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    CLTSM_UpdateApp theApp;
    theApp.InitInstance(std::vector<std::string>(argv, argv + argc));
    return 0;
}
