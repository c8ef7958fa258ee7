// Starts like the application: the window with its music attached, shown and
// then closed. It prints what the start-up test judges: every error box, the
// list once the window is shown, and where the disk driver's file stood when
// the window closed.
#include "app/startup.h"
#include "ui/form1.h"

#include "disk_output.h"

#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QTimer>

#include <iostream>

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Form1 form;
    wrenfold::attachMusic(form);

    QTimer boxAnswerer;
    QObject::connect(&boxAnswerer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            std::cout << "error box: " << box->text().toStdString() << std::endl;
            box->accept();
        }
    });
    boxAnswerer.start(10);

    form.show();
    const QListWidget* list = form.lstMusic();
    std::cout << "shown, items " << list->count() << ", selected " << list->currentRow() << std::endl;

    const QString diskFile = qEnvironmentVariable("SDL_DISKAUDIOFILE");
    if (!diskFile.isEmpty()) {
        // Half a second of the tune, then the close, then a quarter second more.
        const std::filesystem::path file = diskFile.toStdString();
        waitForBytes(file, bytesPerSecond / 2);
        const std::uintmax_t closedAt = writtenBytes(file);
        std::cout << "closing at byte " << closedAt << std::endl;
        form.close();
        waitForBytes(file, closedAt + bytesInFlight + bytesPerSecond / 4);
        return 0;
    }
    form.close();
    return 0;
}
