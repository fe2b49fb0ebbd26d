// The CLAP preset-discovery factory shared by every deliverable. Hosts use
// it to index an instrument's presets without loading the plugin: one
// provider declares the instrument's preset file type, its factory location
// (the factory folder beside the module, else the built-ins inside it) and
// the user preset folder, then reports each preset's metadata.
//
// Everything here allocates and reads files: main thread only.
#pragma once

#include <clap/clap.h>

#include <cstdint>

#include "framework/presets/preset.h"
#include "framework/presets/preset_library.h"

namespace lumbra {

// What the provider needs of one instrument; one static record per module.
// `context` comes first and is passed wherever a preset context is needed.
struct PresetProviderSpec {
    PresetContext context;             // plugin name, extension, parameter table
    const char* providerId;            // plugin id + ".preset-provider"
    const char* pluginId;              // the CLAP plugin whose presets these are
    const char* vendor;                // vendor text of the provider descriptor
    const char* fileTypeDescription;   // description of the preset file type
    const BuiltinPreset* builtins;     // built-in preset table
    uint32_t builtinCount;             // rows
};

// Points the module's factory at `spec` (which must outlive it) and returns
// the factory. The module calls this once, before any host sees the factory.
const clap_preset_discovery_factory_t* presetDiscoveryFactory(const PresetProviderSpec& spec);

}  // namespace lumbra
