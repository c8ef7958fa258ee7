// The peers that no ready-made program stands for, each a command doing the
// least its job needs, run as a process of its own as the run is; the
// benchmark's table says what each does. LIST holds one host path a line; a
// copier copies each file into OUTPUT under its bare name and ends with one
// syncfs there. Exits 1 after saying on stderr what failed, 2 on bad usage.
//   peer copy-by-path|copy-inside-drive|copy-by-temporary-name LIST OUTPUT
//   peer replace-comparing|list-folders-then-copy LIST OUTPUT
//   peer copy-file-range LIST OUTPUT
//   peer open-inside-drive LIST
//   peer count-line-ends FILE
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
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

enum class Earlier { Missing, Same, Differs };

// What the file at name holds against the source's bytes: opened without
// following a link, looked at, reopened for reading and compared.
Earlier compareEarlier(int directory, const std::string& name, const Opened& source)
{
    static char ours[64 * 1024];
    static char theirs[sizeof ours];
    const int found = ::openat(directory, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (found < 0)
        return Earlier::Missing;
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
    return same ? Earlier::Same : Earlier::Differs;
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

constexpr const char* temporaryName = ".peer-copy";

// Moves the source's bytes into copy: copy_file_range, or sendfile between
// file systems, where the kernel copies no range.
void copyBytes(const Opened& source, int copy, const std::string& name)
{
    bool acrossFileSystems = false;
    for (loff_t from = 0; from < source.status.st_size;) {
        const auto left = static_cast<std::size_t>(source.status.st_size - from);
        const ssize_t copied = acrossFileSystems ? ::sendfile(copy, source.descriptor, &from, left)
                                                 : ::copy_file_range(source.descriptor, &from, copy, nullptr, left, 0);
        if (copied < 0 && !acrossFileSystems && (errno == EXDEV || errno == EOPNOTSUPP || errno == EINVAL)) {
            acrossFileSystems = true;
            continue;
        }
        if (copied == 0 || (copied < 0 && errno != EINTR))
            fail("cannot copy to " + name);
    }
}

void setTimes(const Opened& source, int copy, const std::string& name)
{
    const struct timespec times[2] = {source.status.st_atim, source.status.st_mtim};
    if (::futimens(copy, times) != 0)
        fail("cannot set the times of " + name);
}

// How a copy comes to be in the output directory.
enum class Naming {
    Unnamed,        // an O_TMPFILE file linked once whole, or a temporary name where there are none
    TemporaryName,  // written under a temporary name, renamed once whole
};

// Writes a whole copy of source under the temporary name, or, where
// naming allows, as an unnamed file linked straight to name.
void writeCopy(const Opened& source, int directory, const std::string& name, Naming naming, bool linkToName)
{
    const mode_t mode = source.status.st_mode & 0777;
    const int unnamed =
        naming == Naming::Unnamed ? ::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode) : -1;
    if (unnamed < 0 && naming == Naming::Unnamed && errno != EOPNOTSUPP && errno != EISDIR)
        fail("cannot make an unnamed file for " + name);
    if (unnamed >= 0) {
        copyBytes(source, unnamed, name);
        setTimes(source, unnamed, name);
        link(unnamed, directory, linkToName ? name.c_str() : temporaryName);
        ::close(unnamed);
        return;
    }
    const int named = ::openat(directory, temporaryName, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode);
    if (named < 0)
        fail("cannot make a temporary file for " + name);
    copyBytes(source, named, name);
    setTimes(source, named, name);
    if (::close(named) != 0)
        fail("cannot write " + name);
    if (linkToName && ::renameat(directory, temporaryName, directory, name.c_str()) != 0)
        fail("cannot rename to " + name);
}

// A copy as the run makes it: named once whole, with the source's mode and
// times.
void copy(const Opened& source, int directory, const std::string& name, Naming naming)
{
    writeCopy(source, directory, name, naming, true);
}

// Replaces the earlier file at name by a whole new copy: written under a
// temporary name, exchanged with the earlier one, which is then unlinked;
// renamed over it where the file system exchanges no names.
void replace(const Opened& source, int directory, const std::string& name)
{
    writeCopy(source, directory, name, Naming::Unnamed, false);
    if (::renameat2(directory, temporaryName, directory, name.c_str(), RENAME_EXCHANGE) == 0) {
        if (::unlinkat(directory, temporaryName, 0) != 0)
            fail("cannot unlink the earlier " + name);
        return;
    }
    if ((errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) ||
        ::renameat(directory, temporaryName, directory, name.c_str()) != 0)
        fail("cannot rename over " + name);
}

void flush(int directory)
{
    if (::syncfs(directory) != 0)
        fail("cannot write the copies out");
}

enum class Opening { ByPath, InsideTheDrive };
enum class Replacing { Never, ComparingFirst };

int copyEach(const char* list, const char* output, Opening opening, Naming naming, Replacing replacing)
{
    const int directory = openDirectory(output, O_RDONLY);
    const int root = opening == Opening::ByPath ? -1 : openDirectory("/", O_PATH);
    forEachLine(list, [&](const std::string& path) {
        const Opened source = openSource(path, root);
        const std::string name = path.substr(path.rfind('/') + 1);
        const Earlier earlier =
            replacing == Replacing::Never ? Earlier::Missing : compareEarlier(directory, name, source);
        if (earlier == Earlier::Missing)
            copy(source, directory, name, naming);
        else if (earlier == Earlier::Differs)
            replace(source, directory, name);
        ::close(source.descriptor);
    });
    flush(directory);
    return 0;
}

// The folder names of path below "/", without its last name.
std::vector<std::string_view> foldersOf(std::string_view path)
{
    std::vector<std::string_view> folders;
    for (std::size_t start = 1, end; (end = path.find('/', start)) != std::string_view::npos; start = end + 1)
        folders.push_back(path.substr(start, end - start));
    return folders;
}

// Opens each folder on the way to a listed file from its parent's
// descriptor and lists it once (getdents64). The way to the previous file
// stays open, so that a log folder by folder opens each folder once; a
// folder come back to is opened again but not listed again.
void listFoldersOnTheWay(const char* list)
{
    // A deep path holds a descriptor for every folder on it.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    static char entries[32 * 1024];
    const auto listOnce = [](int folder, std::set<std::pair<dev_t, ino_t>>& listed) {
        struct stat status {};
        if (::fstat(folder, &status) != 0 || !listed.emplace(status.st_dev, status.st_ino).second)
            return;
        for (ssize_t got = 1; got != 0;) {
            got = ::getdents64(folder, entries, sizeof entries);
            if (got < 0)
                fail("cannot list a folder");
        }
    };
    std::set<std::pair<dev_t, ino_t>> listed;
    std::vector<int> way = {openDirectory("/", O_RDONLY)};
    listOnce(way.front(), listed);
    std::string previous = "/";
    forEachLine(list, [&](const std::string& path) {
        const std::vector<std::string_view> folders = foldersOf(path);
        const std::vector<std::string_view> previousFolders = foldersOf(previous);
        std::size_t shared = 0;
        while (shared < folders.size() && shared < previousFolders.size() && folders[shared] == previousFolders[shared])
            ++shared;
        for (; way.size() > shared + 1; way.pop_back())
            ::close(way.back());
        for (std::size_t level = shared; level < folders.size(); ++level) {
            const std::string name(folders[level]);
            const int folder = ::openat(way.back(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (folder < 0)
                fail("cannot open the folder " + name);
            listOnce(folder, listed);
            way.push_back(folder);
        }
        previous = path;
    });
    for (const int folder : way)
        ::close(folder);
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
        return copyEach(argv[2], argv[3], Opening::ByPath, Naming::Unnamed, Replacing::Never);
    if (argc == 4 && command == "copy-inside-drive")
        return copyEach(argv[2], argv[3], Opening::InsideTheDrive, Naming::Unnamed, Replacing::Never);
    if (argc == 4 && command == "copy-by-temporary-name")
        return copyEach(argv[2], argv[3], Opening::InsideTheDrive, Naming::TemporaryName, Replacing::Never);
    if (argc == 4 && command == "replace-comparing")
        return copyEach(argv[2], argv[3], Opening::InsideTheDrive, Naming::Unnamed, Replacing::ComparingFirst);
    if (argc == 4 && command == "list-folders-then-copy") {
        listFoldersOnTheWay(argv[2]);
        return copyEach(argv[2], argv[3], Opening::InsideTheDrive, Naming::Unnamed, Replacing::Never);
    }
    if (argc == 4 && command == "copy-file-range")
        return copyWithCopyFileRange(argv[2], argv[3]);
    std::fprintf(stderr, "usage: peer COMMAND LIST [OUTPUT]\n");
    return 2;
}
