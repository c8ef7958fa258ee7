// Starts the application: the one window with its music, shown until it is closed.
#include "app/application_icon.h"
#include "app/startup.h"
#include "ui/form1.h"

#include <QApplication>

#include <csignal>

int main(int argc, char* argv[])
{
    // Past a file size limit a copy must fail like any other, not end the process.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    // The X11 class, whatever name the program was started by: the desktop
    // entry's StartupWMClass. Under Wayland the app id is the entry's name.
    QCoreApplication::setApplicationName(QStringLiteral("wrenfold-parser"));
    QGuiApplication::setDesktopFileName(QStringLiteral(WRENFOLD_DESKTOP_ID));
    QApplication::setWindowIcon(applicationIcon());
    Form1 form;
    wrenfold::attachMusic(form);
    form.show();
    return app.exec();
}
