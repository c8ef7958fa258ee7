// Sole owner of a POSIX file descriptor: closes it when it goes out of scope.
#pragma once

#include <unistd.h>

#include <utility>

namespace wrenfold {

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    // Closes what it held at once, not when the moved-from one goes.
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    // The descriptor, or -1 when none is held.
    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    // Gives up ownership: the caller closes what this returns.
    int release() { return std::exchange(fd_, -1); }

private:
    void reset()
    {
        // A failed close after reading changes nothing the caller could act on.
        if (fd_ >= 0)
            ::close(fd_);
    }

    int fd_ = -1;
};

}  // namespace wrenfold
