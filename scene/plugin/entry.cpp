// The LumbraScene module: clap_entry, the plugin factory and the
// preset-discovery factory, on the family's module entry.
#include <clap/clap.h>

#include "plugins/entry.h"
#include "scene/plugin/plugin.h"
#include "scene/document/scene_provider.h"

namespace lumbrascene {

struct SceneModule {
    static constexpr const clap_plugin_descriptor_t& kDescriptor = lumbrascene::kDescriptor;
    static const clap_plugin_t* make(const clap_host_t* host) { return (new LumbraScenePlugin(host))->clap(); }
    static const clap_preset_discovery_factory_t* presetDiscoveryFactory() {
        return lumbrascene::presetDiscoveryFactory();
    }
};

using Entry = lumbra::ModuleEntry<SceneModule>;

}  // namespace lumbrascene

LUMBRA_MODULE_ENTRY_POINT(lumbrascene, lumbrascene::Entry);
