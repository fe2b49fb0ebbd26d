// Host side of CLAP preset discovery, for tests and tools.
//
//   PresetIndexer    the clap_preset_discovery_indexer a provider declares to;
//                    records file types, locations and soundpacks and can
//                    refuse them.
//   PresetReceiver   a clap_preset_discovery_metadata_receiver that records
//                    every preset and error; can stop accepting presets.
//   discoverPresets  the whole crawl a host makes: create the provider (by id,
//                    or the factory's only one), init, then get_metadata for
//                    each declared location: once for a plugin location, once
//                    per file for a file location (a folder is walked
//                    recursively, files filtered by the declared extensions).
#pragma once

#include <clap/clap.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lumbra::host {

class Module;

class PresetIndexer {
public:
    struct FileType {
        std::string name, description, extension;
    };
    struct Location {
        uint32_t flags = 0;
        std::string name;
        uint32_t kind = 0;
        bool hasLocation = false;  // false when the provider passed null
        std::string location;
    };

    PresetIndexer();
    const clap_preset_discovery_indexer_t* clap() const { return &clap_; }

    bool refuseFileTypes = false;
    bool refuseLocations = false;
    std::vector<FileType> fileTypes;
    std::vector<Location> locations;
    uint32_t soundpacks = 0;

private:
    clap_preset_discovery_indexer_t clap_{};
};

class PresetReceiver {
public:
    struct Preset {
        std::string name, loadKey;
        bool hasLoadKey = false;
        std::vector<std::pair<std::string, std::string>> pluginIds;  // (abi, id)
        uint32_t flags = 0;
        std::vector<std::string> creators;
        std::string description;
        std::vector<std::string> features;
        std::vector<std::pair<std::string, std::string>> extra;
        std::string soundpack;
        clap_timestamp created = CLAP_TIMESTAMP_UNKNOWN, modified = CLAP_TIMESTAMP_UNKNOWN;
        std::string location;  // the location get_metadata was asked for
    };
    struct Error {
        int32_t osError = 0;
        std::string message;
        std::string location;
    };

    PresetReceiver();
    const clap_preset_discovery_metadata_receiver_t* clap() const { return &clap_; }

    int acceptPresets = -1;  // begin_preset answers true this many more times (-1: always)
    std::string currentLocation;
    std::vector<Preset> presets;
    std::vector<Error> errors;
    uint32_t callsOutsidePreset = 0;  // metadata calls before any begin_preset

private:
    clap_preset_discovery_metadata_receiver_t clap_{};
};

struct DiscoveryResult {
    PresetIndexer indexer;
    PresetReceiver receiver;
    std::vector<bool> metadataResults;  // get_metadata's answer per call
};

// factoryOnly skips the locations not flagged as factory content (a user
// folder is neither asked nor walked).
bool discoverPresets(const Module& module, const std::string& providerId, DiscoveryResult& result,
                     std::string& error, bool factoryOnly = false);

}  // namespace lumbra::host
