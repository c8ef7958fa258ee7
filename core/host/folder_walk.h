// What a walk inside a drive's root does at each folder it looks a name up
// in, so that a finder can look names up its own way (ignoring letter case)
// while the walk keeps every step inside the root.
#pragma once

#include "core/status.h"

#include <string_view>

namespace wrenfold {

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
// would climb above that folder does.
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
