// Starts the application: the one window with its music, shown until it is closed.
#include "music/music.h"
#include "ui/form1.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("wrenfold-parser"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/wrenfold-parser.png")));
    Form1 form;
    wrenfold::attachMusic(form);
    form.show();
    return app.exec();
}
