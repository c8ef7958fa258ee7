/*
 * Makes a uniquely named directory on construction and deletes its tree on destruction.
 */
#include "temporary_directory.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

TemporaryDirectory::TemporaryDirectory()
{
    // mkdtemp replaces the X's in place.
    std::string pattern = (std::filesystem::temp_directory_path() / "wrenfold-music-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary directory");
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory()
{
    // Keeps a failed removal from throwing.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}
