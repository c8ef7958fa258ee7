#include "host/mount_listing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace wrenfold {
namespace {

// Debian 12's kernel headers predate these calls; they are numbered alike on
// the architectures below, and another one goes without.
#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__arm__) || defined(__powerpc64__) || \
    defined(__s390x__) || defined(__riscv)
constexpr long statmountCall = 457;
constexpr long listmountCall = 458;
#else
constexpr long statmountCall = -1;
constexpr long listmountCall = -1;
#endif

constexpr unsigned statxUniqueMountId = 0x4000;  // STATX_MNT_ID_UNIQUE

// What a mount is asked by: its id and, for statmount, what to tell.
struct MountRequest {
    std::uint32_t size = sizeof(MountRequest);
    std::uint32_t spare = 0;
    std::uint64_t mountId = 0;
    std::uint64_t parameter = 0;  // statmount: what to tell; listmount: the last id had
};

constexpr std::uint64_t superBlockBasics = 0x1;
constexpr std::uint64_t mountBasics = 0x2;
constexpr std::uint64_t mountRoot = 0x8;
constexpr std::uint64_t mountPoint = 0x10;
constexpr std::uint64_t toldOfAMount = superBlockBasics | mountBasics | mountRoot | mountPoint;

// The kernel's answer to statmount; the texts its offsets point into follow it.
struct MountStatus {
    std::uint32_t size;
    std::uint32_t spare1;
    std::uint64_t told;
    std::uint32_t deviceMajor;
    std::uint32_t deviceMinor;
    std::uint64_t magic;
    std::uint32_t superBlockFlags;
    std::uint32_t fileSystemType;
    std::uint64_t id;
    std::uint64_t parentId;
    std::uint32_t oldId;
    std::uint32_t oldParentId;
    std::uint64_t attributes;
    std::uint64_t propagation;
    std::uint64_t peerGroup;
    std::uint64_t master;
    std::uint64_t propagatesFrom;
    std::uint32_t shownFolder;
    std::uint32_t mountPoint;
    std::uint64_t spare2[50];
};

// Into entry, the mount with the unique id, numbered as the mount table
// numbers mounts; into parent, its parent's unique id.
Status statMount(std::uint64_t id, MountEntry& entry, std::uint64_t& parent)
{
    // Room for the two paths the kernel writes, each at most a path's length.
    alignas(MountStatus) char answer[sizeof(MountStatus) + 2 * 4096 + 64];
    MountRequest request;
    request.mountId = id;
    request.parameter = toldOfAMount;
    if (::syscall(statmountCall, &request, answer, sizeof answer, 0) != 0)
        return Status::failed("look at a mount (statmount)", errno);
    const auto* status = reinterpret_cast<const MountStatus*>(answer);
    if ((status->told & toldOfAMount) != toldOfAMount)
        return Status::failed("look at a mount (statmount)", ENOSYS);
    entry.id = status->oldId;
    entry.parentId = status->oldParentId;
    entry.device = ::makedev(status->deviceMajor, status->deviceMinor);
    const char* texts = answer + sizeof(MountStatus);
    entry.shownFolder = texts + status->shownFolder;
    entry.mountPoint = texts + status->mountPoint;
    parent = status->parentId;
    return {};
}

// Appends to children the ids of the mounts below the one with this id.
Status listChildren(std::uint64_t id, std::vector<std::uint64_t>& children)
{
    std::uint64_t listed[256];
    MountRequest request;
    request.mountId = id;
    for (;;) {
        const long got = ::syscall(listmountCall, &request, listed, std::size(listed), 0);
        if (got < 0)
            return Status::failed("list the mounts below a mount (listmount)", errno);
        children.insert(children.end(), listed, listed + got);
        if (static_cast<std::size_t>(got) < std::size(listed))
            return {};
        request.parameter = listed[got - 1];
    }
}

}  // namespace

bool listedMountOf(int folder, std::uint64_t& id)
{
    struct statx file {};
    if (statmountCall < 0 || ::statx(folder, "", AT_EMPTY_PATH, statxUniqueMountId, &file) != 0 ||
        (file.stx_mask & statxUniqueMountId) == 0)
        return false;
    // Containers may refuse the calls, or an older kernel may not know them.
    std::vector<std::uint64_t> children;
    MountEntry drive;
    std::uint64_t parent = 0;
    if (!listChildren(file.stx_mnt_id, children).ok() || !statMount(file.stx_mnt_id, drive, parent).ok())
        return false;
    id = file.stx_mnt_id;
    return true;
}

Status listMountsBelow(std::uint64_t id, const std::string& atOrBelow, std::size_t mostBelow,
                       std::vector<MountEntry>& mounts)
{
    constexpr const char* step = "list the mounts below a mount (listmount)";
    mounts.clear();
    // Some kernels list only a mount's own children, later ones every mount
    // below it. Until a listing shows a grandchild, and so the later kind,
    // each mount found is asked for its own; each is taken once.
    std::vector<std::uint64_t> toList{id};
    std::vector<std::uint64_t> seen;
    bool listsEveryMountBelow = false;
    while (!toList.empty() && !listsEveryMountBelow) {
        const std::uint64_t parent = toList.back();
        toList.pop_back();
        std::vector<std::uint64_t> children;
        if (Status status = listChildren(parent, children); !status.ok())
            return status;
        for (const std::uint64_t child : children) {
            if (std::find(seen.begin(), seen.end(), child) != seen.end())
                continue;
            // Each mount costs a call, each line of the table much less.
            if (seen.size() == mostBelow)
                return Status::failed(step, E2BIG, {}, "more mounts than the whole table costs");
            seen.push_back(child);
            MountEntry entry;
            std::uint64_t childsParent = 0;
            if (Status status = statMount(child, entry, childsParent); !status.ok()) {
                // Gone since it was listed: as though listed a moment later.
                if (status.errorNumber() == ENOENT)
                    continue;
                return status;
            }
            listsEveryMountBelow |= childsParent != parent;
            if (!isAtOrBelow(entry.mountPoint, atOrBelow))
                continue;
            toList.push_back(child);
            mounts.push_back(std::move(entry));
        }
    }
    // Last, so that a drive with too many mounts below costs no look at its own.
    MountEntry drive;
    std::uint64_t parentOfTheDrive = 0;
    if (Status status = statMount(id, drive, parentOfTheDrive); !status.ok())
        return status;
    mounts.push_back(std::move(drive));
    return {};
}

}  // namespace wrenfold
