/*
 * Turns constant tables of chords, melody steps and drum strings into the patterns and play order
 * of a four-channel tune. A Section names the material for one pattern, and writeSection lays it
 * out chord by chord, then adds melody, drums and any ending. composeTune renders each section
 * once, in table order, because the entries of the play order are indices into that list. The
 * table's lengths and drum symbols are checked at compile time, so the writers index rows and
 * characters without checks of their own.
 */
#include "tunegen/song.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "composition.h"
#include "synth.h"
#include "tunegen/pitch.h"

namespace tunegen {
namespace {

using enum Note;

// With the 64 rows that the harmony tables add up to, a pattern holds four bars.
constexpr int rowsPerBar = 16;
constexpr int barsPerPattern = rowsPerPattern / rowsPerBar;

// Sample slots, in the order composeTune lists the samples.
enum Slot : std::uint8_t { leadSlot = 1, keysSlot, bassSlot, kickSlot, snareSlot, hatSlot };

// Kick, snare and hat share this one channel, so a new hit cuts off the one still sounding.
constexpr int drumChannel = 0;
constexpr Voice bass{1, bassSlot};
constexpr Voice lead{2, leadSlot};
constexpr Voice keys{3, keysSlot};

// Each drum note is used twice: to synthesise the sample for that playback rate and to trigger it
// in drumHits. Changing the constant keeps the two in step, so the drum's length and pitch stay as
// designed.
constexpr Note kickNote = C3;
constexpr Note snareNote = C3;
// The highest note reads the hat fastest, which keeps its hiss bright.
constexpr Note hatNote = B3;

// Below the bass sample's own volume of 38, so the repeated root sits behind the downbeat.
constexpr std::uint8_t softBassVolume = 28;

struct Chord {
    Note bassRoot;
    Note bassFifth;
    std::array<Note, 3> tones;  // keys voicing, low to high
};

// B flat is spelled As, as the tracker has sharps only. The keys voicings use inversions that stay
// between E2 and D3, so the hand hardly moves from chord to chord, while each bass fifth lies
// seven semitones above its root.
constexpr Chord fMajor{F2, C3, {F2, A2, C3}};
constexpr Chord dMinor{D2, A2, {F2, A2, D3}};
constexpr Chord gMinor{G1, D2, {G2, As2, D3}};
constexpr Chord aMinor{A1, E2, {E2, A2, C3}};
constexpr Chord bFlatMajor{As1, F2, {F2, As2, D3}};
constexpr Chord cMajor{C2, G2, {E2, G2, C3}};

struct ChordSpan {
    Chord chord;
    int rows;
};

// The rows of a progression must add up to one full pattern. The cadence does it with two half-bar
// chords: 16 + 16 + 8 + 8 + 16 = 64.
constexpr ChordSpan homeProgression[] = {{fMajor, 16}, {dMinor, 16}, {bFlatMajor, 16}, {cMajor, 16}};
constexpr ChordSpan cadenceProgression[] = {{fMajor, 16}, {dMinor, 16}, {gMinor, 8}, {cMajor, 8}, {fMajor, 16}};
constexpr ChordSpan liftProgression[] = {{bFlatMajor, 16}, {cMajor, 16}, {aMinor, 16}, {dMinor, 16}};
constexpr ChordSpan turnProgression[] = {{bFlatMajor, 16}, {cMajor, 16}, {dMinor, 16}, {cMajor, 16}};
constexpr ChordSpan closingProgression[] = {{bFlatMajor, 16}, {cMajor, 16}, {fMajor, 32}};

constexpr std::nullopt_t rest = std::nullopt;

// Each step is a note and its length in rows. Lines are as long as a pattern, with rests counted:
// the first bar here is 6 + 2 + 4 + 4 = 16.
constexpr Step themeCall[] = {
    {C3, 6},  {A2, 2}, {F2, 4}, {A2, 4}, {D3, 6},  {C3, 2},   {A2, 8},
    {As2, 6}, {A2, 2}, {G2, 4}, {F2, 4}, {G2, 12}, {rest, 4},
};
constexpr Step themeAnswer[] = {
    {C3, 6}, {A2, 2},  {F2, 4}, {A2, 4}, {D3, 6}, {E3, 2},  {F3, 8},
    {D3, 4}, {As2, 4}, {A2, 2}, {G2, 2}, {E2, 4}, {F2, 12}, {rest, 4},
};
constexpr Step liftCall[] = {
    {rest, 2}, {D3, 2}, {F3, 6}, {D3, 2}, {C3, 4}, {E3, 6},  {D3, 2},
    {C3, 4},   {G2, 4}, {A2, 6}, {C3, 2}, {E3, 8}, {D3, 12}, {rest, 4},
};
constexpr Step turnLine[] = {
    {rest, 2}, {D3, 2}, {F3, 6}, {G3, 2}, {F3, 4}, {E3, 6}, {D3, 2},  {C3, 4},
    {E3, 4},   {F3, 6}, {E3, 2}, {D3, 4}, {A2, 4}, {C3, 8}, {As2, 4}, {G2, 4},
};
constexpr Step breakdownLine[] = {
    {rest, 8}, {C3, 8}, {D3, 12}, {C3, 4}, {As2, 8}, {D3, 8}, {C3, 16},
};
constexpr Step outroLine[] = {
    {C3, 6}, {A2, 2}, {F2, 8}, {D3, 6}, {C3, 2}, {A2, 8}, {As2, 6}, {A2, 2}, {G2, 8}, {E2, 8}, {G2, 8},
};
constexpr Step closingLine[] = {
    {rest, 4}, {D3, 4}, {C3, 8}, {As2, 4}, {A2, 4}, {G2, 8}, {F2, 32},
};

// One bar of drums, a row per character: K kick, S snare, H hat, h soft hat.
struct DrumHit {
    char symbol;
    std::uint8_t sample;
    Note note;
    std::optional<std::uint8_t> volume;
};
// Also the alphabet that isDrumBar accepts, so a symbol added here becomes legal in the bars
// below. H and h play the same sample and note and differ in volume alone.
constexpr DrumHit drumHits[] = {
    {'K', kickSlot, kickNote, std::nullopt},
    {'S', snareSlot, snareNote, std::nullopt},
    {'H', hatSlot, hatNote, std::nullopt},
    {'h', hatSlot, hatNote, 15},
};

constexpr std::string_view silentBar = "................";
constexpr std::string_view softHats = "h...h...h...h...";
constexpr std::string_view eighthHats = "h.h.h.h.h.h.h.hh";
constexpr std::string_view pulse = "K...h...K...h...";
constexpr std::string_view pulseFill = "K...h...K.h.S.S.";
// Snare on the third beat: a half-time feel that keeps the tune unhurried.
constexpr std::string_view groove = "K.h.H.h.S.h.H.h.";
// Adds a kick on row 7, one row ahead of the snare on row 8.
constexpr std::string_view grooveLift = "K.h.H.hKS.h.H.h.";
constexpr std::string_view grooveFill = "K.h.H.h.S.h.S.SS";
constexpr std::string_view lastHit = "K...............";

enum class BassStyle { silent, held, groove };
enum class KeysStyle { eighths, quarters, rolled };

// Fades the melodic voices out from one row and ends the song on another.
struct Ending {
    // Both rows count from 0 at the start of the pattern, not of the song.
    int fadeFromRow;
    int lastRow;
};

// One pattern's worth of music.
struct Section {
    // The spans only refer to the tables above, which have static storage and so outlive any
    // Section.
    std::span<const ChordSpan> harmony;
    std::span<const Step> melody;  // empty: no lead
    BassStyle bass;
    KeysStyle keys;
    std::array<std::string_view, barsPerPattern> drums;
    std::optional<Ending> ending = std::nullopt;
};

// Pattern numbers; `sections` lists them in this order.
enum SectionName : std::uint8_t { intro, pulseIn, call, answer, lift, turn, breakdown, outro, closing };

// Nine patterns serve twelve order entries, since call, answer and turn are played twice. An edit
// to one of those is heard in both places.
constexpr std::array<Section, 9> sections{{
    {homeProgression, {}, BassStyle::silent, KeysStyle::eighths, {silentBar, silentBar, softHats, eighthHats}},
    {homeProgression, {}, BassStyle::held, KeysStyle::eighths, {pulse, pulse, pulse, pulseFill}},
    {homeProgression, themeCall, BassStyle::groove, KeysStyle::eighths, {groove, groove, groove, grooveFill}},
    {cadenceProgression, themeAnswer, BassStyle::groove, KeysStyle::eighths, {groove, groove, groove, grooveFill}},
    {liftProgression,
     liftCall,
     BassStyle::groove,
     KeysStyle::eighths,
     {grooveLift, grooveLift, grooveLift, grooveFill}},
    {turnProgression,
     turnLine,
     BassStyle::groove,
     KeysStyle::eighths,
     {grooveLift, grooveLift, grooveLift, grooveFill}},
    {homeProgression, breakdownLine, BassStyle::held, KeysStyle::quarters, {softHats, softHats, softHats, eighthHats}},
    {homeProgression, outroLine, BassStyle::groove, KeysStyle::eighths, {groove, groove, groove, pulse}},
    {closingProgression,
     closingLine,
     BassStyle::held,
     KeysStyle::rolled,
     {pulse, pulse, lastHit, silentBar},
     Ending{.fadeFromRow = 40, .lastRow = 59}},
}};

// Intro, theme, variation, a quiet breakdown, the theme again, and the close.
constexpr std::array<std::uint8_t, 12> order{
    intro, pulseIn, call, answer, lift, turn, breakdown, call, answer, turn, outro, closing,
};

// writeDrums reads 16 characters from each bar unchecked, so the length matters as much as the
// symbols. The dot has no entry in drumHits and is therefore allowed separately.
constexpr bool isDrumBar(std::string_view bar)
{
    return bar.size() == rowsPerBar && std::ranges::all_of(bar, [](char symbol) {
               return symbol == '.' ||
                      std::ranges::any_of(drumHits, [symbol](const DrumHit& hit) { return hit.symbol == symbol; });
           });
}

constexpr bool fillsPattern(const Section& section)
{
    return totalRows(section.harmony) == rowsPerPattern &&
           (section.melody.empty() || totalRows(section.melody) == rowsPerPattern) &&
           std::ranges::all_of(section.drums, isDrumBar);
}
// A miscounted melody, progression or drum bar stops the build here instead of shifting the music
// or running past the pattern.
static_assert(std::ranges::all_of(sections, fillsPattern));

// `start` and `rows` give the chord's place in the pattern. The groove writes its second root six
// rows in without checking, so a chord under it needs at least seven rows; the shortest one used
// has eight.
void writeBass(Pattern& pattern, BassStyle style, const Chord& chord, int start, int rows)
{
    switch (style) {
    case BassStyle::silent:
        return;
    case BassStyle::held:
        // One note covers the whole chord because the bass sample loops its last cycle and does
        // not die away.
        writeNote(pattern, bass, start, chord.bassRoot);
        return;
    case BassStyle::groove:
        // Root, root again on the "and" of beat two, fifth on beat four.
        for (int bar = start; bar < start + rows; bar += rowsPerBar) {
            writeNote(pattern, bass, bar, chord.bassRoot);
            writeNote(pattern, bass, bar + 6, chord.bassRoot, softBassVolume);
            // A half-bar chord gets no fifth. G minor at row 32 lasts 8 rows, so its fifth would
            // land on row 44, inside the C major that starts at row 40.
            if (start + rows - bar >= rowsPerBar) {
                writeNote(pattern, bass, bar + 12, chord.bassFifth);
            }
        }
        return;
    }
}

// The pattern of broken tones restarts with each chord, so a chord opens on its lowest tone. The
// rolled style needs at least nine rows, as its third tone falls eight rows after the start.
void writeKeys(Pattern& pattern, KeysStyle style, const Chord& chord, int start, int rows)
{
    if (style == KeysStyle::rolled) {
        // Spread once upwards and left to ring.
        for (int tone = 0; tone < 3; ++tone) {
            writeNote(pattern, keys, start + 4 * tone, chord.tones[tone]);
        }
        return;
    }
    constexpr int brokenChord[] = {0, 1, 2, 1};
    // Eighths give a 16-row chord eight notes, tones 0 1 2 1 twice over; quarters give it four,
    // one pass.
    const int step = style == KeysStyle::eighths ? 2 : 4;
    for (int row = start, index = 0; row < start + rows; row += step, ++index) {
        writeNote(pattern, keys, row, chord.tones[brokenChord[index % 4]]);
    }
}

void writeDrums(Pattern& pattern, const std::array<std::string_view, barsPerPattern>& bars)
{
    for (int bar = 0; bar < barsPerPattern; ++bar) {
        for (int beat = 0; beat < rowsPerBar; ++beat) {
            for (const DrumHit& hit : drumHits) {
                if (hit.symbol == bars[bar][beat]) {
                    // A character on row 8 of bar 1 lands on pattern row 1 * 16 + 8 = 24. Dots
                    // match no hit and leave the cell as it was.
                    writeNote(pattern, Voice{drumChannel, hit.sample}, bar * rowsPerBar + beat, hit.note, hit.volume);
                }
            }
        }
    }
}

Pattern writeSection(const Section& section)
{
    Pattern pattern{};
    int start = 0;
    for (const ChordSpan& span : section.harmony) {
        writeBass(pattern, section.bass, span.chord, start, span.rows);
        writeKeys(pattern, section.keys, span.chord, start, span.rows);
        // For the cadence the chords start at rows 0, 16, 32, 40 and 48.
        start += span.rows;
    }
    writeLine(pattern, lead, section.melody);
    writeDrums(pattern, section.drums);
    // In the closing section the last chord starts at row 32 and its rolled keys finish at row 40,
    // which is where the fade begins.
    if (section.ending) {
        for (const Voice& voice : {lead, keys, bass}) {
            fadeOut(pattern, voice.channel, section.ending->fadeFromRow, section.ending->lastRow);
        }
        // A cell holds a single effect, so the break goes on the drum channel, which the fades
        // leave alone and which is silent in that last bar.
        breakAfter(pattern, drumChannel, section.ending->lastRow);
    }
    return pattern;
}

}  // namespace

Module composeTune()
{
    // The sample list must follow the Slot enum, whose numbers start at 1: leadSlot is the first
    // entry here.
    Module tune{
        .title = "quorvale",
        .samples = {leadSample(), keysSample(), bassSample(), kickSample(kickNote), snareSample(snareNote),
                    hatSample(hatNote)},
        .patterns = {},
        .order = {order.begin(), order.end()},
    };
    for (const Section& section : sections) {
        tune.patterns.push_back(writeSection(section));
    }
    // The Amiga puts channels 1 and 4 hard left and 2 and 3 hard right; drawing
    // them in keeps the bass and drums centred. The intro's first row is free for it.
    Pattern& first = tune.patterns[order.front()];
    // 0x80 is the centre. Lead and keys sit 0x28 to either side of it, each on the side where its
    // channel would be hard-panned. These effects need cells without a volume change, so a soft
    // hat on the intro's first row would compete with them.
    setPanning(first, drumChannel, 0x80);
    setPanning(first, bass.channel, 0x80);
    setPanning(first, lead.channel, 0xA8);
    setPanning(first, keys.channel, 0x58);
    return tune;
}

}  // namespace tunegen
