// The order in which a run tries code pages on a name missing as its bytes
// stand: the pages of the user's locale first, then every other page. Most
// high bytes are letters in many pages, so only an existing file tells which
// page wrote a name.
#pragma once

#include "text/code_page.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace wrenfold {

// Every code page once, to try in this order. First the ANSI and then the
// OEM page of the locale's language and territory, as Wine picks them for
// its Windows programs (Windows-1252 and DOS 850 when the locale names no
// language of the table, as "C" does); then the rest in the order of
// allCodePages. localeName is language[_TERRITORY][.codeset][@modifier].
std::array<CodePage, codePageCount> codePagesToTry(std::string_view localeName);

// How many of the first pages codePagesToTry gives are the locale's own: 1
// where its ANSI and OEM pages are one, else 2; none where it names no
// language (C, POSIX), whose Windows-1252 and 850 are only the usual first.
std::size_t localePageCount(std::string_view localeName);

// The locale of the character type, found as the C library finds it: the
// first of LC_ALL, LC_CTYPE and LANG that is set and not empty; empty when
// none is.
std::string userLocaleName();

}  // namespace wrenfold
