#include "copy/names_at_start.h"

#include <algorithm>
#include <functional>

namespace wrenfold {
namespace {

std::uint64_t fullHashOf(std::string_view name)
{
    return std::hash<std::string_view>{}(name);
}

std::uint32_t hashOf(std::string_view name)
{
    return static_cast<std::uint32_t>(fullHashOf(name));
}

}  // namespace

void NamesAtStart::add(std::string_view name)
{
    // One past the most kept says there were too many.
    if (hashes_.size() <= mostKept)
        hashes_.push_back(hashOf(name));
}

void NamesAtStart::listed(bool complete)
{
    complete_ = complete && hashes_.size() <= mostKept;
    if (!complete_) {
        // A partial list would wrongly deny the names it lacks, so none is kept.
        hashes_ = {};
        return;
    }
    std::sort(hashes_.begin(), hashes_.end());
}

bool NamesAtStart::mayHold(std::string_view name) const
{
    // Two names sharing a hash cost only a needless look.
    return !complete_ || std::binary_search(hashes_.begin(), hashes_.end(), hashOf(name));
}

void NamesAtStart::madeByTheRun(std::string_view name)
{
    const std::uint64_t hash = fullHashOf(name);
    made_[hash % made_.size()] = true;
    made_[(hash >> 32) % made_.size()] = true;
}

bool NamesAtStart::mayHoldNow(std::string_view name) const
{
    const std::uint64_t hash = fullHashOf(name);
    return mayHold(name) || (made_[hash % made_.size()] && made_[(hash >> 32) % made_.size()]);
}

}  // namespace wrenfold
