#include "music/music.h"

#include "music/mod_bass.h"
#include "ui/form1.h"

#include <QListWidget>
#include <QMessageBox>

#include <variant>

namespace wrenfold {

namespace {

constexpr int defaultDevice = -1;
constexpr std::uint32_t outputRate = 44100;
// Stop notes on a position change, FastTracker 2 style .MOD playback, volume
// ramping and float mixing; no loop, so the tune ends by itself.
constexpr std::uint32_t tuneFlags = BASS_MUSIC_POSRESET | BASS_MUSIC_FT2MOD | BASS_MUSIC_RAMP | BASS_SAMPLE_FLOAT;
static_assert(tuneFlags == 0xA300);

std::uint32_t selectedHandle(const QListWidget& list)
{
    return list.currentItem()->data(Qt::UserRole).value<quint32>();
}

}  // namespace

MusicStart startMusic(Form1& form)
{
    const modBass::InitResult init = modBass::BASS_Init(defaultDevice, outputRate, 0, form.winId(), nullptr);
    if (const auto* failure = std::get_if<modBass::LibraryFailure>(&init)) {
        QMessageBox::critical(&form, form.windowTitle(),
                              QStringLiteral("The audio library could not be loaded, so there is no music:\n%1")
                                  .arg(QString::fromStdString(failure->cause)));
        return MusicStart::NoLibrary;
    }
    // Still inside the load moment: nothing is on screen, nothing is said.
    if (std::get<int>(init) == 0)
        return MusicStart::NoOutput;

    const std::uint32_t handle = modBass::loadMusic(0, u"quorvale.mod", 0, 0, tuneFlags, 0);
    if (handle == 0)
        return MusicStart::OutputOpen;
    QListWidget* list = form.lstMusic();
    list->addItem(QStringLiteral("quorvale.mod"));
    list->item(list->count() - 1)->setData(Qt::UserRole, QVariant::fromValue<quint32>(handle));
    list->setCurrentRow(0);
    if (list->currentRow() >= 0)
        modBass::BASS_ChannelPlay(selectedHandle(*list), 0);
    return MusicStart::OutputOpen;
}

void stopMusic(Form1& form)
{
    const QListWidget* list = form.lstMusic();
    if (list->currentRow() >= 0)
        modBass::BASS_ChannelStop(selectedHandle(*list));
}

}  // namespace wrenfold
