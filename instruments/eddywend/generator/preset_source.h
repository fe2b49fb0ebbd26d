// Writer of the river instrument's built-in preset texts. Every built-in is
// the reference text of "Forest Stream" (all 50 keys in table order under
// their group comments) with the values its row of changes sets;
// presetSource() gives the whole C++ source of presets.cpp, which the
// eddywend_make_presets tool writes and a test holds the committed file to.
//
// Build-time tool code: it allocates freely and never runs in a plugin.
#pragma once

#include <string>
#include <vector>

#include "framework/presets/preset_source_writer.h"

namespace eddywend::generator {

// The presets sorted by stem. False with a message when a change names no
// key of the reference or a key twice.
bool buildPresetTexts(std::vector<lumbra::presetgen::GeneratedPreset>& out, std::string& error);

// The source of presets.cpp; empty with a message on failure.
std::string presetSource(std::string& error);

}  // namespace eddywend::generator
