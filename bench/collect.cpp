// Headless driver: runs one parse-and-copy over the two paths exactly as given.
#include "core/run.h"

#include <cstdio>
#include <variant>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: collect LOG_PATH OUTPUT_DIR\n");
        return 2;
    }
    const auto result = wrenfold::parseAndCopy(argv[1], argv[2]);
    if (const auto* failure = std::get_if<wrenfold::OpenFailure>(&result)) {
        std::fprintf(stderr, "%s\n", wrenfold::describe(*failure).c_str());
        return 1;
    }
    std::printf("%s\n", wrenfold::summaryText(std::get<wrenfold::RunTotals>(result), argv[2]).c_str());
    return 0;
}
