/*
 * Splits paths in place: takeName shortens the caller's view, and onlyDotsLeft and NamesToWalk are
 * built on it, so that both skip separators alike.
 */
#include "host/path_names.h"

namespace wrenfold {

std::string_view takeName(std::string_view& rest)
{
    while (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);
    const std::size_t end = rest.find('/');
    const std::string_view name = rest.substr(0, end);
    // The separator stays in front for the next call to skip: "a//b" gives "a" and leaves "//b".
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    return name;
}

bool onlyDotsLeft(std::string_view rest)
{
    for (std::string_view name = takeName(rest); !name.empty(); name = takeName(rest))
        if (name != ".")
            return false;
    return true;
}

LastName splitLastName(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {{}, path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

std::string_view NamesToWalk::next()
{
    for (;;) {
        const std::string_view name = takeName(rest_);
        if (name != ".")
            return name;
    }
}

bool NamesToWalk::followLink(std::string_view target)
{
    // As many as the kernel follows in one path.
    constexpr int mostLinks = 40;
    if (++linksFollowed_ > mostLinks)
        return false;
    // rest_ still points into the old path_, so the joined text is complete before path_ is
    // replaced, and rest_ is then set anew.
    path_ = std::string(target) + "/" + std::string(rest_);
    rest_ = path_;
    return true;
}

}  // namespace wrenfold
