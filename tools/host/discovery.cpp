/*
 * Gathers the presets a CLAP module offers by playing the host's side of preset discovery. The
 * indexer and the receiver each hand the provider a C struct of captureless lambdas, whose data
 * pointer leads back to the C++ object that stores what is reported. discoverPresets drives the
 * crawl in a fixed order: the provider declares file types and locations during init, and those
 * lists then decide which get_metadata calls follow. currentLocation is set before each of these
 * calls, so that presets and errors recorded meanwhile carry the place they came from.
 */
#include "discovery.h"

#include "host.h"

#include <algorithm>
#include <filesystem>

namespace lumbra::host {

namespace {

// Null becomes an empty string; where the two must be told apart, a separate flag is kept
// (hasLocation, hasLoadKey).
std::string text(const char* s) { return s ? s : ""; }

PresetIndexer* indexerOf(const clap_preset_discovery_indexer_t* i) { return static_cast<PresetIndexer*>(i->indexer_data); }

PresetReceiver* receiverOf(const clap_preset_discovery_metadata_receiver_t* r) {
    return static_cast<PresetReceiver*>(r->receiver_data);
}

// The preset that metadata calls apply to is the last one begun. With none begun, the stray call
// is counted and the callers drop its data. The pointer holds only until presets grows.
PresetReceiver::Preset* current(const clap_preset_discovery_metadata_receiver_t* r) {
    PresetReceiver* self = receiverOf(r);
    if (self->presets.empty()) {
        ++self->callsOutsidePreset;
        return nullptr;
    }
    return &self->presets.back();
}

}  // namespace

PresetIndexer::PresetIndexer() {
    clap_.clap_version = CLAP_VERSION;
    clap_.name = "lumbra-host";
    clap_.vendor = "lumbra";
    clap_.url = "";
    clap_.version = "1.0.0";
    // A copied PresetIndexer would still point at the original here, so the object must stay in
    // place while a provider uses it.
    clap_.indexer_data = this;
    clap_.declare_filetype = [](const clap_preset_discovery_indexer_t* i, const clap_preset_discovery_filetype_t* f) {
        PresetIndexer* self = indexerOf(i);
        // A refusal records nothing; with fileTypes left empty, discoverPresets takes every file
        // as wanted.
        if (!f || self->refuseFileTypes) return false;
        self->fileTypes.push_back(FileType{text(f->name), text(f->description), text(f->file_extension)});
        return true;
    };
    clap_.declare_location = [](const clap_preset_discovery_indexer_t* i, const clap_preset_discovery_location_t* l) {
        PresetIndexer* self = indexerOf(i);
        if (!l || self->refuseLocations) return false;
        self->locations.push_back(Location{l->flags, text(l->name), l->kind, l->location != nullptr, text(l->location)});
        return true;
    };
    clap_.declare_soundpack = [](const clap_preset_discovery_indexer_t* i, const clap_preset_discovery_soundpack_t*) {
        ++indexerOf(i)->soundpacks;
        return true;
    };
    clap_.get_extension = [](const clap_preset_discovery_indexer_t*, const char*) -> const void* { return nullptr; };
}

PresetReceiver::PresetReceiver() {
    using R = const clap_preset_discovery_metadata_receiver_t*;
    clap_.receiver_data = this;
    clap_.on_error = [](R r, int32_t os, const char* msg) {
        PresetReceiver* self = receiverOf(r);
        self->errors.push_back(Error{os, text(msg), self->currentLocation});
    };
    clap_.begin_preset = [](R r, const char* name, const char* key) {
        PresetReceiver* self = receiverOf(r);
        if (self->acceptPresets == 0) return false;
        // Only a positive budget counts down: with acceptPresets = 2 the third call is refused,
        // while a negative value never runs out.
        if (self->acceptPresets > 0) --self->acceptPresets;
        Preset p;
        p.name = text(name);
        p.hasLoadKey = key != nullptr;
        p.loadKey = text(key);
        p.location = self->currentLocation;
        self->presets.push_back(std::move(p));
        return true;
    };
    clap_.add_plugin_id = [](R r, const clap_universal_plugin_id_t* id) {
        // current() runs before id is tested, so a call outside a preset is counted even when its
        // id is null.
        if (auto* p = current(r); p && id) p->pluginIds.emplace_back(text(id->abi), text(id->id));
    };
    clap_.set_soundpack_id = [](R r, const char* id) {
        if (auto* p = current(r)) p->soundpack = text(id);
    };
    clap_.set_flags = [](R r, uint32_t flags) {
        if (auto* p = current(r)) p->flags = flags;
    };
    clap_.add_creator = [](R r, const char* c) {
        if (auto* p = current(r)) p->creators.push_back(text(c));
    };
    clap_.set_description = [](R r, const char* d) {
        if (auto* p = current(r)) p->description = text(d);
    };
    clap_.set_timestamps = [](R r, clap_timestamp created, clap_timestamp modified) {
        if (auto* p = current(r)) {
            p->created = created;
            p->modified = modified;
        }
    };
    clap_.add_feature = [](R r, const char* f) {
        if (auto* p = current(r)) p->features.push_back(text(f));
    };
    clap_.add_extra_info = [](R r, const char* k, const char* v) {
        if (auto* p = current(r)) p->extra.emplace_back(text(k), text(v));
    };
}

// Returns false only when no provider could be chosen, created or initialised; a get_metadata that
// answers false does not fail the crawl. result is added to, not cleared, so each crawl needs a
// fresh one.
bool discoverPresets(const Module& module, const std::string& providerId, DiscoveryResult& result,
                     std::string& error, bool factoryOnly) {
    const clap_preset_discovery_factory_t* factory = module.presetDiscoveryFactory();
    if (!factory) {
        error = "module " + module.path() + " has no preset-discovery factory";
        return false;
    }
    std::string id = providerId;
    if (id.empty()) {
        const clap_preset_discovery_provider_descriptor_t* d =
            factory->count(factory) == 1 ? factory->get_descriptor(factory, 0) : nullptr;
        if (!d || !d->id) {
            error = "choose a preset provider by its id";
            return false;
        }
        id = d->id;
    }
    const clap_preset_discovery_provider_t* provider = factory->create(factory, result.indexer.clap(), id.c_str());
    if (!provider) {
        error = "no preset provider with id '" + id + "'";
        return false;
    }
    if (!provider->init(provider)) {
        provider->destroy(provider);
        error = "preset provider '" + id + "' failed to initialise";
        return false;
    }
    // path::extension() includes the dot and a declared extension does not: "abc" matches "x.abc".
    // The comparison is case-sensitive.
    auto wanted = [&](const std::filesystem::path& file) {
        if (result.indexer.fileTypes.empty()) return true;
        for (const PresetIndexer::FileType& t : result.indexer.fileTypes)
            if (t.extension.empty() || file.extension() == "." + t.extension) return true;
        return false;
    };
    auto ask = [&](uint32_t kind, const char* location) {
        result.receiver.currentLocation = text(location);
        result.metadataResults.push_back(provider->get_metadata(provider, kind, location, result.receiver.clap()));
    };
    for (const PresetIndexer::Location& loc : result.indexer.locations) {
        if (factoryOnly && !(loc.flags & CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT)) continue;
        if (loc.kind != CLAP_PRESET_DISCOVERY_LOCATION_FILE) {
            ask(loc.kind, loc.hasLocation ? loc.location.c_str() : nullptr);
            continue;
        }
        // With an error_code a missing or unreadable folder ends the walk instead of throwing;
        // files found so far are still asked for.
        std::error_code ec;
        if (std::filesystem::is_directory(loc.location, ec)) {
            std::vector<std::string> files;
            for (auto it = std::filesystem::recursive_directory_iterator(loc.location, ec);
                 !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
                if (it->is_regular_file(ec) && wanted(it->path())) files.push_back(it->path().string());
            }
            // Directory order is unspecified, so sorting keeps the order of the recorded presets
            // repeatable.
            std::sort(files.begin(), files.end());
            for (const std::string& f : files) ask(loc.kind, f.c_str());
        } else {
            // A path that is no folder is asked for as it stands, without the extension filter.
            ask(loc.kind, loc.location.c_str());
        }
    }
    provider->destroy(provider);
    return true;
}

}  // namespace lumbra::host
