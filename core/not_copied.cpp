#include "not_copied.h"

#include <cerrno>

namespace wrenfold {
namespace {

// What an error of the copy, or of reading a source, says of it.
NotCopiedReason reasonOfError(int errorNumber)
{
    switch (errorNumber) {
    case EACCES:
    case EPERM:
    case EROFS:
        return NotCopiedReason::NoPermission;
    case ENOSPC:
    case EDQUOT:
        return NotCopiedReason::NoSpace;
    case ELOOP:
        return NotCopiedReason::LinkOutOfTheDrive;
    default:
        return NotCopiedReason::ReadOrWriteError;
    }
}

}  // namespace

std::string_view wordsFor(NotCopiedReason reason)
{
    switch (reason) {
    case NotCopiedReason::NotFound:
        return "not found";
    case NotCopiedReason::LinkOutOfTheDrive:
        return "a link on its way leads out of the drive";
    case NotCopiedReason::NotARegularFile:
        return "not a regular file";
    case NotCopiedReason::OnPseudoFileSystem:
        return "a file of a pseudo file system such as /proc";
    case NotCopiedReason::TemporaryName:
        return "named as the tool's temporary files are";
    case NotCopiedReason::SameFileAsItsCopy:
        return "the same file as its copy";
    case NotCopiedReason::NoPermission:
        return "no permission to read it or to write its copy";
    case NotCopiedReason::NameRefused:
        return "the output drive refused its name";
    case NotCopiedReason::NoSpace:
        return "no space left on the output drive";
    case NotCopiedReason::ReadOrWriteError:
        return "a read or write error";
    case NotCopiedReason::OutputFolderMissing:
        return "the output folder does not exist";
    }
    return "not copied";
}

NotCopiedReason reasonNotFound(const Status& found)
{
    switch (found.code()) {
    case Status::Code::NotFound:
        return NotCopiedReason::NotFound;
    case Status::Code::NotARegularFile:
        return NotCopiedReason::NotARegularFile;
    case Status::Code::OnPseudoFileSystem:
        return NotCopiedReason::OnPseudoFileSystem;
    default:
        return reasonOfError(found.errorNumber());
    }
}

NotCopiedReason reasonNotCopied(const Status& copied, bool outputFolderOpened)
{
    if (!outputFolderOpened)
        return copied.errorNumber() == EACCES || copied.errorNumber() == EPERM ? NotCopiedReason::NoPermission
                                                                               : NotCopiedReason::OutputFolderMissing;
    switch (copied.code()) {
    case Status::Code::SameFile:
        return NotCopiedReason::SameFileAsItsCopy;
    case Status::Code::TemporaryName:
        return NotCopiedReason::TemporaryName;
    default:
        break;
    }
    switch (copied.errorNumber()) {
    // A name of a folder, or one the output's file system cannot hold.
    case EISDIR:
    case EINVAL:
    case EILSEQ:
    case ENAMETOOLONG:
        return NotCopiedReason::NameRefused;
    default:
        return reasonOfError(copied.errorNumber());
    }
}

}  // namespace wrenfold
