// Writes the night's contour_data.cpp from the contour source.
//   vesperhymn_make_contours instruments/vesperhymn/contour_data.cpp
// With no argument the file goes to standard output.
#include "contour_source.h"
#include "framework/presets/preset_source_writer.h"

int main(int argc, char** argv) {
    return lumbra::presetgen::writeGeneratedSource(argc, argv, vesperhymn::contourgen::contourSource());
}
