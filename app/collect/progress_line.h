// The one line on a terminal that shows how far a run has come: redrawn at
// most ten times a second, and erased before anything else is written.
#pragma once

#include "core/run_observer.h"

#include <chrono>
#include <cstdio>

namespace wrenfold::collect {

class ProgressLine {
public:
    // Drawn on stream only when it is a terminal; the run starts now.
    explicit ProgressLine(std::FILE* stream);

    // Draws progress when the line was never drawn or a tenth of a second has
    // passed since it last was; costs a look at the clock otherwise.
    void show(const RunProgress& progress);
    // Takes the line off the terminal, when it is there.
    void erase();

private:
    using Clock = std::chrono::steady_clock;

    std::FILE* stream_;
    bool isTerminal_;
    bool onScreen_ = false;
    bool everDrawn_ = false;
    // The widest line that does not wrap, or 0 when the terminal does not say.
    unsigned columns_ = 0;
    Clock::time_point started_;
    Clock::time_point lastDrawn_;
};

}  // namespace wrenfold::collect
