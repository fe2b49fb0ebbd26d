// lumbra-vst3-presets: a VST3 module's factory presets as .vstpreset files.
//
//   lumbra-vst3-presets <Name>.clap <Name>.vst3 <factory preset folder> <presets root>
//
// For each preset file of the folder (the module's built-ins as files), the
// CLAP module loads it through its preset-load extension and saves its state;
// the VST3 module takes that state and the SDK's preset file writer stores
// the state the VST3 module itself saves as
// <presets root>/<vendor>/<plugin name>/<preset name>.vstpreset (the folder
// layout of ~/.vst3/presets), the preset's own name ("name = " line) as a
// host lists it. The module's folder is written anew.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/presets/preset.h"
#include "host.h"
#include "vst3_bundle.h"

namespace {

namespace fs = std::filesystem;

int fail(const std::string& message) {
    std::fprintf(stderr, "lumbra-vst3-presets: %s\n", message.c_str());
    return 1;
}

// The preset's own name, its file's stem when it has none or only one that
// names a folder. A '/' cannot stand in a file name and becomes '-'.
std::string presetName(const std::string& text, const fs::path& file) {
    std::string name, error;
    lumbra::readPresetLines(
        text.data(), text.size(),
        [&](const lumbra::PresetLine& line) {
            if (name.empty() && line.key == "name") name = line.value;
        },
        error);
    std::replace(name.begin(), name.end(), '/', '-');
    // "." and ".." name folders, not files: the stem stands in for them.
    if (name.empty() || name == "." || name == "..") name = file.stem().string();
    return name;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <module.clap> <bundle.vst3> <factory preset folder> <presets root>\n", argv[0]);
        return 2;
    }
    const std::string clapPath = argv[1], bundlePath = argv[2];
    const fs::path presets = argv[3];
    std::string error;
    lumbra::host::Module clap;
    if (!clap.load(clapPath, error)) return fail(error);
    const auto descriptors = clap.descriptors();
    if (descriptors.size() != 1) return fail(clapPath + " does not hold one plugin");
    const fs::path out = fs::path(argv[4]) / descriptors[0]->vendor / descriptors[0]->name;
    lumbra::vst3::Bundle bundle;
    if (!bundle.load(bundlePath, error)) return fail(error);

    std::vector<fs::path> files;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(presets, ec))
        if (e.is_regular_file()) files.push_back(e.path());
    if (ec) return fail("cannot read " + presets.string() + ": " + ec.message());
    std::sort(files.begin(), files.end());
    fs::remove_all(out, ec);
    fs::create_directories(out, ec);
    if (ec) return fail("cannot make " + out.string() + ": " + ec.message());

    for (const fs::path& file : files) {
        std::string text;
        if (!lumbra::readRegularFile(file.string(), text, error)) return fail(error);
        lumbra::host::Host host;
        std::vector<uint8_t> state;
        if (!host.create(clap, descriptors[0]->id, error) ||
            !host.loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_FILE, file.string(), "", error) || !host.saveState(state))
            return fail(file.string() + ": " + (error.empty() ? "no state" : error));
        if (!bundle.setState(state)) return fail(bundlePath + " refuses the state of " + file.string());
        if (!bundle.writePreset((out / (presetName(text, file) + ".vstpreset")).string(), error)) return fail(error);
    }
    return 0;
}
