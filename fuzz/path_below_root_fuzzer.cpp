// Fuzzes the path below a drive's root: the input is the host path, and once
// more the source text an entry's path is built from. A small model written
// apart from the code gives the expected path; a few rules of Windows' own
// reading of "." and ".." must hold whatever the model says.
#include "fuzz_check.h"
#include "host/host_path.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using wrenfold::fuzzing::require;

// Byte by byte onto a stack of names: a "/" ends the name read so far, and an
// ended name is pushed, dropped when it is empty or ".", or pops the name
// before it when it is "..", which does nothing at the root.
std::string modelPathBelowRoot(std::string_view hostPath)
{
    std::vector<std::string> names;
    std::string name;
    const auto endName = [&] {
        if (name == "..") {
            if (!names.empty())
                names.pop_back();
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        name.clear();
    };
    for (const char byte : hostPath) {
        if (byte == '/')
            endName();
        else
            name += byte;
    }
    endName();

    std::string path;
    for (const std::string& kept : names) {
        if (!path.empty())
            path += '/';
        path += kept;
    }
    return path;
}

// The root is the empty path; below it, every name between the slashes is a
// real one, so the path cannot climb out. A slash at either end, or two in a
// row, would show as an empty name.
bool staysBelowRoot(std::string_view path)
{
    if (path.empty())
        return true;
    while (true) {
        const std::size_t slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        if (name.empty() || name == "." || name == "..")
            return false;
        if (slash == std::string_view::npos)
            return true;
        path.remove_prefix(slash + 1);
    }
}

std::string withoutLastName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string below = wrenfold::pathBelowRoot(text);
    require(below == modelPathBelowRoot(text),
            "the path below the root is the names left once \".\" goes and \"..\" takes the one before it away");
    require(staysBelowRoot(below), "the path holds no empty, \".\" or \"..\" name and no slash at either end");
    require(wrenfold::pathBelowRoot(below) == below, "a path below the root has nothing left to resolve");

    const std::string path(text);
    require(wrenfold::pathBelowRoot(path + "/.") == below, "a \".\" at the end changes nothing");
    require(wrenfold::pathBelowRoot(path + "/..") == withoutLastName(below),
            "a \"..\" at the end takes the last name away, and at the root stays there");
    require(wrenfold::pathBelowRoot("/../" + path) == below, "a \"..\" at the root stays there");

    const auto host = wrenfold::hostPath(text);
    const auto source = wrenfold::sourceBelowRoot(text);
    require(source.has_value() == host.has_value() && (!source || *source == modelPathBelowRoot(*host)),
            "a source lies at its host path below the root; a text with no host path has none");
    return 0;
}
