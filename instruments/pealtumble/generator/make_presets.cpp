// Writes the thunder instrument's presets.cpp from the value table of
// preset_source.cpp. Usage: pealtumble_make_presets [OUTPUT]; without an
// output path the source goes to standard output.
#include <cstdio>
#include <string>

#include "pealtumble/generator/preset_source.h"

int main(int argc, char** argv) {
    std::string error;
    const std::string source = pealtumble::presetgen::presetsSource(error);
    if (source.empty()) {
        std::fprintf(stderr, "pealtumble_make_presets: %s\n", error.c_str());
        return 1;
    }
    return lumbra::presetgen::writeGeneratedSource(argc, argv, source);
}
