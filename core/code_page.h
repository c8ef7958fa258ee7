// Tells names that are already UTF-8, as Linux shows a drive's files, from
// names written in another encoding. Pure text.
#pragma once

#include <string_view>

namespace wrenfold {

// True when the bytes are strict UTF-8: no overlong forms, surrogates, code
// points above U+10FFFF or cut-off sequences. Plain ASCII is valid.
bool isValidUtf8(std::string_view bytes);

}  // namespace wrenfold
