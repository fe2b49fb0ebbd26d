// The README's lines that install the modules and uninstall them, run as
// written (bash) in a home of the test's own that also holds other vendors'
// CLAP and VST3 files and settings: installing and then uninstalling leaves
// the home as it was, but for the folders of our own presets, which the
// last uninstall line removes too. The CLAP side is the build's own folder;
// the VST3 side a folder laid out as the build lays it out (the sanitizer
// flavours build no VST3 bundles), one bundle and one folder of .vstpreset
// files for each module.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/scratch.h"

namespace {

namespace fs = std::filesystem;

const char* const kModules[] = {"WhirrCoppice", "WelkinSkirl", "KindleFlicker", "LiltMarch", "MoorSpindrift",
                                "LumbraScene"};
// Where the user's own presets live: the modules' and the scene-only
// instruments' folders, whose layer presets the scene saves.
const char* const kConfigFolders[] = {"WhirrCoppice", "WelkinSkirl", "KindleFlicker", "LiltMarch",
                                      "MoorSpindrift", "LumbraScene", "PitterGlade",  "PealTumble",
                                      "EddyWend",     "VesperHymn"};

void put(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Every path under `root` (relative), a folder as "/", a file as its bytes,
// a link as where it points.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> seen;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), root).string();
        if (it->is_symlink()) {
            seen[rel] = "-> " + fs::read_symlink(it->path()).string();
            it.disable_recursion_pending();
        } else if (it->is_directory()) {
            seen[rel] = "/";
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            seen[rel] = bytes.str();
        }
    }
    return seen;
}

// The README's command lines (indented by four spaces) that `pick` takes.
template <class Pick>
std::vector<std::string> readmeLines(Pick pick) {
    std::ifstream in(LUMBRA_README);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("    ", 0) == 0 && pick(line.substr(4))) lines.push_back(line.substr(4));
    return lines;
}

bool startsWith(const std::string& s, const char* head) { return s.rfind(head, 0) == 0; }

// Runs `line` with bash in `dir` with HOME at `home` (and no
// XDG_CONFIG_HOME, so the config folders are the home's); its exit status.
int run(const std::string& line, const fs::path& dir, const fs::path& home, const fs::path& scratch) {
    const fs::path script = scratch / "line.sh";
    put(script, line + "\n");
    const std::string command = "cd '" + dir.string() + "' && env -u XDG_CONFIG_HOME HOME='" + home.string() +
                                "' bash '" + script.string() + "'";
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(InstallLines, UninstallingRemovesAllOfOursAndNothingElse) {
    const std::vector<std::string> install = readmeLines([](const std::string& l) {
        return startsWith(l, "mkdir -p ~/.") || l.find("cp -r build/release/") != std::string::npos;
    });
    const std::vector<std::string> uninstall =
        readmeLines([](const std::string& l) { return startsWith(l, "rm ") || startsWith(l, "rmdir "); });
    ASSERT_GE(install.size(), 2u);
    ASSERT_GE(uninstall.size(), 2u);

    // The checkout the lines run in: the build's CLAP folder, and a VST3
    // folder as the build makes it.
    const fs::path root = lumbra::host::test::Scratch::dir();
    ASSERT_FALSE(root.empty());
    const fs::path release = root / "checkout/build/release";
    fs::create_directories(release);
    fs::create_directory_symlink(LUMBRA_CLAP_DIR, release / "clap");
    std::vector<std::string> factory;
    for (const auto& entry : fs::directory_iterator(fs::path(LUMBRA_CLAP_DIR) / "presets"))
        factory.push_back(entry.path().filename().string());
    ASSERT_FALSE(factory.empty());
    for (const char* m : kModules) {
        ASSERT_TRUE(fs::is_regular_file(fs::path(LUMBRA_CLAP_DIR) / (std::string(m) + ".clap"))) << m;
        const fs::path bundle = release / "vst3" / (std::string(m) + ".vst3") / "Contents";
        put(bundle / "x86_64-linux" / (std::string(m) + ".so"), "module");
        std::string extension = m;
        for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        for (const std::string& f : factory)
            if (fs::path(f).extension() == "." + extension) {
                put(bundle / "Resources/presets" / f, "preset");
                put(release / "vst3/presets/Fennick" / m / (fs::path(f).stem().string() + ".vstpreset"), "vstpreset");
            }
    }

    struct Home {
        const char* what;
        bool othersToo;
    } homes[] = {{"a home with other vendors' files", true}, {"a home with ours alone", false}};
    for (const Home& h : homes) {
        SCOPED_TRACE(h.what);
        const fs::path home = root / (h.othersToo ? "home-shared" : "home-ours");
        fs::create_directories(home / ".config");
        if (h.othersToo) {
            put(home / ".clap/OtherSynth.clap", "other module");
            put(home / ".clap/presets/other-vendor/Pad.othersynth", "other preset");
            put(home / ".clap/presets/Bright.othersynth", "other preset");
            put(home / ".clap/presets/notes.whirrcoppice.txt", "not ours");
            put(home / ".vst3/OtherSynth.vst3/Contents/x86_64-linux/OtherSynth.so", "other bundle");
            put(home / ".vst3/presets/OtherVendor/OtherSynth/Init.vstpreset", "other vstpreset");
            put(home / ".config/OtherApp/settings.conf", "other settings");
            put(home / ".config/WhirrCoppiceFan/notes.txt", "not ours either");
        }
        const std::map<std::string, std::string> before = snapshot(home);
        // The user's own presets and packs, in every folder of ours.
        for (const char* folder : kConfigFolders)
            put(home / ".config" / folder / "presets/mine.preset", "mine");
        put(home / ".config/LumbraScene/packs/all.lumbrascenepack", "pack");

        for (const std::string& line : install) EXPECT_EQ(run(line, root / "checkout", home, root), 0) << line;
        for (const char* m : kModules) EXPECT_TRUE(fs::exists(home / ".clap" / (std::string(m) + ".clap"))) << m;
        EXPECT_TRUE(fs::exists(home / ".vst3/presets/Fennick/KindleFlicker"));

        for (const std::string& line : uninstall) EXPECT_EQ(run(line, root / "checkout", home, root), 0) << line;
        const std::map<std::string, std::string> after = snapshot(home);
        for (const auto& [path, content] : before) {
            const auto it = after.find(path);
            EXPECT_TRUE(it != after.end() && it->second == content) << "lost or changed: " << path;
        }
        for (const auto& [path, content] : after)
            EXPECT_TRUE(before.count(path)) << "left behind: " << path;
    }
}

}  // namespace
