// modBass and the music start and stop against a recording stand-in for the
// audio library: every argument as passed, and lstMusic as it is left.
#include "music/mod_bass.h"
#include "music/music.h"
#include "recording_audio.h"
#include "ui/form1.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QListWidget>

#include <optional>
#include <string>

namespace {

using namespace wrenfold;

// The record inside the library modBass has opened.
RecordedCalls& records()
{
    // Looked up once and kept for later calls, since the record stays at one address while the
    // library is loaded.
    static RecordedCalls* calls = [] {
        // RTLD_NOLOAD loads nothing: it finds the library only if it is loaded already, so
        // openLibrary must come before the first call of records.
        void* handle = dlopen(RECORDING_AUDIO_PATH, RTLD_NOW | RTLD_NOLOAD);
        auto* function = reinterpret_cast<RecordedCallsFunction*>(dlsym(handle, "recordedCalls"));
        RecordedCalls* found = function();
        dlclose(handle);  // modBass keeps it open
        return found;
    }();
    return *calls;
}

// Starts the music at form's load and stops it at its unload, as the
// application does, keeping how the start ended in started.
void attachMusic(Form1& form, std::optional<MusicStart>& started)
{
    // form is the context too, so both connections end with it. started is captured by reference
    // and must still exist when load fires.
    QObject::connect(&form, &Form1::load, &form, [&form, &started] { started = startMusic(form); });
    QObject::connect(&form, &Form1::unload, &form, [&form] { stopMusic(form); });
}

class ModBassTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, and with it records from looking
        // for a library that is not open.
        const auto failure = modBass::openLibrary(RECORDING_AUDIO_PATH);
        ASSERT_FALSE(failure) << failure->cause;
    }

    // Forgets earlier calls and has loads answer with handle.
    static void startRecording(std::uint32_t handle)
    {
        // The reset comes first because it also clears loadAnswer.
        records() = RecordedCalls{};
        records().loadAnswer = handle;
    }
};

struct HandleCase {
    const char* name;
    std::uint32_t handle;
};

// The last two do not fit a signed 32-bit integer: read as one, 0x80000001 is -2147483647 and
// 0xFFFFFFFF is -1.
const HandleCase handleCases[] = {
    {"the first handle", 1},
    {"a handle with the top bit set", 0x80000001u},
    {"the largest handle", 0xFFFFFFFFu},
};

TEST_F(ModBassTest, StartAndStopPassTheirArgumentsAndKeepTheHandleInTheList)
{
    for (const HandleCase& row : handleCases) {
        SCOPED_TRACE(row.name);
        startRecording(row.handle);
        Form1 form;
        std::optional<MusicStart> started;
        attachMusic(form, started);
        // show fires load, and so startMusic, before it returns; the recording must be set up by
        // then.
        form.show();
        EXPECT_EQ(started, MusicStart::OutputOpen);

        // A reference to the live record, so the stop made by close further down shows through it
        // as well.
        const RecordedCalls& calls = records();
        EXPECT_EQ(calls.initCalls, 1);
        EXPECT_EQ(calls.device, -1);
        EXPECT_EQ(calls.freq, 44100u);
        EXPECT_EQ(calls.initFlags, 0u);
        EXPECT_EQ(calls.window, static_cast<std::uintptr_t>(form.winId()));
        EXPECT_EQ(calls.clsid, nullptr);

        EXPECT_EQ(calls.loadCalls, 1);
        EXPECT_EQ(calls.mem, 0);
        EXPECT_EQ(std::u16string(calls.file), u"quorvale.mod");
        EXPECT_EQ(calls.offset, std::uint64_t{0});
        EXPECT_EQ(calls.length, 0u);
        // The tune's flags with the top bit for a UTF-16 name added: 0x8000A300.
        EXPECT_EQ(calls.loadFlags, 0xA300u | 0x80000000u);
        EXPECT_EQ(calls.rate, 0u);

        const QListWidget* list = form.lstMusic();
        // Fatal, because item(0) is null in an empty list.
        ASSERT_EQ(list->count(), 1);
        EXPECT_EQ(list->item(0)->text(), QStringLiteral("quorvale.mod"));
        const QVariant data = list->item(0)->data(Qt::UserRole);
        // value<quint32> would convert from other number types too, so the stored type is checked
        // by itself.
        EXPECT_EQ(data.typeId(), QMetaType::UInt);
        EXPECT_EQ(data.value<quint32>(), row.handle);
        EXPECT_EQ(list->currentRow(), 0);

        EXPECT_EQ(calls.playCalls, 1);
        EXPECT_EQ(calls.playHandle, row.handle);
        EXPECT_EQ(calls.restart, 0);
        EXPECT_EQ(calls.stopCalls, 0);

        form.close();
        EXPECT_EQ(calls.stopCalls, 1);
        EXPECT_EQ(calls.stopHandle, row.handle);
    }
}

