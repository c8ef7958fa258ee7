/*
 * Pins down the numbers a ProTracker player relies on: the note periods, the four-byte packing of
 * a cell and the byte offsets of a whole encoded module. The first tests compare small tables of
 * cases with literal values. The last one encodes a tiny hand-made module and reads it back at
 * offsets written out here, independently of the writer's own constants.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tunegen/mod_writer.h"
#include "tunegen/pitch.h"

namespace tunegen {
namespace {

// The cases include both ends of the table and the seams between octaves, where a missing or
// doubled entry would shift the notes that follow.
TEST(PeriodTable, NotesHaveProTrackerPeriods)
{
    struct Case {
        Note note;
        std::uint16_t period;
    };
    const Case cases[] = {
        {Note::C1, 856}, {Note::Cs1, 808}, {Note::B1, 453}, {Note::C2, 428},
        {Note::A2, 254}, {Note::As2, 240}, {Note::C3, 214}, {Note::B3, 113},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(periodOf(c.note), c.period) << "note index " << static_cast<int>(c.note);
    }
}

// The table holds whole numbers, so doubling may miss by one: B-1 is 453, while twice B-2 is 2 *
// 226 = 452.
TEST(PeriodTable, EachOctaveHalvesThePeriod)
{
    // Stops at 24 so that the note an octave up stays within the 36 entries.
    for (int semitone = 0; semitone < 24; ++semitone) {
        const int period = periodOf(static_cast<Note>(semitone));
        const int octaveUp = periodOf(static_cast<Note>(semitone + 12));
        EXPECT_NEAR(period, 2 * octaveUp, 1) << "semitone " << semitone;
        EXPECT_GT(period, periodOf(static_cast<Note>(semitone + 1))) << "semitone " << semitone;
    }
}

TEST(CellEncoding, SplitsSampleAcrossNibbles)
{
    struct Case {
        const char* name;
        Cell cell;
        std::array<std::uint8_t, 4> bytes;
    };
    // Sample 17 is 0x11 and period 428 is 0x1AC. The sample's high nibble joins the period's top
    // bits as 0x11, 0xAC follows, and its low nibble joins effect 0xC as 0x1C.
    const Case cases[] = {
        {"empty", Cell{}, {0x00, 0x00, 0x00, 0x00}},
        {"low sample, long period", Cell{3, 856, Effect::None, 0}, {0x03, 0x58, 0x30, 0x00}},
        {"high sample with effect", Cell{17, 428, Effect::SetVolume, 0x20}, {0x11, 0xAC, 0x1C, 0x20}},
        {"effect alone", Cell{0, 0, Effect::PatternBreak, 0}, {0x00, 0x00, 0x0D, 0x00}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encodeCell(c.cell), c.bytes) << c.name;
    }
}

// Offsets of the M.K. layout: 20-byte title, 31 headers of 30 bytes, then
// song length, restart byte, 128 order entries and the tag.
constexpr std::size_t firstHeader = 20;
constexpr std::size_t headerSize = 30;
// The sum 20 + 31 * 30.
constexpr std::size_t songLengthAt = 950;
constexpr std::size_t orderAt = 952;
constexpr std::size_t tagAt = 1080;
constexpr std::size_t patternsAt = 1084;
// 64 rows of 4 cells of 4 bytes.
constexpr std::size_t patternSize = 1024;

// Does not check the offset, so the caller must know that two bytes exist there.
std::uint16_t bigEndianAt(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

TEST(ModuleLayout, PlacesHeadersPatternsAndSampleData)
{
    Module module;
    module.title = "a title longer than twenty bytes";
    Sample looped{.name = "tone",
                  .data = std::vector<std::int8_t>(1000, 5),
                  .volume = 40,
                  .loopStart = 600,
                  .loopLength = 400};
    module.samples = {Sample{.name = "click", .data = {0, 0, 9, -9}, .volume = 64}, looped};
    // The order never plays pattern 1, yet it must be stored: the highest entry is 2, so a player
    // expects three patterns.
    module.patterns.resize(3);
    module.patterns[2][1][3] = Cell{2, 214, Effect::None, 0};
    module.order = {2, 0, 2};

    const auto bytes = encodeModule(module);

    // Fatal on purpose, since the reads below index straight into the buffer. The total is 1084 +
    // 3072 + 1004 = 5160.
    ASSERT_EQ(bytes.size(), patternsAt + 3 * patternSize + 4 + 1000);
    // The title fills its field to the last byte, with no terminating zero.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 20), "a title longer than ");
    const std::size_t click = firstHeader;
    EXPECT_EQ(std::string(bytes.begin() + click, bytes.begin() + click + 5), "click");
    // Within a header the length is at 22, volume at 25, loop start at 26 and loop length at 28.
    // Lengths count words, so four bytes read as 2.
    EXPECT_EQ(bigEndianAt(bytes, click + 22), 2);
    EXPECT_EQ(bigEndianAt(bytes, click + 28), 1) << "no loop is a loop of one word";
    const std::size_t tone = firstHeader + headerSize;
    EXPECT_EQ(bigEndianAt(bytes, tone + 22), 500);
    EXPECT_EQ(bytes[tone + 25], 40);
    EXPECT_EQ(bigEndianAt(bytes, tone + 26), 300);
    EXPECT_EQ(bigEndianAt(bytes, tone + 28), 200);
    const std::size_t unused = firstHeader + 30 * headerSize;
    EXPECT_EQ(bigEndianAt(bytes, unused + 22), 0);
    EXPECT_EQ(bigEndianAt(bytes, unused + 28), 1);

    EXPECT_EQ(bytes[songLengthAt], 3);
    // The fourth value is padding after the three real entries.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + orderAt, bytes.begin() + orderAt + 4),
              (std::vector<std::uint8_t>{2, 0, 2, 0}));
    EXPECT_EQ(std::string(bytes.begin() + tagAt, bytes.begin() + tagAt + 4), "M.K.");

    // Pattern 2, row 1, channel 3, counted from 0: seven cells, or 28 bytes, into the third
    // pattern.
    const std::size_t cell = patternsAt + 2 * patternSize + (1 * 4 + 3) * 4;
    EXPECT_EQ(bytes[cell + 1], 214);
    EXPECT_EQ(bytes[cell + 2], 0x20);
    const std::size_t samplesAt = patternsAt + 3 * patternSize;
    // Samples follow each other without a gap: offset 2 is the click's third byte, offset 4 the
    // tone's first.
    EXPECT_EQ(static_cast<std::int8_t>(bytes[samplesAt + 2]), 9);
    EXPECT_EQ(static_cast<std::int8_t>(bytes[samplesAt + 4]), 5);
}

}  // namespace
}  // namespace tunegen
