// Writer of the rain instrument's built-in preset texts. The factory presets
// are written from one value table (one row per parameter in the order the
// texts write them, one column per preset) and a short record per preset
// (name, description, features, the comment over its trickle block);
// presetSource() gives the whole C++ source of presets.cpp, which the
// pitterglade_make_presets tool writes and a test holds the committed file to.
//
// Build-time tool code: it allocates freely and never runs in a plugin.
#pragma once

#include <string>
#include <vector>

#include "framework/presets/preset_source_writer.h"

namespace pitterglade::generator {

// The presets sorted by stem. False with a message when the value table does
// not name every parameter exactly once in the block layout, or a row has the
// wrong number of values.
bool buildPresetTexts(std::vector<lumbra::presetgen::GeneratedPreset>& out, std::string& error);

// The source of presets.cpp for the texts of buildPresetTexts; empty with a
// message on failure.
std::string presetSource(std::string& error);

}  // namespace pitterglade::generator
