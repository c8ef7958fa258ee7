// Writes the tune as a ProTracker module to the path given as the only argument.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "tunegen/mod_writer.h"
#include "tunegen/song.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: tunegen OUTPUT_PATH\n";
        return 2;
    }
    const std::filesystem::path outputPath = argv[1];
    const auto bytes = tunegen::encodeModule(tunegen::composeTune());
    std::ofstream output(outputPath, std::ios::binary | std::ios::trunc);
    output.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    output.close();
    if (!output) {
        // A half-written tune must not look up to date to the next build.
        std::error_code ignored;
        std::filesystem::remove(outputPath, ignored);
        std::cerr << "tunegen: cannot write " << outputPath.string() << '\n';
        return 1;
    }
    return 0;
}
