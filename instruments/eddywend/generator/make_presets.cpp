// Writes the river instrument's presets.cpp from the value table of
// preset_source.cpp. Usage: eddywend_make_presets [OUTPUT]; without an
// output path the source goes to standard output.
#include <cstdio>
#include <string>

#include "eddywend/generator/preset_source.h"

int main(int argc, char** argv) {
    std::string error;
    const std::string source = eddywend::generator::presetSource(error);
    if (source.empty()) {
        std::fprintf(stderr, "eddywend_make_presets: %s\n", error.c_str());
        return 1;
    }
    return lumbra::presetgen::writeGeneratedSource(argc, argv, source);
}
