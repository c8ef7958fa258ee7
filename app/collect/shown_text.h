// Bytes of a log, or of a path, as a terminal may show them.
#pragma once

#include <string>
#include <string_view>

namespace wrenfold::collect {

// The bytes with valid UTF-8 as it is, and as \xNN every other byte and
// each byte of a control character (C0, DEL and C1), which could garble the
// line or hide what is there.
std::string shownText(std::string_view bytes);

}  // namespace wrenfold::collect
