// The upper-case form by which names are compared when letter case is ignored,
// as Windows compares the names on its drives.
#pragma once

#include <string>
#include <string_view>

namespace wrenfold {

// Forms names in upper case by the table Windows compares NTFS names by.
class UpperCase {
public:
    // Writes into form the name with each UTF-16 code unit of it replaced by
    // its upper case in that table; a character without one (ß, ŉ, µ, ı, ς)
    // stays, as does every character beyond U+FFFF, which takes two units. In
    // a name that is not valid UTF-8 only the ASCII letters change.
    void formOf(std::string_view name, std::string& form) const;
};

}  // namespace wrenfold
