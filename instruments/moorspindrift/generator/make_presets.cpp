// Writes the surf instrument's presets.cpp from the value table of
// preset_source.cpp. Usage: moorspindrift_make_presets [OUTPUT]; without an
// output path the source goes to standard output.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "moorspindrift/generator/preset_source.h"

int main(int argc, char** argv) {
    std::string error;
    const std::string source = moorspindrift::generator::presetSource(error);
    if (source.empty()) {
        std::fprintf(stderr, "moorspindrift_make_presets: %s\n", error.c_str());
        return 1;
    }
    if (argc < 2) {
        std::cout << source;
        return std::cout ? 0 : 1;
    }
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file << source;
    file.close();
    if (!file) {
        std::fprintf(stderr, "moorspindrift_make_presets: cannot write '%s'\n", argv[1]);
        return 1;
    }
    return 0;
}
