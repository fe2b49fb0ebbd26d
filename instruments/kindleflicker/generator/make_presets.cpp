// Writes the fire's presets.cpp from the preset sources.
//   kindleflicker_make_presets instruments/kindleflicker/presets.cpp
// With no argument the file goes to standard output.
#include "preset_sources.h"

int main(int argc, char** argv) {
    return lumbra::presetgen::writeGeneratedSource(argc, argv, kindleflicker::presetgen::presetsSource());
}
