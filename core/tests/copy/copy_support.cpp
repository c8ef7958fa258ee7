#include "copy/copy_support.h"

#include "find/source_finder.h"
#include "temporary_directory.h"

#include <unistd.h>

#include <map>
#include <memory>

namespace wrenfold::testing {

DriveRoot& fileSystemDrive()
{
    // One per process, none ever dropped: a child forked later keeps the
    // parent's for what the parent made with it, but its /proc/self/fd would
    // name the parent's descriptors, so the child makes its own.
    static std::map<pid_t, std::unique_ptr<DriveRoot>> drives;
    std::unique_ptr<DriveRoot>& drive = drives[::getpid()];
    if (!drive) {
        drive = std::make_unique<DriveRoot>();
        [[maybe_unused]] const Status opened = drive->openRoot("/");
    }
    return *drive;
}

OutputDirectory outputAt(const std::string& hostPath)
{
    FileDescriptor folder;
    bool readable = false;
    const Status opened = fileSystemDrive().openOutputFolder(hostPath, folder, readable);
    return OutputDirectory(fileSystemDrive(), std::move(folder), readable, opened);
}

Status copyInto(OutputDirectory& output, const std::string& sourcePath, const std::string& name)
{
    SourceFinder finder(fileSystemDrive(), "C:\\", "C:\\OUT");
    Source source;
    const Status found = finder.find(entryLine(sourcePath), source);
    if (found.code() != Status::Code::Ok)
        return found;
    source.fileName = name;
    return output.copyInto(source);
}

}  // namespace wrenfold::testing
