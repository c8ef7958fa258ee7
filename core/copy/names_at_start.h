// The names an output directory held when the run started, kept as hashes: a
// destination whose name was not among them holds no earlier copy, so it need
// not be looked at before a copy is made. Beside them, in a fixed room, the
// names this run has given copies since, so that a name neither held then
// nor given since is known to be free without a look.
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
    // True only when every name was noted and one of them hashes as name does.
    bool surelyHeld(std::string_view name) const { return complete_ && mayHold(name); }

    // Notes that the run gave a copy this name.
    void madeByTheRun(std::string_view name);
    // False only when the name was surely neither there at the start nor
    // given a copy since, by this run.
    bool mayHoldNow(std::string_view name) const;

private:
    std::vector<std::uint32_t> hashes_;
    bool complete_ = false;
    // Two bits a name, set by two hashes of it: a name whose bits are not
    // both set was never given. A fixed room, whatever the log's length.
    std::vector<bool> made_ = std::vector<bool>(std::size_t(1) << 20);
};

}  // namespace wrenfold
