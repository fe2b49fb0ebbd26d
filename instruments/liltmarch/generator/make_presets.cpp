// Writes the bird's presets.cpp from the preset sources.
//   liltmarch_make_presets instruments/liltmarch/presets.cpp
// With no argument the file goes to standard output.
#include <cstdio>
#include <string>

#include "preset_sources.h"

int main(int argc, char** argv) {
    const std::string text = liltmarch::presetgen::presetsSource();
    if (argc < 2) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    std::FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !ok) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
