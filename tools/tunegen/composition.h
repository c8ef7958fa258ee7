// Writing parts into patterns: single notes, held melodic lines and fades.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "tunegen/module.h"
#include "tunegen/pitch.h"

namespace tunegen {

// The channel a part plays on and the sample slot it plays.
struct Voice {
    int channel;
    std::uint8_t sample;
};

// A note, or a rest when empty, that lasts `rows` rows.
struct Step {
    std::optional<Note> note;
    int rows;
};

// Sum of the `rows` of timed items such as steps.
template <typename Timed>
constexpr int totalRows(const Timed& items)
{
    int rows = 0;
    for (const auto& item : items) {
        rows += item.rows;
    }
    return rows;
}

// Starts `note` on `row`, at the sample's own volume unless `volume` is given.
void writeNote(Pattern& pattern, Voice voice, int row, Note note, std::optional<std::uint8_t> volume = std::nullopt);

// Writes `line` from row 0. A rest silences the voice; notes of half a bar
// or longer start a gentle vibrato after their first beat.
void writeLine(Pattern& pattern, Voice voice, std::span<const Step> line);

// Lowers the channel's volume on every other row from `fromRow` to `toRow`,
// leaving rows that start a note alone.
void fadeOut(Pattern& pattern, int channel, int fromRow, int toRow);

// Ends the pattern after `row`; in the last order entry this ends the song.
void breakAfter(Pattern& pattern, int channel, int row);

// Places the channel in the stereo field from the pattern's first row on,
// 0 far left to 255 far right.
void setPanning(Pattern& pattern, int channel, std::uint8_t position);

}  // namespace tunegen
