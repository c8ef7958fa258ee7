/*
 * Works in two steps: StartSeen::of boils the run's start down to a few facts while the observer
 * is being called, and plainCauses later turns those facts and the typed log path into sentences.
 * The checks are independent, so several causes can be told at once, except that a drive letter
 * rules out the ordinary-folder one. Only that last check asks the file system anything.
 */
#include "plain_causes.h"

#include "shown_text.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace wrenfold::collect {
namespace {

bool startsUtf16OrWithAByteOrderMark(std::string_view start)
{
    if (start.starts_with("\xFF\xFE") || start.starts_with("\xFE\xFF") || start.starts_with("\xEF\xBB\xBF"))
        return true;
    // UTF-16 of mostly ASCII text without a mark: every other byte a NUL.
    const std::size_t pairs = start.size() / 2;
    // Without this, both flags below would stay true for an empty or one-byte start, and it would
    // pass for UTF-16.
    if (pairs == 0)
        return false;
    // The bytes 'A' 0 'B' 0 keep oddAllNul true (low byte first), and 0 'A' 0 'B' keep evenAllNul
    // true. Plain text clears both at its first pair; an odd last byte is not looked at.
    bool evenAllNul = true;
    bool oddAllNul = true;
    for (std::size_t pair = 0; pair < pairs; ++pair) {
        evenAllNul = evenAllNul && start[2 * pair] == '\0';
        oddAllNul = oddAllNul && start[2 * pair + 1] == '\0';
    }
    return evenAllNul || oddAllNul;
}

// As the run reads a typed path: "C:" and any other letter.
bool hasDriveLetter(std::string_view path)
{
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// The host path a typed path names: backslashes as slashes, without a drive.
std::string hostPathOf(std::string_view typed)
{
    // For example, "C:\LOGS\A.LOG" becomes "/LOGS/A.LOG".
    if (hasDriveLetter(typed))
        typed.remove_prefix(2);
    std::string path(typed);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// The folder a log given by a host path lies in, links resolved; empty
// when it cannot be told.
std::string folderOfTheLog(std::string_view logPath)
{
    const std::string path = hostPathOf(logPath);
    const std::size_t slash = path.rfind('/');
    // "a.log" gives ".", "/a.log" gives "/", and "/srv/logs/a.log" gives "/srv/logs".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    // Given no buffer, realpath allocates the result with malloc, so it must go back through free.
    // It returns null on failure, which becomes the empty string.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(folder.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

}  // namespace

StartSeen StartSeen::of(const RunStart& start)
{
    StartSeen seen;
    seen.driveRoot = start.driveRoot;
    seen.outputFolderOpened = start.outputFolderOpened;
    // A start with no line end at all is not flagged, and a single CR anywhere in it clears the
    // flag.
    seen.lineEndsAreLineFeedsAlone =
        start.logStart.find('\n') != std::string_view::npos && start.logStart.find('\r') == std::string_view::npos;
    seen.utf16OrByteOrderMark = startsUtf16OrWithAByteOrderMark(start.logStart);
    return seen;
}

std::vector<std::string> plainCauses(const StartSeen& start, std::string_view logPath)
{
    std::vector<std::string> causes;
    if (!start.outputFolderOpened)
        causes.emplace_back(
            "the output folder could not be opened: it must exist (the tool never makes it) "
            "and let you write in it");
    if (start.lineEndsAreLineFeedsAlone)
        causes.emplace_back(
            "the log's lines end in LF alone, so the whole log reads as one line; "
            "they must end in CR LF");
    if (start.utf16OrByteOrderMark)
        causes.emplace_back(
            "the log is UTF-16 or starts with a byte-order mark; "
            "save it as plain ANSI or UTF-8 text without one");
    if (hasDriveLetter(logPath)) {
        causes.emplace_back(
            "the log path has a drive letter, so entries were looked for from /; "
            "type it as Linux shows it: " +
            shownText(hostPathOf(logPath)));
    } else if (start.driveRoot == "/" || start.driveRoot == "/home") {
        // The folder has its links resolved, so a linked path to driveRoot itself still compares
        // equal and gives no hint. A folder that could not be resolved gives none either.
        const std::string folder = folderOfTheLog(logPath);
        if (!folder.empty() && folder != start.driveRoot)
            causes.emplace_back("the log is in an ordinary folder, so entries were looked for from " + start.driveRoot +
                                "; to show the folder at a mount point of your own, see the README "
                                "or wrenfold-collect(1)");
    }
    return causes;
}

}  // namespace wrenfold::collect
