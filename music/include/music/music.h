// The background music of the main window: "quorvale.mod" from the working
// directory plays from the moment the window loads until it unloads.
#pragma once

class Form1;

namespace wrenfold {

// How the music start ended, for the start-up to decide on.
enum class MusicStart {
    // The output is open: the tune plays, or there is none that loads, silently.
    OutputOpen,
    // The audio library could not be loaded; an error box has said why, and
    // the window works without music.
    NoLibrary,
    // No sound output could be opened; nothing was said or shown.
    NoOutput,
};

// Opens the audio output and starts the tune, keeping its channel handle in
// form's lstMusic. Without a tune it stays silent; without the audio library it
// says why in an error box. It never ends the process: when no output can be
// opened it returns NoOutput and leaves the ending to its caller.
[[nodiscard]] MusicStart startMusic(Form1& form);

// Stops the tune selected in form's lstMusic, if there is one.
void stopMusic(Form1& form);

}  // namespace wrenfold
