// The run as the window calls it, with no observer, for the benchmark to set
// wrenfold-collect against: prints the window's message, and exits 0 where
// the run ended well, 1 where it did not.
//   window-run LOG OUTPUT
#include "core/run.h"

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: window-run LOG OUTPUT\n", stderr);
        return 2;
    }
    std::signal(SIGXFSZ, SIG_IGN);
    const wrenfold::RunResult result = wrenfold::parseAndCopy(argv[1], argv[2]);
    std::printf("%s\n", wrenfold::resultText(result, argv[1], argv[2]).c_str());
    return result.status.ok() ? 0 : 1;
}
