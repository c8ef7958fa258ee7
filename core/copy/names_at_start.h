// The names an output directory held when the run started, kept as hashes: a
// destination whose name was not among them holds no earlier copy, so it need
// not be looked at before a copy is made. A name that came meanwhile is not
// among them; its file is replaced as any destination is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace wrenfold {

class NamesAtStart {
public:
    // Past this many names they are not kept: every name may then be there.
    static constexpr std::size_t mostKept = 1 << 20;

    // Notes one name of the directory, as it is listed.
    void add(std::string_view name);
    // Ends the listing: complete says whether every name was noted.
    void listed(bool complete);

    // False only when the name was surely not there at the start.
    bool mayHold(std::string_view name) const;

private:
    std::vector<std::uint32_t> hashes_;
    bool complete_ = false;
};

}  // namespace wrenfold
