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
// host lists it.
//
// The module's folder is replaced as a whole: the new set is written into a
// folder beside it (".<plugin name>.partial"), each file through the
// framework's file replacement, and only once every file of it is on disk
// does it take the old folder's place. A failure (a full disk, a read-only
// folder, a file size limit) exits with status 1 and one line naming the
// file and the system's reason, and leaves the old set as it was.
#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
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

// Puts the finished folder `next` in the place of `out`. With an old folder
// there, the two change places in one step where the file system can
// (renameat2's exchange), else the old one is moved aside first; either way
// the old set is removed only once the new one stands in its place.
bool replaceFolder(const fs::path& next, const fs::path& out, std::string& error) {
    std::error_code ec;
    if (!fs::exists(out, ec)) {
        if (::rename(next.c_str(), out.c_str()) == 0) return true;
        error = "cannot move " + next.string() + " to " + out.string() + ": " + std::strerror(errno);
        return false;
    }
    if (::renameat2(AT_FDCWD, next.c_str(), AT_FDCWD, out.c_str(), RENAME_EXCHANGE) == 0) {
        fs::remove_all(next, ec);
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        error = "cannot replace " + out.string() + ": " + std::strerror(errno);
        return false;
    }
    const fs::path old = out.parent_path() / ("." + out.filename().string() + ".old");
    fs::remove_all(old, ec);
    if (::rename(out.c_str(), old.c_str()) != 0) {
        error = "cannot replace " + out.string() + ": " + std::strerror(errno);
        return false;
    }
    if (::rename(next.c_str(), out.c_str()) != 0) {
        error = "cannot replace " + out.string() + ": " + std::strerror(errno);
        ::rename(old.c_str(), out.c_str());
        return false;
    }
    fs::remove_all(old, ec);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <module.clap> <bundle.vst3> <factory preset folder> <presets root>\n", argv[0]);
        return 2;
    }
    // Past a file size limit a write fails with its reason instead of
    // ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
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

    const fs::path next = out.parent_path() / ("." + out.filename().string() + ".partial");
    const std::string kept = "; " + out.string() + " is left as it was";
    fs::remove_all(next, ec);  // what an interrupted run left
    fs::create_directories(next, ec);
    if (ec) return fail("cannot make " + next.string() + ": " + ec.message() + kept);
    auto abandon = [&](const std::string& message) {
        std::error_code ignored;
        fs::remove_all(next, ignored);
        return fail(message + kept);
    };

    for (const fs::path& file : files) {
        std::string text;
        if (!lumbra::readRegularFile(file.string(), text, error)) return abandon(error);
        lumbra::host::Host host;
        std::vector<uint8_t> state;
        if (!host.create(clap, descriptors[0]->id, error) ||
            !host.loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_FILE, file.string(), "", error) || !host.saveState(state))
            return abandon(file.string() + ": " + (error.empty() ? "no state" : error));
        if (!bundle.setState(state)) return abandon(bundlePath + " refuses the state of " + file.string());
        if (!bundle.writePreset((next / (presetName(text, file) + ".vstpreset")).string(), error))
            return abandon(error);
    }
    if (!replaceFolder(next, out, error)) return abandon(error);
    return 0;
}
