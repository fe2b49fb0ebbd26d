#include "scene/document/scene_provider.h"

#include "scene/document/builtin_scenes.h"
#include "scene/document/scene_preset.h"
#include "scene/tables/table.h"

namespace lumbrascene {

// Read off the scene's row as an instrument's entry reads its own, and
// constant-initialised, so a factory built before any presetContext() call
// already sees kScene.
constinit const lumbra::PresetProviderSpec kSpec{
    lumbra::presetContextOf(kFactoryPresetRow), kFactoryPresetRow.providerId,
    kFactoryPresetRow.pluginId,                 kFactoryPresetRow.vendor,
    kFactoryPresetRow.fileTypeDescription,      kFactoryPresetRow.builtins,
    kFactoryPresetRow.builtinCount,
};

const clap_preset_discovery_factory_t* presetDiscoveryFactory() {
    static const clap_preset_discovery_factory_t* const factory = lumbra::presetDiscoveryFactory(kSpec);
    return factory;
}

}  // namespace lumbrascene
