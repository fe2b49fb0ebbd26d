// Writes the scene's builtin_scenes.cpp from the table of scene_source.cpp.
// Usage: lumbrascene_make_scenes [OUTPUT]; without an output path the source
// goes to standard output.
#include "scene/document/generator/scene_source.h"

int main(int argc, char** argv) {
    return lumbra::presetgen::writeGeneratedSource(argc, argv, lumbrascene::presetgen::builtinScenesSource());
}
