// The writer of the thunder instrument's presets.cpp: the built-in preset
// texts made from the value table in preset_source.cpp. Build-time code
// (the generator tool and the table test); it allocates freely.
#pragma once

#include <string>
#include <vector>

#include "framework/presets/preset_source_writer.h"

namespace pealtumble::presetgen {

// The 18 built-in texts in stem order, each laid out in the blocks Strike,
// Sound, Stereo, Echoes, Space, Filter, Envelope, Output and Dynamics with
// every parameter key once. False with a message when the value table does
// not name every parameter of the table exactly once.
bool buildPresetTexts(std::vector<lumbra::presetgen::GeneratedPreset>& out, std::string& error);

// The whole presets.cpp; empty with a message on failure.
std::string presetsSource(std::string& error);

}  // namespace pealtumble::presetgen
