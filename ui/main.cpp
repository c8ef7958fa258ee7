// Starts the application: the one window, shown, until it is closed.
#include "music/music.h"
#include "ui/form1.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("wrenfold-parser"));
    Form1 form;
    wrenfold::attachMusic(form);
    form.show();
    return app.exec();
}
