/*
 * Makes a uniquely named folder for a test, removes it afterwards, and supplies helpers that write
 * files, read them back and spell host paths as log text.
 */
#include "temporary_directory.h"

#include "byte_description.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace wrenfold::testing {

namespace fs = std::filesystem;

TemporaryDirectory::TemporaryDirectory(const std::string& parent)
{
    std::string base = parent;
    if (base.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset; otherwise the folder would be made directly under the
        // root.
        base = tmp && *tmp ? tmp : "/tmp";
    }
    std::string pattern = base + "/wrenfold-test-XXXXXX";
    // mkdtemp overwrites the six X's in the string's own buffer, so pattern holds the real name
    // afterwards.
    if (!::mkdtemp(pattern.data()))
        ADD_FAILURE() << "cannot create a temporary directory under " << base;
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory()
{
    std::error_code ignored;
    // Tests may leave read-only folders behind; open them up before removal.
    for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        // Owner rights are added before the iterator steps on, because it opens a folder only when
        // it advances into it. Links are left out, since permissions would follow them to a target
        // that may lie outside this tree.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
}

std::string TemporaryDirectory::operator/(std::string_view relative) const
{
    return path_ + "/" + std::string(relative);
}

void writeFile(const std::string& path, std::string_view content)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out)
        ADD_FAILURE() << "cannot write " << path;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    // If the file could not be opened, nothing is inserted and the result is empty.
    content << in.rdbuf();
    return content.str();
}

namespace {

std::vector<std::string> sortedNames(const std::string& path)
{
    std::vector<std::string> names;
    std::error_code ignored;
    // With an error code, a folder that cannot be opened gives the end iterator, so it lists as
    // having no names.
    for (const auto& entry : fs::directory_iterator(path, ignored))
        names.push_back(entry.path().filename().string());
    // The system returns entries in no fixed order; sorting gives tests a stable text to compare.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::string listDirectory(const std::string& path)
{
    const std::vector<std::string> names = sortedNames(path);
    std::string listing;
    for (const auto& name : names)
        listing += (listing.empty() ? "" : " ") + name;
    return listing;
}

std::string folderContents(const std::string& path)
{
    std::string text;
    for (const std::string& name : sortedNames(path))
        text += (text.empty() ? "" : " ") + name + "=" + textOrDescription(readFile(path + "/" + name));
    return text;
}

std::string driveText(std::string_view hostPath)
{
    std::string text = "C:";
    text += hostPath;
    // The backslash after the colon comes from hostPath's own leading slash: "tmp/x" would give
    // "C:tmp\x".
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

// Needs an absolute hostPath as driveText does, since no separator is added after the dot.
std::string entryLine(std::string_view hostPath)
{
    std::string line = ".";
    line += hostPath;
    std::replace(line.begin(), line.end(), '/', '\\');
    return line;
}

}  // namespace wrenfold::testing
