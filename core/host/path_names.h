// Reads a host path name by name, the one way every walk and rule here
// splits one: names are separated by one or more "/", and an empty name is
// none.
#pragma once

#include <string_view>

namespace wrenfold {

// Takes the next name off the front of rest, with the separators before it;
// empty when none is left.
std::string_view takeName(std::string_view& rest);

// True when nothing but separators and "." is left in rest.
bool onlyDotsLeft(std::string_view rest);

// A path split before its last name: "a/b/c" is "a/b" and "c", "c" is "" and "c".
struct LastName {
    std::string_view folders;
    std::string_view name;
};
LastName splitLastName(std::string_view path);

}  // namespace wrenfold
