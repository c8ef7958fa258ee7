// The icon of every window of the application, named as the installed icon
// theme names it.
#pragma once

#include <QIcon>

// The current icon theme's "wrenfold-parser" icon, or the one built into the
// program when the theme has none (as when the program runs from its build).
QIcon applicationIcon();
