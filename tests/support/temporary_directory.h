// A fresh directory for one test, removed with everything in it afterwards,
// and the small file helpers the tests build their fixtures with.
#pragma once

#include <string>
#include <string_view>

namespace wrenfold::testing {

class TemporaryDirectory {
public:
    // Created under $TMPDIR (or /tmp), or under parent when given.
    explicit TemporaryDirectory(const std::string& parent = {});
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    ~TemporaryDirectory();

    const std::string& path() const { return path_; }
    // path() + "/" + relative
    std::string operator/(std::string_view relative) const;

private:
    std::string path_;
};

// Writes content to path, creating missing parent directories.
void writeFile(const std::string& path, std::string_view content);
// The whole content of path; empty when it cannot be read.
std::string readFile(const std::string& path);
// The names in a directory, sorted, without "." and "..".
std::string listDirectory(const std::string& path);
// "name=content" for each file in the directory, in byte order of the names;
// content that is not printable text is described, as textOrDescription does.
std::string folderContents(const std::string& path);

// Drive-style text for a host path: "/tmp/x/MATCH.LOG" gives "C:\tmp\x\MATCH.LOG".
std::string driveText(std::string_view hostPath);
// The log line naming a host path from the drive root: ".\tmp\x\A.BIN".
std::string entryLine(std::string_view hostPath);

}  // namespace wrenfold::testing
