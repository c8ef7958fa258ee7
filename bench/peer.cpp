// The peers that no ready-made program stands for, each a command doing the
// least its job needs, run as a process of its own as the run is; the
// benchmark's table says what each does. LIST holds one host path a line; a
// copier copies each file into OUTPUT under its bare name and ends with one
// syncfs there. Exits 1 after saying on stderr what failed, 2 on bad usage.
//   peer copy-by-path|copy-inside-drive|replace-comparing|list-folders-then-copy LIST OUTPUT
//   peer copy-file-range LIST OUTPUT
//   peer open-inside-drive LIST
//   peer count-line-ends FILE
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "peer: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

template <class OnLine>
void forEachLine(const char* file, OnLine onLine)
{
    std::ifstream lines(file);
    if (!lines)
        fail(std::string("cannot read ") + file);
    for (std::string line; std::getline(lines, line);)
        onLine(line);
}

std::string procPath(int descriptor)
{
    return "/proc/self/fd/" + std::to_string(descriptor);
}

int openDirectory(const char* path, int flags)
{
    const int directory = ::open(path, flags | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        fail(std::string("cannot open ") + path);
    return directory;
}

// path looked up as a stranger's drive must be: inside root, without reading.
int findInsideRoot(int root, const std::string& path)
{
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, root, path.c_str(), &how, sizeof how));
}

// A file open for reading, with what fstat told of it.
struct Opened {
    int descriptor = -1;
    struct stat status {};
};

