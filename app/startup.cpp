#include "app/startup.h"

#include "music/music.h"
#include "ui/form1.h"

#include <cstdlib>

namespace wrenfold {

void attachMusic(Form1& form)
{
    QObject::connect(&form, &Form1::load, &form, [&form] {
        // Still inside the load moment: nothing is on screen, so ending at
        // once, without the event loop or any destructor, shows nothing.
        if (startMusic(form) == MusicStart::NoOutput)
            std::_Exit(EXIT_FAILURE);
    });
    QObject::connect(&form, &Form1::unload, &form, [&form] { stopMusic(form); });
}

}  // namespace wrenfold
