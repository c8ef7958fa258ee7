// How a walk of a path goes: where it starts, what it opens, and what it asks
// at each folder it looks a name up in, so that a finder can look names up
// its own way (ignoring letter case) while the walk keeps every step inside
// the drive.
#pragma once

#include "core/status.h"

#include <string_view>

namespace wrenfold {

// What a walk follows and opens, as a word of these flags.
enum WalkFlags : unsigned {
    // The last name's link is followed too.
    followLastLink = 1u << 0,
    // The last name must be a folder.
    lastIsFolder = 1u << 1,
    // Folders on the way, and a last folder, are opened for reading where
    // they may be read, so that their names can be listed without opening
    // them again.
    foldersReadable = 1u << 2,
    // The user's own path: resolved as the kernel resolves it, ".." and
    // links alike, until a link that lies on the drive; from there on inside
    // the drive. Without it, the walk is inside the drive from its start.
    usersOwnPath = 1u << 3,
};

class FolderWalk {
public:
    virtual ~FolderWalk() = default;
    // A folder of the walk: open for reading from its start, or O_PATH only.
    struct Folder {
        int fd;
        bool readable;
    };
    // Called with each folder before a name is looked up in it.
    virtual void lookingIn(Folder /*folder*/) {}
    // Puts in found the name to take in folder for name, or leaves it empty
    // for none. Called before name is tried as written when
    // answersBeforeLooking says so, else only when it is not there as
    // written. A failure ends the walk.
    virtual Status nameInsteadOf(Folder /*folder*/, std::string_view /*name*/, std::string_view& /*found*/)
    {
        return {};
    }
    // True when nameInsteadOf knows the folder's names already, so that a
    // name is looked up there instead of being tried as written first: found
    // then holds name itself when the folder has it as written.
    virtual bool answersBeforeLooking(Folder /*folder*/) { return false; }
};

// Where a walk starts: the root, or a folder below it, and what a ".." that
// would climb above that folder does; or, for the user's own path, "/" or
// the working folder.
struct WalkStart {
    enum class AboveStart {
        // Stays there, as ".." stays at the root.
        Stays,
        // Ends the walk with climbedAboveStart: only a walk from the root can
        // tell where it leads.
        Fails,
    };
    int folder;
    AboveStart aboveStart = AboveStart::Stays;
};

// The status of a walk that a ".." took above a start that does not let it.
bool climbedAboveStart(const Status& walked);

}  // namespace wrenfold
