// The application's start-up: the one place that decides what a failed music
// start means for the whole application.
#pragma once

class Form1;

namespace wrenfold {

// Starts the music when form loads and stops it when form unloads. When no
// sound output can be opened at load, the application ends there, silently,
// before the window is on screen.
void attachMusic(Form1& form);

}  // namespace wrenfold
