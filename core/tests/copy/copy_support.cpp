#include "copy/copy_support.h"

#include "find/source_finder.h"
#include "host/drive_root.h"
#include "temporary_directory.h"

#include <fcntl.h>

namespace wrenfold::testing {
namespace {

FileDescriptor fileSystemRoot()
{
    return FileDescriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

OutputDirectory outputAt(const std::string& hostPath)
{
    FileDescriptor folder;
    bool readable = false;
    const Status opened = openOutputFolder(fileSystemRoot().get(), hostPath, folder, readable);
    return OutputDirectory(std::move(folder), readable, opened);
}

Status copyInto(OutputDirectory& output, const std::string& sourcePath, const std::string& name)
{
    const FileDescriptor root = fileSystemRoot();
    SourceFinder finder(root.get(), "C:\\", "C:\\OUT");
    Source source;
    const Status found = finder.find(entryLine(sourcePath), source);
    if (found.code() != Status::Code::Ok)
        return found;
    source.fileName = name;
    return output.copyInto(source);
}

}  // namespace wrenfold::testing
