// The source of a copy, as finding an entry hands it to copying it: a regular
// file open for reading, what it is, and the name its copy takes.
#pragma once

#include "core/file_descriptor.h"

#include <sys/stat.h>

#include <string>

namespace wrenfold {

struct Source {
    FileDescriptor file;  // open for reading
    struct stat status {};
    // Its own directory entry: the link's where the entry is a symbolic link.
    struct stat entry {};
    std::string fileName;  // the copy's name, as the entry writes it
};

}  // namespace wrenfold
