// Headless driver: runs one parse-and-copy over the two paths exactly as given.
// Exits 0 after the completion message, 1 after a failure told on stderr.
#include "core/run.h"

#include <csignal>
#include <cstdio>
#include <new>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: collect LOG_PATH OUTPUT_DIR\n");
        return 2;
    }
    // Past a file size limit a copy must fail like any other, not end the process.
    std::signal(SIGXFSZ, SIG_IGN);
    const wrenfold::RunResult result = wrenfold::parseAndCopy(argv[1], argv[2]);
    // Without memory, building the message could fail in a way that ends the
    // process, so the figures go out as they stand.
    if (result.failedStep == wrenfold::RunStep::Memory) {
        std::fprintf(stderr, "collect: the run stopped: not enough memory; parsed %d lines and copied %d files.\n",
                     static_cast<int>(result.totals.linesParsed), static_cast<int>(result.totals.filesCopied));
        return 1;
    }
    try {
        const std::string text = wrenfold::resultText(result, argv[1], argv[2]);
        if (!result.status.ok()) {
            std::fprintf(stderr, "%s\n", text.c_str());
            return 1;
        }
        // Only a message that reached its reader says "Done".
        if (std::printf("%s\n", text.c_str()) < 0 || std::fflush(stdout) != 0) {
            std::perror("collect: writing the completion message");
            return 1;
        }
        return 0;
    } catch (const std::bad_alloc&) {
        std::fputs("collect: not enough memory for the message\n", stderr);
        return 1;
    }
}
