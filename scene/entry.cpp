// The LumbraScene module: clap_entry, the plugin factory and the
// preset-discovery factory.
#include <clap/clap.h>

#include <cstring>

#include "scene/plugin.h"
#include "scene/scene_provider.h"

namespace lumbrascene {

namespace {

uint32_t factoryCount(const clap_plugin_factory_t*) { return 1; }
const clap_plugin_descriptor_t* factoryGetDescriptor(const clap_plugin_factory_t*, uint32_t index) {
    // Must agree with factoryCount: index 0 is the one descriptor, and any other index gives null.
    return index == 0 ? &kDescriptor : nullptr;
}
const clap_plugin_t* factoryCreate(const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
    // The null test on the id comes before strcmp, which must not be given a null pointer. A host
    // reporting major version 0 gets no plugin.
    if (!host || host->clap_version.major == 0 || !id || std::strcmp(id, kPluginId) != 0) return nullptr;
    return (new LumbraScenePlugin(host))->clap();
}

}  // namespace

extern const clap_plugin_factory_t gPluginFactory{factoryCount, factoryGetDescriptor, factoryCreate};

}  // namespace lumbrascene

namespace {

bool lumbrasceneEntryInit(const char*) { return true; }
void lumbrasceneEntryDeinit() {}
const void* lumbrasceneEntryGetFactory(const char* id) {
    if (!id) return nullptr;
    if (std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0) return &lumbrascene::gPluginFactory;
    if (std::strcmp(id, CLAP_PRESET_DISCOVERY_FACTORY_ID) == 0 ||
        std::strcmp(id, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT) == 0)
        return lumbrascene::presetDiscoveryFactory();
    return nullptr;
}

}  // namespace

// Hosts look the module up by the symbol clap_entry, so its name and C linkage must stay. The
// first member is the CLAP version the module declares.
extern "C" const clap_plugin_entry_t clap_entry{clap_version_t{1, 2, 10}, lumbrasceneEntryInit,
                                                lumbrasceneEntryDeinit, lumbrasceneEntryGetFactory};
