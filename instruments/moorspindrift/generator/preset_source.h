// Writer of the surf instrument's built-in preset texts. The factory presets
// are written from one value table (one row per parameter, one column per
// preset, every value of every preset); presetSource() gives the whole C++
// source of presets.cpp, which the moorspindrift_make_presets tool writes
// and a test holds the committed file to.
//
// Build-time tool code: it allocates freely and never runs in a plugin.
#pragma once

#include <string>
#include <vector>

#include "framework/presets/preset_source_writer.h"

namespace moorspindrift::generator {

// {stem, the whole preset text}
using PresetText = lumbra::presetgen::GeneratedPreset;

// The presets sorted by stem. False with a message when the value table does
// not cover the parameter table exactly once (a missing, unknown or doubled
// key, or a row with the wrong number of values), or when its rows do not
// keep each group together in the parameter table's group order.
bool buildPresetTexts(std::vector<PresetText>& out, std::string& error);

// The source of presets.cpp for the texts of buildPresetTexts; empty with a
// message on failure.
std::string presetSource(std::string& error);

}  // namespace moorspindrift::generator
