/*
 * Serves the plugin's presets to a CLAP host through the preset discovery interface.
 * presetDiscoveryFactory has to run first: it stores the spec and fills the static strings,
 * descriptor and plugin id that everything else reads. The host then creates a provider, whose
 * init declares the file type and the places to search, and asks for metadata by location, which
 * is parsed and passed to the host's receiver. Structs given to the host hold borrowed pointers
 * into the spec, the static strings or the provider, so these must stay alive and unchanged while
 * the host may read them.
 */
#include "plugins/preset_provider.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace lumbra {
namespace {

// The spec the module handed to presetDiscoveryFactory; a static of the
// module, so it outlives the factory.
const PresetProviderSpec* gSpec = nullptr;

// Owns the text that the descriptor and the declared locations point to through c_str(). Assigning
// to a member can move its buffer, so any pointer taken earlier must then be taken again.
struct Strings {
    std::string providerName;
    std::string fileTypeName;
    std::string factoryLocationName;
    std::string userLocationName;
};

Strings& strings() {
    // A function-local static is built on first use, so it is ready even when the factory is
    // requested during static initialisation.
    static Strings s;
    return s;
}

clap_preset_discovery_provider_descriptor_t& providerDescriptor() {
    static clap_preset_discovery_provider_descriptor_t d{};
    return d;
}

clap_universal_plugin_id_t& universalId() {
    static clap_universal_plugin_id_t id{};
    return id;
}

// One heap object per created provider, reached from the C callbacks through provider_data. The
// two folder strings are filled by init and stay empty until then.
struct Provider {
    clap_preset_discovery_provider_t clap;  // must stay the first member
    const clap_preset_discovery_indexer_t* indexer = nullptr;
    std::string factoryDir;
    std::string userDir;
};

Provider* self(const clap_preset_discovery_provider_t* p) {
    return p ? static_cast<Provider*>(p->provider_data) : nullptr;
}

// Call this only after begin_preset has accepted the preset, because the receiver attaches these
// details to the preset begun last. Each callback is tested before use, and an empty author or
// description is left out.
bool describePreset(const clap_preset_discovery_metadata_receiver_t* receiver,
                    const PresetData& data, bool factory) {
    if (receiver->add_plugin_id) receiver->add_plugin_id(receiver, &universalId());
    if (receiver->set_flags)
        receiver->set_flags(receiver, factory ? CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT
                                              : CLAP_PRESET_DISCOVERY_IS_USER_CONTENT);
    if (!data.author.empty() && receiver->add_creator)
        receiver->add_creator(receiver, data.author.c_str());
    if (!data.description.empty() && receiver->set_description)
        receiver->set_description(receiver, data.description.c_str());
    if (receiver->add_feature) {
        receiver->add_feature(receiver, "instrument");
        receiver->add_feature(receiver, "synthesizer");
        for (const std::string& f : data.features) receiver->add_feature(receiver, f.c_str());
    }
    return true;
}

void reportError(const clap_preset_discovery_metadata_receiver_t* receiver, const char* message) {
    // The 0 is the operating system error code, meaning that none applies.
    if (receiver->on_error) receiver->on_error(receiver, 0, message);
}

bool providerInit(const clap_preset_discovery_provider_t* provider) {
    Provider* p = self(provider);
    if (!p || !p->indexer || !gSpec) return false;
    const clap_preset_discovery_indexer_t* indexer = p->indexer;
    const Strings& s = strings();

    clap_preset_discovery_filetype_t fileType{s.fileTypeName.c_str(), gSpec->fileTypeDescription,
                                              gSpec->context.extension};
    // The file type is required and its refusal fails init, whereas locations are optional and the
    // results of declaring them are ignored.
    if (!indexer->declare_filetype || !indexer->declare_filetype(indexer, &fileType)) return false;

    // Kept in the provider and not in locals, since the locations below lend out their c_str().
    p->factoryDir = factoryPresetDir(gSpec->context);
    p->userDir = userPresetDir(gSpec->context);

    if (indexer->declare_location) {
        clap_preset_discovery_location_t factory{};
        factory.flags = CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT;
        factory.name = s.factoryLocationName.c_str();
        if (!p->factoryDir.empty()) {
            factory.kind = CLAP_PRESET_DISCOVERY_LOCATION_FILE;
            factory.location = p->factoryDir.c_str();
        } else {
            // No folder installed: the built-ins are served from the plugin.
            factory.kind = CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN;
            factory.location = nullptr;
        }
        indexer->declare_location(indexer, &factory);

        std::error_code ec;
        // The error_code overload makes a missing or unreadable folder count as false instead of
        // throwing through the host's C call. The test runs once per init, so a folder created
        // later is not declared by this provider.
        if (!p->userDir.empty() && std::filesystem::is_directory(p->userDir, ec)) {
            clap_preset_discovery_location_t user{};
            user.flags = CLAP_PRESET_DISCOVERY_IS_USER_CONTENT;
            user.name = s.userLocationName.c_str();
            user.kind = CLAP_PRESET_DISCOVERY_LOCATION_FILE;
            user.location = p->userDir.c_str();
            indexer->declare_location(indexer, &user);
        }
    }
    return true;
}

void providerDestroy(const clap_preset_discovery_provider_t* provider) {
    delete self(provider);
}

bool providerGetMetadata(const clap_preset_discovery_provider_t* provider, uint32_t locationKind,
                         const char* location,
                         const clap_preset_discovery_metadata_receiver_t* receiver) {
    if (!receiver) return false;
    Provider* p = self(provider);
    if (!p || !gSpec) {
        reportError(receiver, "unsupported preset location");
        return false;
    }

    if (locationKind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN) {
        for (uint32_t i = 0; i < gSpec->builtinCount; ++i) {
            const BuiltinPreset& row = gSpec->builtins[i];
            if (!row.text || !row.stem) continue;
            PresetData data;
            std::string error;
            // A built-in that does not parse is skipped without an error report, so one bad row
            // does not hide the others.
            if (!parsePreset(gSpec->context, row.text, std::strlen(row.text), data, error)) continue;
            if (data.name.empty()) data.name = row.stem;
            // The stem is the load key that identifies the preset inside the plugin, and it also
            // stands in for a missing name. A refusal from the receiver ends the walk but still
            // counts as success.
            if (!receiver->begin_preset || !receiver->begin_preset(receiver, data.name.c_str(), row.stem))
                return true;
            describePreset(receiver, data, true);
        }
        return true;
    }

    if (locationKind == CLAP_PRESET_DISCOVERY_LOCATION_FILE && location && location[0] != '\0') {
        PresetData data;
        std::string error;
        if (!parsePresetFile(gSpec->context, location, data, error)) {
            reportError(receiver, error.c_str());
            return false;
        }
        // Factory is the default; a file counts as user content when its path begins with the user
        // folder found by init. If that folder is empty, every file is reported as factory
        // content.
        bool factory = true;
        if (!p->userDir.empty() &&
            std::strncmp(location, p->userDir.c_str(), p->userDir.size()) == 0)
            factory = false;
        if (receiver->begin_preset && receiver->begin_preset(receiver, data.name.c_str(), ""))
            describePreset(receiver, data, factory);
        return true;
    }

    reportError(receiver, "unsupported preset location");
    return false;
}

const void* providerGetExtension(const clap_preset_discovery_provider_t*, const char*) {
    return nullptr;
}

uint32_t factoryCount(const clap_preset_discovery_factory_t*) { return 1; }

const clap_preset_discovery_provider_descriptor_t* factoryGetDescriptor(
    const clap_preset_discovery_factory_t*, uint32_t index) {
    return index == 0 ? &providerDescriptor() : nullptr;
}

const clap_preset_discovery_provider_t* factoryCreate(const clap_preset_discovery_factory_t*,
                                                      const clap_preset_discovery_indexer_t* indexer,
                                                      const char* providerId) {
    // The null tests must precede strcmp, which needs two real strings.
    if (!indexer || !providerId || !gSpec || !gSpec->providerId ||
        std::strcmp(providerId, gSpec->providerId) != 0)
        return nullptr;
    // The host owns the result and releases it through destroy, which deletes this object.
    Provider* p = new Provider{};
    p->clap.desc = &providerDescriptor();
    p->clap.provider_data = p;
    p->clap.init = providerInit;
    p->clap.destroy = providerDestroy;
    p->clap.get_metadata = providerGetMetadata;
    p->clap.get_extension = providerGetExtension;
    // Only stored here; init makes the first call on it.
    p->indexer = indexer;
    return &p->clap;
}

// Static storage keeps the table's address valid for as long as the module is loaded.
constexpr clap_preset_discovery_factory_t kFactory{factoryCount, factoryGetDescriptor, factoryCreate};

}  // namespace

const clap_preset_discovery_factory_t* presetDiscoveryFactory(const PresetProviderSpec& spec) {
    // The spec is kept by address, so passing a temporary would leave a dangling pointer.
    gSpec = &spec;
    const std::string name = spec.context.pluginName ? spec.context.pluginName : "";
    Strings& s = strings();
    s.providerName = name + " Presets";
    s.fileTypeName = name + " Preset";
    s.factoryLocationName = name + " Factory Presets";
    s.userLocationName = name + " User Presets";

    clap_preset_discovery_provider_descriptor_t& d = providerDescriptor();
    d.clap_version = CLAP_VERSION;
    d.id = spec.providerId;
    // Taken after the strings are assigned, so that it points at the final buffer. A pluginName of
    // "Abc" gives "Abc Presets" here.
    d.name = s.providerName.c_str();
    d.vendor = spec.vendor;

    clap_universal_plugin_id_t& id = universalId();
    id.abi = "clap";
    id.id = spec.pluginId;
    return &kFactory;
}

}  // namespace lumbra
