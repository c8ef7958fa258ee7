// The upper case that Windows gives each UTF-16 code unit when it compares
// names on NTFS drives ignoring letter case. Pure text.
#pragma once

namespace wrenfold {

// The upper case of the code unit in the table Windows compares NTFS names
// by: the unit itself when the table leaves it, as it leaves surrogates.
char16_t windowsUpperCase(char16_t unit);

}  // namespace wrenfold
