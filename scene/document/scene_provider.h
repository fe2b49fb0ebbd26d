// The scene's preset discovery: the provider spec hosts index the scene
// presets through, and the module's preset-discovery factory built from it.
//
// Threads: kSpec is constant data for the life of the module. The factory
// is built on the first call under the thread-safe initialisation of
// function-local statics and never freed; its provider reads files, so
// hosts call it on their main thread.
#pragma once

#include <clap/clap.h>

#include "plugins/preset_provider.h"

namespace lumbrascene {

// The scene context's names and kScene, provider id kProviderId, plugin id
// kPluginId, vendor "Fennick", the file type's description and the built-in
// scenes.
extern const lumbra::PresetProviderSpec kSpec;

// The factory the module hands out for both preset-discovery factory ids.
const clap_preset_discovery_factory_t* presetDiscoveryFactory();

}  // namespace lumbrascene
