// The WhirrCoppice module: clap_entry, the plugin factory and the
// preset-discovery factory.
#include <clap/clap.h>

#include <cstring>
#include <mutex>

#include "framework/preset_provider.h"
#include "plugins/plugin.h"
#include "plugins/whirrcoppice/member.h"

namespace whirrcoppice {

using WhirrCoppicePlugin = lumbra::InstrumentPlugin<Member>;

const clap_plugin_descriptor_t kDescriptor{
    clap_version_t{1, 2, 10}, kPluginId,      kPluginName,        kPluginVendor, kPluginUrl, kPluginUrl,
    kPluginUrl,               kPluginVersion, kPluginDescription, kFeatures,
};

// Constant data: the context is the row's own.
constexpr lumbra::PresetProviderSpec kSpec{
    Instrument::kContext,   kInstrument.providerId,          kInstrument.pluginId,     kInstrument.vendor,
    kInstrument.fileTypeDescription, kInstrument.builtins, kInstrument.builtinCount,
};

namespace {

uint32_t factoryCount(const clap_plugin_factory_t* f) { return lumbra::PluginFactory<Member>::count(f); }
const clap_plugin_descriptor_t* factoryGetDescriptor(const clap_plugin_factory_t* f, uint32_t index) {
    return lumbra::PluginFactory<Member>::descriptor(f, index);
}
const clap_plugin_t* factoryCreate(const clap_plugin_factory_t* f, const clap_host_t* host, const char* id) {
    return lumbra::PluginFactory<Member>::create(f, host, id);
}

}  // namespace

const clap_plugin_factory_t gPluginFactory{factoryCount, factoryGetDescriptor, factoryCreate};

const clap_preset_discovery_factory_t* presetDiscoveryFactory() {
    static const clap_preset_discovery_factory_t* f = lumbra::presetDiscoveryFactory(kSpec);
    return f;
}

}  // namespace whirrcoppice

namespace {

bool whirrcoppiceEntryInit(const char*) { return true; }
void whirrcoppiceEntryDeinit() {}
const void* whirrcoppiceEntryGetFactory(const char* id) {
    if (!id) return nullptr;
    if (std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0) return &whirrcoppice::gPluginFactory;
    if (std::strcmp(id, CLAP_PRESET_DISCOVERY_FACTORY_ID) == 0 ||
        std::strcmp(id, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT) == 0)
        return whirrcoppice::presetDiscoveryFactory();
    return nullptr;
}

}  // namespace

extern "C" const clap_plugin_entry_t clap_entry{
    clap_version_t{1, 2, 10},
    whirrcoppiceEntryInit,
    whirrcoppiceEntryDeinit,
    whirrcoppiceEntryGetFactory,
};