TEST_F(ModBassTest, WithoutATuneNothingIsListedPlayedOrStopped)
{
    // A load answer of 0 stands for no tune. The output still opens, so startMusic reports
    // OutputOpen while the list stays empty.
    startRecording(0);
    Form1 form;
    std::optional<MusicStart> started;
    attachMusic(form, started);
    form.show();
    EXPECT_EQ(started, MusicStart::OutputOpen);
    EXPECT_EQ(records().loadCalls, 1);
    EXPECT_EQ(form.lstMusic()->count(), 0);
    EXPECT_EQ(form.lstMusic()->currentRow(), -1);
    form.close();
    EXPECT_EQ(records().playCalls, 0);
    EXPECT_EQ(records().stopCalls, 0);
}

struct WideningCase {
    const char* name;
    std::uint32_t offset;
    std::uint32_t flags;
    std::uint64_t passedOffset;
    std::uint32_t passedFlags;
};

// A sign-extended 0x80000000 would arrive as 0xFFFFFFFF80000000. The flag must be merged, not
// summed: given already, 0x80000000 stays as it is, where a 32-bit sum would wrap to 0.
const WideningCase wideningCases[] = {
    {"offset 0 and the tune's flags", 0, 0xA300, 0, 0x8000A300},
    {"an offset with its top bit set stays unsigned", 0x80000000u, 0, 0x0000000080000000u, 0x80000000u},
    {"the largest offset, the UTF-16 flag given already", 0xFFFFFFFFu, 0x80000000u, 0x00000000FFFFFFFFu, 0x80000000u},
};

TEST_F(ModBassTest, LoadMusicWidensTheOffsetAddsTheUnicodeFlagAndReturnsTheHandleUnchanged)
{
    for (const WideningCase& row : wideningCases) {
        SCOPED_TRACE(row.name);
        startRecording(0xCAFE0001u);
        EXPECT_EQ(modBass::loadMusic(7, u"x.mod", row.offset, 1234, row.flags, 22050), 0xCAFE0001u);
        const RecordedCalls& calls = records();
        EXPECT_EQ(calls.mem, 7);
        EXPECT_EQ(std::u16string(calls.file), u"x.mod");
        EXPECT_EQ(calls.offset, row.passedOffset);
        EXPECT_EQ(calls.length, 1234u);
        EXPECT_EQ(calls.loadFlags, row.passedFlags);
        EXPECT_EQ(calls.rate, 22050u);
    }
}

TEST_F(ModBassTest, ARelativeLibraryPathIsNeverLoaded)
{
    // dlopen would search the library path for the first name and take the second from the working
    // directory.
    for (const char* path : {"libwrenfold-audio.so", "./libwrenfold-audio.so"}) {
        SCOPED_TRACE(path);
        const auto failure = modBass::openLibrary(path);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->cause, std::string(path) + ": not an absolute path, so it is not loaded");
    }
}

}  // namespace
