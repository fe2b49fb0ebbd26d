// A module's entry: the plugin factory with its one descriptor, the
// preset-discovery factory and the clap_entry record, over a module record
// (ModuleEntry; the scene's entry is one), or built from an instrument
// member row (PluginEntry).
//
// An entry file is the member row and one line:
//
//   #include "plugins/<name>/member.h"
//   LUMBRA_PLUGIN_ENTRY(<name>, Member)
//
// which defines, in namespace <name>, kDescriptor, kSpec (the provider
// spec), gPluginFactory and presetDiscoveryFactory(), the module-local
// <name>EntryInit, <name>EntryDeinit and <name>EntryGetFactory, and
// clap_entry: exported from the CLAP module, module-local in the VST3 module
// (built with LUMBRA_VST3_MODULE), whose wrapper refers to it directly and
// whose get-factory also answers the wrapper's VST3 factory-info id.
//
// Threads: every function may be called from any thread. The descriptor,
// the provider spec, the factory and the entry record are constant data;
// the discovery factory is built on first request under a static guard and
// never freed.
#pragma once

#include <clap/clap.h>

#include <cstring>

#if LUMBRA_VST3_MODULE
#include <clapwrapper/vst3.h>

#include "plugins/vst3_class_ids.h"
#endif

#include "plugins/preset_provider.h"
#include "plugins/plugin.h"

namespace lumbra {

// The module entry over a module record that names its one plugin:
//
//   struct Module {
//       static constexpr const clap_plugin_descriptor_t& kDescriptor = ...;
//       static const clap_plugin_t* make(const clap_host_t* host);  // a new plugin
//       static const clap_preset_discovery_factory_t* presetDiscoveryFactory();
//   };
template <class Module>
struct ModuleEntry {
    static constexpr const clap_plugin_descriptor_t& kDescriptor = Module::kDescriptor;

    static uint32_t count(const clap_plugin_factory_t*) { return 1; }
    static const clap_plugin_descriptor_t* descriptor(const clap_plugin_factory_t*, uint32_t index) {
        return index == 0 ? &kDescriptor : nullptr;
    }
    // Null for a null host, a host of CLAP major version 0, or an id other
    // than the plugin's (exact, case-sensitive).
    static const clap_plugin_t* create(const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
        if (!host || host->clap_version.major == 0 || !id || std::strcmp(id, kDescriptor.id) != 0) return nullptr;
        return Module::make(host);
    }
    static constexpr clap_plugin_factory_t kFactory{count, descriptor, create};

    static const clap_preset_discovery_factory_t* presetDiscoveryFactory() { return Module::presetDiscoveryFactory(); }

    // The entry's init keeps no state: the factories answer before, between
    // and after init and deinit.
    static bool init(const char*) { return true; }
    static void deinit() {}
#if LUMBRA_VST3_MODULE
    // The VST3 module's factory info, as the descriptor gives it: its vendor
    // and url, and no e-mail (the wrapper would make one up from the url);
    // the plugin's class id from its pinned row.
    static const clap_plugin_info_as_vst3_t* vst3Info(const clap_plugin_factory_as_vst3_t*, uint32_t index) {
        static const Vst3ClassId* row = vst3ClassId(kDescriptor.id);
        static const clap_plugin_info_as_vst3_t info{nullptr, row ? &row->bytes : nullptr, nullptr};
        return index == 0 ? &info : nullptr;
    }
    static const clap_plugin_factory_as_vst3_t* vst3Factory() {
        static const clap_plugin_factory_as_vst3_t f{kDescriptor.vendor, kDescriptor.url, "", vst3Info};
        return &f;
    }
#endif
    static const void* getFactory(const char* id) {
        if (!id) return nullptr;
        if (std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0) return &kFactory;
#if LUMBRA_VST3_MODULE
        if (std::strcmp(id, CLAP_PLUGIN_FACTORY_INFO_VST3) == 0) return vst3Factory();
#endif
        if (std::strcmp(id, CLAP_PRESET_DISCOVERY_FACTORY_ID) == 0 ||
            std::strcmp(id, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT) == 0)
            return presetDiscoveryFactory();
        return nullptr;
    }
};

// The module record of an instrument member.
template <class M>
struct InstrumentModule {
    using I = typename M::Instrument;
    static constexpr const InstrumentRow& kRow = I::kRow;
    static constexpr const clap_plugin_descriptor_t& kDescriptor = kDescriptorOf<kRow>;
    static constexpr PresetProviderSpec kProviderSpec{
        I::kContext,          kRow.providerId, kRow.pluginId,    kRow.vendor,
        kRow.fileTypeDescription, kRow.builtins, kRow.builtinCount,
    };
    static const clap_plugin_t* make(const clap_host_t* host) { return (new InstrumentPlugin<M>(host))->clap(); }
    static const clap_preset_discovery_factory_t* presetDiscoveryFactory() {
        static const clap_preset_discovery_factory_t* f = lumbra::presetDiscoveryFactory(kProviderSpec);
        return f;
    }
};

template <class M>
struct PluginEntry : ModuleEntry<InstrumentModule<M>> {
    static constexpr const PresetProviderSpec& kProviderSpec = InstrumentModule<M>::kProviderSpec;
};

}  // namespace lumbra

// The exported entry points of a module whose entry is `EntryType` (a
// ModuleEntry): <name>EntryInit, <name>EntryDeinit, <name>EntryGetFactory
// (module-local) and clap_entry.
#define LUMBRA_MODULE_ENTRY_POINT(name, EntryType)                                                         \
    namespace {                                                                                            \
    bool name##EntryInit(const char* path) { return EntryType::init(path); }                              \
    void name##EntryDeinit() { EntryType::deinit(); }                                                      \
    const void* name##EntryGetFactory(const char* id) { return EntryType::getFactory(id); }               \
    }                                                                                                      \
    extern "C" const clap_plugin_entry_t clap_entry{                                                       \
        CLAP_VERSION, name##EntryInit, name##EntryDeinit, name##EntryGetFactory}

// The module entry of member MemberRow in namespace `name` (see above).
#define LUMBRA_PLUGIN_ENTRY(name, MemberRow)                                                               \
    namespace name {                                                                                       \
    using Entry = ::lumbra::PluginEntry<MemberRow>;                                                        \
    inline constexpr const clap_plugin_descriptor_t& kDescriptor = Entry::kDescriptor;                     \
    inline constexpr const ::lumbra::PresetProviderSpec& kSpec = Entry::kProviderSpec;                     \
    inline constexpr const clap_plugin_factory_t& gPluginFactory = Entry::kFactory;                        \
    inline const clap_preset_discovery_factory_t* presetDiscoveryFactory() {                               \
        return Entry::presetDiscoveryFactory();                                                            \
    }                                                                                                      \
    }                                                                                                      \
    LUMBRA_MODULE_ENTRY_POINT(name, name::Entry)
