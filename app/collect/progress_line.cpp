/*
 * Draws by writing eraseLine and the new text in one go, without a line end, so the cursor stays
 * on the line and the next drawing replaces it. The clock limits how often that happens, and
 * onScreen_ records whether there is something to erase. On a stream that is no terminal, nothing
 * is drawn or erased.
 */
#include "progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cinttypes>

namespace wrenfold::collect {
namespace {

constexpr auto redrawInterval = std::chrono::milliseconds(100);
// Moves to the line's start and clears it to its end.
constexpr char eraseLine[] = "\r\x1b[K";

// "512 B", "3.4 KiB", "12.0 MiB" and so on, into text.
void formatBytes(char* text, std::size_t size, double bytes)
{
    static constexpr std::array<const char*, 5> units = {"B", "KiB", "MiB", "GiB", "TiB"};
    std::size_t unit = 0;
    // 3481 bytes are divided once and show as "3.4 KiB". The second condition keeps the index
    // inside units, so larger figures stay in TiB.
    while (bytes >= 1024 && unit + 1 < units.size()) {
        bytes /= 1024;
        ++unit;
    }
    if (unit == 0)
        std::snprintf(text, size, "%.0f B", bytes);
    else
        std::snprintf(text, size, "%.1f %s", bytes, units[unit]);
}

}  // namespace

ProgressLine::ProgressLine(std::FILE* stream)
    : stream_(stream), isTerminal_(::isatty(::fileno(stream)) == 1), started_(Clock::now())
{
    // One column is left free: 80 columns give 79. The width is read only here, and a width of 0
    // or 1 leaves columns_ at 0, which turns the cut in show off.
    struct winsize size {};
    if (isTerminal_ && ::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
        columns_ = size.ws_col - 1u;
}

void ProgressLine::show(const RunProgress& progress)
{
    if (!isTerminal_)
        return;
    const Clock::time_point now = Clock::now();
    // everDrawn_ lets the first call through, as lastDrawn_ holds no real time yet.
    if (everDrawn_ && now - lastDrawn_ < redrawInterval)
        return;
    char copied[32];
    formatBytes(copied, sizeof copied, static_cast<double>(progress.bytesCopied));
    char line[160];
    int length = std::snprintf(line, sizeof line, "%s%" PRId32 " lines read, %" PRId32 " files copied, %s", eraseLine,
                               progress.linesParsed, progress.filesCopied, copied);
    // A rate over the first moments would say little.
    const std::chrono::duration<double> elapsed = now - started_;
    // The wait also keeps the division below away from zero seconds.
    if (elapsed >= redrawInterval && length > 0 && static_cast<std::size_t>(length) < sizeof line) {
        char rate[32];
        formatBytes(rate, sizeof rate, static_cast<double>(progress.bytesCopied) / elapsed.count());
        length += std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length), ", %s/s", rate);
    }
    if (length <= 0)
        return;
    // snprintf returns the length it wanted, which may exceed the buffer. The four bytes of
    // eraseLine take up no column, so with 79 columns up to 83 bytes go out.
    std::size_t shown = std::min(static_cast<std::size_t>(length), sizeof line - 1);
    // A line that wraps could not be erased by going back to its start.
    if (columns_ > 0 && shown > columns_ + sizeof eraseLine - 1)
        shown = columns_ + sizeof eraseLine - 1;
    std::fwrite(line, 1, shown, stream_);
    std::fflush(stream_);
    onScreen_ = true;
    everDrawn_ = true;
    lastDrawn_ = now;
}

// The time of the last drawing is kept, so a show right after this still waits out the interval.
void ProgressLine::erase()
{
    if (!onScreen_)
        return;
    std::fputs(eraseLine, stream_);
    std::fflush(stream_);
    onScreen_ = false;
}

}  // namespace wrenfold::collect
