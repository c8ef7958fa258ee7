// The background music of the main window: "quorvale.mod" from the working
// directory plays from the moment the window loads until it unloads.
#pragma once

class Form1;

namespace wrenfold {

// Opens the audio output and starts the tune, keeping its channel handle in
// form's lstMusic. Without a tune it stays silent; without the audio library it
// says why in an error box; when no output can be opened it ends the process.
void startMusic(Form1& form);

// Stops the tune selected in form's lstMusic, if there is one.
void stopMusic(Form1& form);

// Runs startMusic when form loads and stopMusic when it unloads.
void attachMusic(Form1& form);

}  // namespace wrenfold
