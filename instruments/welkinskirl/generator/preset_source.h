// Writer of the wind instrument's built-in preset texts. The factory presets
// are written from one value table (one row per parameter that differs
// between presets, one column per preset) plus the values every preset
// shares; presetSource() gives the whole C++ source of presets.cpp, which
// the welkinskirl_make_presets tool writes and a test holds the committed
// file to.
//
// Build-time tool code: it allocates freely and never runs in a plugin.
#pragma once

#include <string>
#include <vector>

#include "framework/presets/preset_source_writer.h"

namespace welkinskirl::generator {

// {stem, the whole preset text}
using PresetText = lumbra::presetgen::GeneratedPreset;

// The presets sorted by stem. False with a message when the value table does
// not cover the parameter table exactly once (a missing, unknown or doubled
// key, or a row with the wrong number of values).
bool buildPresetTexts(std::vector<PresetText>& out, std::string& error);

// The source of presets.cpp for the texts of buildPresetTexts; empty with a
// message on failure.
std::string presetSource(std::string& error);

}  // namespace welkinskirl::generator
