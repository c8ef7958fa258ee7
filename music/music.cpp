#include "music/music.h"

#include "music/mod_bass.h"
#include "ui/form1.h"

#include <QListWidget>
#include <QMessageBox>

#include <cstdlib>
#include <variant>

namespace wrenfold {

namespace {

constexpr int defaultDevice = -1;
constexpr std::uint32_t outputRate = 44100;
// Stop notes on a position change, FastTracker 2 style .MOD playback, volume
// ramping and float mixing; no loop, so the tune ends by itself.
constexpr std::uint32_t tuneFlags = 0xA300;

std::uint32_t selectedHandle(const QListWidget& list)
{
    return list.currentItem()->data(Qt::UserRole).value<quint32>();
}

}  // namespace

void startMusic(Form1& form)
{
    const modBass::InitResult init = modBass::BASS_Init(defaultDevice, outputRate, 0, form.winId(), nullptr);
    if (const auto* failure = std::get_if<modBass::LibraryFailure>(&init)) {
        QMessageBox::critical(&form, form.windowTitle(),
                              QStringLiteral("The audio library could not be loaded, so there is no music:\n%1")
                                  .arg(QString::fromStdString(failure->cause)));
        return;
    }
    // Still inside the load moment: nothing is on screen, nothing is said.
    if (std::get<int>(init) == 0)
        std::_Exit(EXIT_FAILURE);

    const std::uint32_t handle = modBass::loadMusic(0, u"quorvale.mod", 0, 0, tuneFlags, 0);
    if (handle == 0)
        return;
    QListWidget* list = form.lstMusic();
    list->addItem(QStringLiteral("quorvale.mod"));
    list->item(list->count() - 1)->setData(Qt::UserRole, QVariant::fromValue<quint32>(handle));
    list->setCurrentRow(0);
    if (list->currentRow() >= 0)
        modBass::BASS_ChannelPlay(selectedHandle(*list), 0);
}

void stopMusic(Form1& form)
{
    const QListWidget* list = form.lstMusic();
    if (list->currentRow() >= 0)
        modBass::BASS_ChannelStop(selectedHandle(*list));
}

void attachMusic(Form1& form)
{
    QObject::connect(&form, &Form1::load, &form, [&form] { startMusic(form); });
    QObject::connect(&form, &Form1::unload, &form, [&form] { stopMusic(form); });
}

}  // namespace wrenfold
