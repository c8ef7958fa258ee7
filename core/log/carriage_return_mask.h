// Finds the CRs of a block of the log at once, as one bit a byte.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wrenfold {

inline constexpr int carriageReturnMaskBytes = 64;

// Bit i is set where bytes[i] is a CR, for the 64 bytes at bytes.
inline std::uint64_t carriageReturnMask(const char* bytes)
{
    std::uint64_t mask = 0;
#if defined(__SSE2__)
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    for (int part = 0; part < 4; ++part) {
        const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
        const auto bits = static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(sixteen, carriageReturn)));
        mask |= std::uint64_t{bits} << (16 * part);
    }
#else
    for (int i = 0; i < carriageReturnMaskBytes; ++i)
        mask |= std::uint64_t{bytes[i] == '\r'} << i;
#endif
    return mask;
}

}  // namespace wrenfold
