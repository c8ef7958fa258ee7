// How many file entries of a run were not copied, for each reason.
#pragma once

#include "core/run_observer.h"

#include <array>
#include <cstdint>
#include <string>

namespace wrenfold::collect {

class NotCopiedTally {
public:
    void count(NotCopiedReason reason) { ++counts_[static_cast<std::size_t>(reason)]; }

    // Entries not copied, for any reason.
    std::uint64_t total() const;
    // Entries not copied for reason.
    std::uint64_t of(NotCopiedReason reason) const { return counts_[static_cast<std::size_t>(reason)]; }
    // The reason most entries had; of reasons as common, the first in the
    // order NotCopiedReason lists them.
    NotCopiedReason mostCommon() const;
    // "3 not copied: 2 not found, 1 not a regular file", the most common
    // reason first.
    std::string countsText() const;

private:
    // NotCopiedReason's values run from 0 to its last, OutputFolderMissing.
    static constexpr std::size_t reasonCount = static_cast<std::size_t>(NotCopiedReason::OutputFolderMissing) + 1;

    std::array<std::uint64_t, reasonCount> counts_{};
};

}  // namespace wrenfold::collect
