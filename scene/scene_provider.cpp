#include "scene/scene_provider.h"

#include "scene/builtin_scenes.h"
#include "scene/scene_preset.h"
#include "scene/table.h"

namespace lumbrascene {

// Constant-initialised, so a factory built before any presetContext() call
// already sees kScene.
constinit const lumbra::PresetProviderSpec kSpec{
    {kPluginName, kPresetExtension, kScene, kSceneParamCount},
    "org.fennick.lumbrascene.preset-provider",
    "org.fennick.lumbrascene",
    "Fennick",
    "LumbraScene nature scene preset",
    kBuiltinPresets,
    kBuiltinPresetCount,
};

const clap_preset_discovery_factory_t* presetDiscoveryFactory() {
    static const clap_preset_discovery_factory_t* const factory = lumbra::presetDiscoveryFactory(kSpec);
    return factory;
}

}  // namespace lumbrascene
