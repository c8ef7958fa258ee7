#include "music/mod_bass.h"

#include <dlfcn.h>

#include <system_error>
#include <utility>

namespace wrenfold::modBass {

namespace {

// The dynamic loader's message for the call that just failed.
LibraryFailure loaderFailure()
{
    const char* message = dlerror();
    return LibraryFailure{message != nullptr ? message : "the dynamic loader gave no reason"};
}

// One dlopen handle and the four entry points found in it.
class AudioLibrary {
public:
    // Loads the library at path and looks up its entry points; returns the
    // loader's message when either fails.
    static std::variant<AudioLibrary, LibraryFailure> open(const std::filesystem::path& path)
    {
        // A path with a slash is never searched for; RTLD_LOCAL keeps its
        // symbols out of everything loaded later. RTLD_NODELETE keeps it
        // mapped until the process ends, so nothing unloads the audio thread's
        // code or SDL's memory at exit.
        AudioLibrary library(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
        if (library.handle_ == nullptr)
            return loaderFailure();
        if (!library.find("BASS_Init", library.init) || !library.find("BASS_MusicLoad", library.musicLoad) ||
            !library.find("BASS_ChannelPlay", library.channelPlay) ||
            !library.find("BASS_ChannelStop", library.channelStop))
            return loaderFailure();
        return library;
    }

    AudioLibrary(AudioLibrary&& other) noexcept
        : init(other.init),
          musicLoad(other.musicLoad),
          channelPlay(other.channelPlay),
          channelStop(other.channelStop),
          handle_(std::exchange(other.handle_, nullptr))
    {
    }
    AudioLibrary& operator=(AudioLibrary&&) = delete;
    ~AudioLibrary()
    {
        if (handle_ != nullptr)
            dlclose(handle_);
    }

    BassInitFunction* init = nullptr;
    BassMusicLoadFunction* musicLoad = nullptr;
    BassChannelPlayFunction* channelPlay = nullptr;
    BassChannelStopFunction* channelStop = nullptr;

private:
    explicit AudioLibrary(void* handle) : handle_(handle) {}

    template <typename Function>
    bool find(const char* name, Function*& entry)
    {
        entry = reinterpret_cast<Function*>(dlsym(handle_, name));
        return entry != nullptr;
    }

    void* handle_;
};

// Open for the rest of the process once opened: playback runs on inside it.
std::optional<AudioLibrary> library;

std::optional<LibraryFailure> openDefaultLibrary()
{
    const std::vector<std::filesystem::path> paths = defaultLibraryPaths();
    if (paths.empty())
        return LibraryFailure{"the running program cannot be located, so neither can its audio library"};
    std::string causes;
    for (const std::filesystem::path& path : paths) {
        const std::optional<LibraryFailure> failure = openLibrary(path);
        if (!failure)
            return std::nullopt;
        causes += (causes.empty() ? "" : "\n") + failure->cause;
    }
    return LibraryFailure{causes};
}

}  // namespace

std::vector<std::filesystem::path> defaultLibraryPaths()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    const std::filesystem::path programDirectory = program.parent_path();
    return {programDirectory / WRENFOLD_AUDIO_FILE_NAME,
            (programDirectory / WRENFOLD_AUDIO_INSTALLED_DIR / WRENFOLD_AUDIO_FILE_NAME).lexically_normal()};
}

std::optional<LibraryFailure> openLibrary(const std::filesystem::path& absolutePath)
{
    if (!absolutePath.is_absolute())
        return LibraryFailure{absolutePath.string() + ": not an absolute path, so it is not loaded"};
    if (library)
        return std::nullopt;
    auto opened = AudioLibrary::open(absolutePath);
    if (auto* failure = std::get_if<LibraryFailure>(&opened))
        return std::move(*failure);
    library.emplace(std::move(std::get<AudioLibrary>(opened)));
    return std::nullopt;
}

InitResult BASS_Init(int device, std::uint32_t freq, std::uint32_t flags, std::uintptr_t window, const void* clsid)
{
    if (!library) {
        if (std::optional<LibraryFailure> failure = openDefaultLibrary())
            return std::move(*failure);
    }
    return library->init(device, freq, flags, window, clsid);
}

std::uint32_t loadMusic(std::int32_t mem, const char16_t* file, std::uint32_t offset, std::uint32_t length,
                        std::uint32_t flags, std::uint32_t rate)
{
    if (!library)
        return 0;
    const std::uint64_t wideOffset = offset;  // low half the offset, high half 0
    return library->musicLoad(mem, file, wideOffset, length, flags | BASS_UNICODE, rate);
}

int BASS_ChannelPlay(std::uint32_t handle, int restart)
{
    return library ? library->channelPlay(handle, restart) : 0;
}

int BASS_ChannelStop(std::uint32_t handle)
{
    return library ? library->channelStop(handle) : 0;
}

}  // namespace wrenfold::modBass
