// UTF-8, the encoding Linux shows names in: checking it strictly, and
// reading and writing one code point at a time. Pure text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wrenfold {

// True when the bytes are strict UTF-8: no overlong forms, surrogates, code
// points above U+10FFFF or cut-off sequences. Plain ASCII is valid.
bool isValidUtf8(std::string_view bytes);

// The code point that starts at bytes[at], a lead byte of valid UTF-8, and
// in length the number of its bytes.
char32_t decodeUtf8At(std::string_view bytes, std::size_t at, std::size_t& length);

// Appends the code point to out in UTF-8.
void appendUtf8(char32_t point, std::string& out);

}  // namespace wrenfold
