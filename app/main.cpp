// Starts the application: the one window with its music, shown until it is closed.
#include "app/application_icon.h"
#include "app/startup.h"
#include "ui/form1.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(WRENFOLD_DESKTOP_ID));
    QApplication::setWindowIcon(applicationIcon());
    Form1 form;
    wrenfold::attachMusic(form);
    form.show();
    return app.exec();
}
