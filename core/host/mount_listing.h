// The mounts at and below one mount, asked of the kernel mount by mount
// (statmount and listmount, Linux 6.8 and later). That takes a few
// microseconds where the whole mount table's text takes tens, which counts
// on machines whose mounts change all the time.
#pragma once

#include "core/status.h"
#include "host/mounts.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wrenfold {

// Into id, the kernel's unique id of the mount the folder open on folder is
// seen through: false where the kernel gives no such id or lists no mounts
// by it.
bool listedMountOf(int folder, std::uint64_t& id);

// Into mounts, the mount with that unique id, then each mount below it whose
// mount point lies at or below the folder atOrBelow (as the mount table
// writes paths): their ids, parents, devices, shown folders and mount
// points, numbered as the mount table numbers them. A failure where the
// mount is gone, a mount went while it was looked at, or more than
// mostBelow mounts lie below it, where reading the whole table costs less.
Status listMountsBelow(std::uint64_t id, const std::string& atOrBelow, std::size_t mostBelow,
                       std::vector<MountEntry>& mounts);

}  // namespace wrenfold
