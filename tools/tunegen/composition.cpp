/*
 * Writes notes and effects into pattern cells addressed by row and channel. A cell holds a single
 * effect, so a later write replaces an earlier one and the order of calls decides which survives.
 * Callers keep rows within 0 to 63.
 */
#include "composition.h"

namespace tunegen {
namespace {

constexpr int rowsPerBeat = 4;
constexpr int vibratoMinimumRows = 8;
// Speed 4, depth 2: a slow, shallow wobble that keeps long notes alive.
constexpr std::uint8_t gentleVibrato = 0x42;
// Down by one step on each tick after the row's first.
constexpr std::uint8_t slowFade = 0x01;

void setEffect(Cell& cell, Effect effect, std::uint8_t parameter)
{
    cell.effect = effect;
    cell.parameter = parameter;
}

}  // namespace

void writeNote(Pattern& pattern, Voice voice, int row, Note note, std::optional<std::uint8_t> volume)
{
    Cell& cell = pattern[row][voice.channel];
    cell.sample = voice.sample;
    cell.period = periodOf(note);
    // Without a volume, an effect already in the cell stays.
    if (volume) {
        setEffect(cell, Effect::SetVolume, *volume);
    }
}

void writeLine(Pattern& pattern, Voice voice, std::span<const Step> line)
{
    int row = 0;
    for (const Step& step : line) {
        if (step.note) {
            writeNote(pattern, voice, row, *step.note);
            if (step.rows >= vibratoMinimumRows) {
                // A note of 8 rows starting on row 16 gets vibrato on rows 20 to 23.
                for (int held = row + rowsPerBeat; held < row + step.rows; ++held) {
                    setEffect(pattern[held][voice.channel], Effect::Vibrato, gentleVibrato);
                }
            }
        } else {
            // The silence ends with the next note, whose sample number restores the sample's
            // volume.
            setEffect(pattern[row][voice.channel], Effect::SetVolume, 0);
        }
        row += step.rows;
    }
}

void fadeOut(Pattern& pattern, int channel, int fromRow, int toRow)
{
    for (int row = fromRow; row <= toRow; row += 2) {
        Cell& cell = pattern[row][channel];
        // Period 0 means no note starts here; a vibrato on such a row is replaced by the slide.
        if (cell.period == 0) {
            setEffect(cell, Effect::VolumeSlide, slowFade);
        }
    }
}

void breakAfter(Pattern& pattern, int channel, int row)
{
    setEffect(pattern[row][channel], Effect::PatternBreak, 0);
}

void setPanning(Pattern& pattern, int channel, std::uint8_t position)
{
    // This takes row 0's effect slot, so a line that opens with a rest must be written before it.
    setEffect(pattern[0][channel], Effect::Panning, position);
}

}  // namespace tunegen
