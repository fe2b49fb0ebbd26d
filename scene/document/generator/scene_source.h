// The writer of the scene's builtin_scenes.cpp: the 19 built-in scene texts
// made from the compact table in scene_source.cpp. Each layer starts from
// its named built-in instrument preset, takes the few engine values the
// table changes, and the whole scene is written by formatScene. Build-time
// code (the generator tool and the test that holds the committed file to
// it); it allocates freely and reads only built-in presets.
#pragma once

#include <string>
#include <vector>

#include "framework/presets/preset_source_writer.h"

namespace lumbrascene::presetgen {

// The 19 texts in stem order. A table entry that names no layer type, no
// built-in preset of its type, no row, or a value its row cannot read stops
// the generator with a message naming the scene (sourceFault).
std::vector<lumbra::presetgen::GeneratedPreset> buildSceneTexts();

// The whole builtin_scenes.cpp.
std::string builtinScenesSource();

}  // namespace lumbrascene::presetgen
