// Walks the entries of an open directory as the kernel hands them out, many
// to a call, without allocating.
#pragma once

#include "core/status.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <span>

namespace wrenfold {

// Reads the directory open for reading as directory into buffer, and calls
// onEntry(name, type) for every entry, "." and ".." included; name ends with
// a NUL and type is a DT_ value, DT_UNKNOWN where the file system does not
// tell. Fails where a read fails, after the entries read before.
template <typename OnEntry>
Status forEachDirectoryEntry(int directory, std::span<char> buffer, OnEntry onEntry)
{
    for (;;) {
        const ssize_t got = ::getdents64(directory, buffer.data(), buffer.size());
        if (got < 0)
            return Status::failed("list a folder (getdents64)", errno);
        if (got == 0)
            return {};
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer.data() + at);
            at += entry->d_reclen;
            onEntry(static_cast<const char*>(entry->d_name), entry->d_type);
        }
    }
}

}  // namespace wrenfold
