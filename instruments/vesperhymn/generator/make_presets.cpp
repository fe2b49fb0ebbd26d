// Writes the night's presets.cpp from the preset sources.
//   vesperhymn_make_presets instruments/vesperhymn/presets.cpp
// With no argument the file goes to standard output.
#include "preset_sources.h"

int main(int argc, char** argv) {
    return lumbra::presetgen::writeGeneratedSource(argc, argv, vesperhymn::presetgen::presetsSource());
}
