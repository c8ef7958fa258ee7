// Reads a host path name by name, the one way every walk and rule here
// splits one: names are separated by one or more "/", and an empty name is
// none.
#pragma once

#include <string>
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

// The names a walk has still to take, one at a time; the target of a link
// met on the way goes in front of what is left.
class NamesToWalk {
public:
    explicit NamesToWalk(std::string_view path) : path_(path), rest_(path_) {}

    // The next name, "." passed over; empty at the end. Valid until the next
    // call of followLink.
    std::string_view next();
    // True when no name but "." is left after the one taken last.
    bool atTheLast() const { return onlyDotsLeft(rest_); }
    // What is left after the name taken last.
    std::string_view rest() const { return rest_; }
    // Puts a link's target in front of what is left; false once more links
    // were met than the kernel follows in one path.
    bool followLink(std::string_view target);

private:
    std::string path_;
    std::string_view rest_;
    int linksFollowed_ = 0;
};

}  // namespace wrenfold
