// Writes the bird's contour_data.cpp from the contour source.
//   liltmarch_make_contours instruments/liltmarch/contour_data.cpp
// With no argument the file goes to standard output.
#include "contour_source.h"
#include "framework/presets/preset_source_writer.h"

int main(int argc, char** argv) {
    return lumbra::presetgen::writeGeneratedSource(argc, argv, liltmarch::contourgen::contourSource());
}