// Opens path by its path, or as the run must: found inside root, its type
// looked at, then reopened through /proc, so that only a regular file is
// ever opened for reading.
Opened openSource(const std::string& path, int root)
{
    Opened source;
    if (root < 0) {
        source.descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (source.descriptor < 0 || ::fstat(source.descriptor, &source.status) != 0)
            fail("cannot open " + path);
        return source;
    }
    const int found = findInsideRoot(root, path);
    if (found < 0 || ::fstat(found, &source.status) != 0 || !S_ISREG(source.status.st_mode))
        fail("cannot find " + path);
    source.descriptor = ::open(procPath(found).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (source.descriptor < 0)
        fail("cannot open " + path);
    ::close(found);
    return source;
}

// Whether the file at name holds the source's bytes: opened without
// following a link, looked at, reopened for reading and compared.
bool holdsSameBytes(int directory, const std::string& name, const Opened& source)
{
    static char ours[64 * 1024];
    static char theirs[sizeof ours];
    const int found = ::openat(directory, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (found < 0)
        return false;
    struct stat status {};
    bool same = ::fstat(found, &status) == 0 && S_ISREG(status.st_mode) && status.st_size == source.status.st_size;
    const int earlier = same ? ::open(procPath(found).c_str(), O_RDONLY | O_CLOEXEC) : -1;
    same = same && earlier >= 0;
    for (off_t at = 0; same && at < status.st_size;) {
        const ssize_t got = ::pread(source.descriptor, ours, sizeof ours, at);
        same = got > 0 && ::pread(earlier, theirs, sizeof theirs, at) == got &&
               std::memcmp(ours, theirs, static_cast<std::size_t>(got)) == 0;
        at += got;
    }
    if (earlier >= 0)
        ::close(earlier);
    ::close(found);
    return same;
}

// Names an unnamed file: by its descriptor where this process may, else
// through /proc, as the kernel asks of a process without that right.
void link(int file, int directory, const char* name)
{
    static bool byDescriptor = true;
    if (byDescriptor && ::linkat(file, "", directory, name, AT_EMPTY_PATH) == 0)
        return;
    byDescriptor = false;
    if (::linkat(AT_FDCWD, procPath(file).c_str(), directory, name, AT_SYMLINK_FOLLOW) != 0)
        fail(std::string("cannot name ") + name);
}

// A copy as the run makes it: an unnamed file with the source's mode and
// times, named once whole, over an earlier file by a rename when replace.
void copy(const Opened& source, int directory, const std::string& name, bool replace)
{
    const int copy = ::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, source.status.st_mode & 0777);
    if (copy < 0)
        fail("cannot make an unnamed file for " + name);
    for (loff_t from = 0; from < source.status.st_size;) {
        const auto left = static_cast<std::size_t>(source.status.st_size - from);
        const ssize_t copied = ::copy_file_range(source.descriptor, &from, copy, nullptr, left, 0);
        if (copied == 0 || (copied < 0 && errno != EINTR))
            fail("cannot copy to " + name);
    }
    const struct timespec times[2] = {source.status.st_atim, source.status.st_mtim};
    if (::futimens(copy, times) != 0)
        fail("cannot set the times of " + name);
    constexpr const char* temporary = ".peer-copy";
    link(copy, directory, replace ? temporary : name.c_str());
    if (replace && ::renameat(directory, temporary, directory, name.c_str()) != 0)
        fail("cannot rename over " + name);
    ::close(copy);
}

void flush(int directory)
{
    if (::syncfs(directory) != 0)
        fail("cannot write the copies out");
}

enum class Opening { ByPath, InsideTheDrive };
enum class Earlier { None, CompareThenReplace };

int copyEach(const char* list, const char* output, Opening opening, Earlier earlier)
{
    const int directory = openDirectory(output, O_RDONLY);
    const int root = opening == Opening::ByPath ? -1 : openDirectory("/", O_PATH);
    forEachLine(list, [&](const std::string& path) {
        const Opened source = openSource(path, root);
        const std::string name = path.substr(path.rfind('/') + 1);
        if (earlier == Earlier::None || !holdsSameBytes(directory, name, source))
            copy(source, directory, name, earlier == Earlier::CompareThenReplace);
        ::close(source.descriptor);
    });
    flush(directory);
    return 0;
}

// Opens every distinct folder on the way to a listed file once, from "/"
// down, each from its parent, and reads all its entries.
void listFoldersOnTheWay(const char* list)
{
    // Each folder below "/" with NULs between its names, which no name
    // holds: so sorted, a folder comes right before everything below it.
    std::vector<std::string> folders = {""};
    std::unordered_set<std::string> seen;
    std::string lastFolder;
    forEachLine(list, [&](std::string path) {
        path.erase(path.rfind('/'));
        if (path == lastFolder)
            return;
        lastFolder = path;
        std::replace(path.begin(), path.end(), '/', '\0');
        for (path.erase(0, 1); !path.empty() && seen.insert(path).second;) {
            folders.push_back(path);
            const std::size_t parentEnd = path.rfind('\0');
            path.resize(parentEnd == std::string::npos ? 0 : parentEnd);
        }
    });
    std::sort(folders.begin(), folders.end());
    // A deep path holds a descriptor for every folder on it.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    // The folders open from "/" down to the last one listed, by their lengths.
    std::vector<std::pair<std::size_t, int>> way;
    static char entries[32 * 1024];
    for (const std::string& folder : folders) {
        const std::size_t nameStart = folder.rfind('\0') + 1;  // 0 right below "/"
        const std::size_t parentLength = nameStart == 0 ? 0 : nameStart - 1;
        while (!way.empty() && way.back().first != parentLength) {
            ::close(way.back().second);
            way.pop_back();
        }
        const int opened = folder.empty() ? openDirectory("/", O_RDONLY)
                                          : ::openat(way.back().second, folder.c_str() + nameStart,
                                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        for (ssize_t got = 1; got != 0;) {
            got = ::getdents64(opened, entries, sizeof entries);
            if (got < 0)
                fail("cannot open or list the folder " + folder.substr(nameStart));
        }
        way.emplace_back(folder.size(), opened);
    }
    for (const auto& [length, opened] : way)
        ::close(opened);
}

int copyWithCopyFileRange(const char* list, const char* output)
{
    const int directory = openDirectory(output, O_RDONLY);
    forEachLine(list, [&](const std::string& path) {
        const int from = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const std::string name = path.substr(path.rfind('/') + 1);
        const int to = ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (from < 0 || to < 0)
            fail("cannot open " + path + " or its copy");
        for (ssize_t copied = 1; copied != 0;) {
            copied = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
            if (copied < 0 && errno != EINTR)
                fail("cannot copy " + path);
        }
        ::close(to);
        ::close(from);
    });
    flush(directory);
    return 0;
}

int openEachInsideTheDrive(const char* list)
{
    const int root = openDirectory("/", O_PATH);
    forEachLine(list, [&](const std::string& path) {
        if (findInsideRoot(root, path) >= 0)
            errno = EEXIST;
        if (errno != ENOENT)
            fail("cannot look for " + path);
    });
    return 0;
}

int countLineEnds(const char* file)
{
    static char chunk[256 * 1024];
    const int input = ::open(file, O_RDONLY | O_CLOEXEC);
    unsigned long long count = 0;
    for (ssize_t got = 1; got != 0;) {
        got = ::read(input, chunk, sizeof chunk);
        if (got < 0 && errno != EINTR)
            fail(std::string("cannot read ") + file);
        const char* const end = chunk + std::max<ssize_t>(got, 0);
        for (const char* at = chunk;
             (at = static_cast<const char*>(std::memchr(at, '\r', static_cast<std::size_t>(end - at)))); ++at)
            ++count;
    }
    std::printf("%llu\n", count);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Copies take their sources' modes as they are, as the run's do.
    ::umask(0);
    const std::string command = argc > 1 ? argv[1] : "";
    if (argc == 3 && command == "open-inside-drive")
        return openEachInsideTheDrive(argv[2]);
    if (argc == 3 && command == "count-line-ends")
        return countLineEnds(argv[2]);
    if (argc == 4 && command == "copy-by-path")
        return copyEach(argv[2], argv[3], Opening::ByPath, Earlier::None);
    if (argc == 4 && command == "copy-inside-drive")
        return copyEach(argv[2], argv[3], Opening::InsideTheDrive, Earlier::None);
    if (argc == 4 && command == "replace-comparing")
        return copyEach(argv[2], argv[3], Opening::InsideTheDrive, Earlier::CompareThenReplace);
    if (argc == 4 && command == "list-folders-then-copy") {
        listFoldersOnTheWay(argv[2]);
        return copyEach(argv[2], argv[3], Opening::InsideTheDrive, Earlier::None);
    }
    if (argc == 4 && command == "copy-file-range")
        return copyWithCopyFileRange(argv[2], argv[3]);
    std::fprintf(stderr, "usage: peer COMMAND LIST [OUTPUT]\n");
    return 2;
}
