// The run's counters stop at the largest 32-bit signed value instead of
// wrapping round to negative figures.
#pragma once

#include <cstdint>
#include <limits>

namespace wrenfold {

// Adds one to counter unless it already holds the largest value.
inline void countOne(std::int32_t& counter)
{
    if (counter < std::numeric_limits<std::int32_t>::max())
        ++counter;
}

}  // namespace wrenfold
