// The upper-case form by which names are compared when letter case is ignored,
// as Windows compares the names on its drives.
#pragma once

#include <locale.h>

#include <string>
#include <string_view>

namespace wrenfold {

// Owns the C library's UTF-8 character tables, opened once.
class UpperCase {
public:
    // Never fails: without the tables only ASCII letters have an upper case.
    UpperCase() noexcept;
    ~UpperCase();
    UpperCase(const UpperCase&) = delete;
    UpperCase& operator=(const UpperCase&) = delete;

    // Writes into form the name with each character replaced by its simple
    // Unicode upper-case mapping; a character without one (ß, ŉ) stays. In a
    // name that is not valid UTF-8 only the ASCII letters change.
    void formOf(std::string_view name, std::string& form) const;

private:
    locale_t locale_;
};

}  // namespace wrenfold
