// The shape of a name that a code page may read: its ASCII characters in
// upper case where they stand, and one mark for each character outside
// ASCII. Every page reads an ASCII byte as that character and the bytes of a
// character outside it as one character outside it, which upper case keeps
// outside, so a name can read as a folder's name in some page only where
// both have one shape: one look at a folder's shapes tells for many pages at
// once that none of them reads a name there. Pure text.
#pragma once

#include "text/code_page.h"

#include <string>
#include <string_view>

namespace wrenfold {

// How a page groups bytes outside ASCII into characters.
enum class HighBytes {
    OneByteEach,    // the single-byte pages
    ShiftJisPairs,  // 932: 0x81-0x9F and 0xE0-0xFC lead a pair, the rest stand alone
    LeadBytePairs,  // 936, 949, 950: 0x81-0xFE lead a pair
};

// How page reads bytes outside ASCII.
HighBytes highBytesOf(CodePage page);

// Into shape, the shape of the first name of bytes read as reading says: up
// to the first backslash or slash that is a character of its own.
void shapeOfFirstName(std::string_view bytes, HighBytes reading, std::string& shape);

// Into shape, the shape of a name's upper-case form in UTF-8, as UpperCase
// forms it; a form that is not UTF-8 has none a page could read, and gets an
// empty shape.
void shapeOfForm(std::string_view form, std::string& shape);

}  // namespace wrenfold
