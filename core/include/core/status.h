// What came of a step of a run, or of a whole run: ok, or why not: the step
// that failed, the errno of its cause, and the path as typed it was about.
// Made without allocating, so that even running out of memory can be told.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wrenfold {

class [[nodiscard]] Status {
public:
    enum class Code : std::uint8_t {
        Ok,
        NotFound,            // the path names nothing here, so another spelling may
        SameFile,            // the destination is the source itself: left as it was
        NotARegularFile,     // a folder, FIFO, socket or device: never opened
        OnPseudoFileSystem,  // a file of /proc, /sys and the like: never opened
        TemporaryName,       // named as the run's own temporary files are: refused
        Failed,
    };

    // Ok.
    constexpr Status() = default;
    // The step failed for the reason errorNumber (0 when detail says it all);
    // detail, when given, is a few words of why in place of the system's.
    static constexpr Status failed(const char* step, int errorNumber, std::string_view pathAsTyped = {},
                                   const char* detail = nullptr)
    {
        return Status(Code::Failed, step, errorNumber, pathAsTyped, detail);
    }
    // As failed, but NotFound for the errors by which a path names nothing
    // here (namesNothing).
    static Status fromErrno(const char* step, int errorNumber);
    static constexpr Status sameFile() { return Status(Code::SameFile, "", 0, {}, nullptr); }
    // The step refused what it met, as code says, for the reason detail.
    static constexpr Status refused(Code code, const char* step, const char* detail)
    {
        return Status(code, step, 0, {}, detail);
    }

    bool ok() const { return code_ == Code::Ok; }
    Code code() const { return code_; }
    const char* step() const { return step_; }
    int errorNumber() const { return errorNumber_; }
    // Valid as long as the text it was made from.
    std::string_view pathAsTyped() const { return path_; }
    const char* detail() const { return detail_; }

    // The step and why, e.g. "open the source: No such file or directory".
    std::string cause() const;

private:
    constexpr Status(Code code, const char* step, int errorNumber, std::string_view path, const char* detail)
        : code_(code), step_(step), errorNumber_(errorNumber), path_(path), detail_(detail)
    {
    }

    Code code_ = Code::Ok;
    const char* step_ = "";
    int errorNumber_ = 0;
    std::string_view path_;
    const char* detail_ = nullptr;
};

// True for the errors by which a path names nothing here, so that another
// spelling of it may: ENOENT, ENOTDIR, EILSEQ (a name the file system cannot
// hold, as NTFS and exFAT drivers answer for bytes that are not UTF-8) and
// ENAMETOOLONG.
bool namesNothing(int errorNumber);

}  // namespace wrenfold
