/*
 * Sums and ranks the counters that count() raises, where a reason's numeric value is its index in
 * counts_. Nothing is cached, so each call works from the counters as they stand.
 */
#include "not_copied_tally.h"

#include <algorithm>
#include <numeric>

namespace wrenfold::collect {

std::uint64_t NotCopiedTally::total() const
{
    return std::accumulate(counts_.begin(), counts_.end(), std::uint64_t{0});
}

// With nothing counted this gives the first reason, so check total() beforehand.
NotCopiedReason NotCopiedTally::mostCommon() const
{
    // max_element gives the first of equal largest counts.
    return static_cast<NotCopiedReason>(std::max_element(counts_.begin(), counts_.end()) - counts_.begin());
}

std::string NotCopiedTally::countsText() const
{
    std::array<std::size_t, reasonCount> order{};
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t left, std::size_t right) { return counts_[left] > counts_[right]; });
    std::string text = std::to_string(total()) + " not copied";
    const char* separator = ": ";
    for (const std::size_t reason : order) {
        // The counts fall from here on, so the first zero ends the list; an empty tally gives just
        // "0 not copied".
        if (counts_[reason] == 0)
            break;
        text += separator;
        text += std::to_string(counts_[reason]);
        text += ' ';
        text += wordsFor(static_cast<NotCopiedReason>(reason));
        separator = ", ";
    }
    return text;
}

}  // namespace wrenfold::collect
