// "Quorvale", the calm tune that plays behind the application's window.
#pragma once

#include "tunegen/module.h"

namespace tunegen {

// The complete tune: F major at 125 BPM, about a minute and a half, played
// once from an intro through theme and variation to a closing chord.
Module composeTune();

}  // namespace tunegen
