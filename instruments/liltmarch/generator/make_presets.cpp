// Writes the bird's presets.cpp from the preset sources.
//   liltmarch_make_presets instruments/liltmarch/presets.cpp
// With no argument the file goes to standard output.
#include "preset_sources.h"

int main(int argc, char** argv) {
    return lumbra::presetgen::writeGeneratedSource(argc, argv, liltmarch::presetgen::presetsSource());
}
