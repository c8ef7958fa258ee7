#include "host/path_names.h"

namespace wrenfold {

std::string_view takeName(std::string_view& rest)
{
    while (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);
    const std::size_t end = rest.find('/');
    const std::string_view name = rest.substr(0, end);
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

}  // namespace wrenfold
