/*
 * Checks the paths the preset code builds: user and pack folders from the environment, file stems
 * from preset names, full preset paths, and the factory folder found from a loaded module's
 * location. Expected paths are compared as plain strings, so an unnormalised "lib/../presets" has
 * to match exactly. The environment is shared by the whole process, so tests that change it hold
 * an EnvGuard, which restores it even when a fatal assertion returns early. The factory test
 * instead copies a module into a fresh folder layout for each case and calls it through the
 * dynamic loader.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "framework/presets/preset.h"
#include "test_context.h"

namespace {

namespace fs = std::filesystem;
using ptest::kCtx;
using ptest::TempDir;

// Sets XDG_CONFIG_HOME and HOME for one test and puts them back after.
class EnvGuard {
public:
    EnvGuard() : xdg_(get("XDG_CONFIG_HOME")), home_(get("HOME")) {}
    ~EnvGuard() {
        put("XDG_CONFIG_HOME", xdg_);
        put("HOME", home_);
    }
    // Both variables are replaced on each call, and nullopt removes one, so a table case inherits
    // nothing from the case before it.
    void set(const std::optional<std::string>& xdg, const std::optional<std::string>& home) {
        put("XDG_CONFIG_HOME", xdg);
        put("HOME", home);
    }

private:
    // Keeps unset (nullopt) apart from set but empty, so the destructor can restore either state.
    // The value is copied into a string because a later setenv or unsetenv may invalidate the
    // pointer getenv returned.
    static std::optional<std::string> get(const char* name) {
        const char* v = ::getenv(name);
        return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
    }
    static void put(const char* name, const std::optional<std::string>& v) {
        if (v)
            ::setenv(name, v->c_str(), 1);
        else
            ::unsetenv(name);
    }
    std::optional<std::string> xdg_;
    std::optional<std::string> home_;
};

TEST(PresetFolders, UserAndPackFoldersFollowEnvironment) {
    TempDir tmp;
    const std::string cfg = tmp / "cfg";
    const std::string home = tmp / "home";
    const std::nullopt_t unset = std::nullopt;
    // A base counts only when it is an absolute path. An empty or relative XDG_CONFIG_HOME falls
    // back to HOME/.config, and with no absolute HOME either, the result is an empty string. The
    // "/" case expects a double slash because the suffix is appended to the value as it stands.
    const struct {
        std::optional<std::string> xdg, home;
        std::string user, packs;
    } cases[] = {
        {cfg, home, cfg + "/PitterTest/presets", cfg + "/PitterTest/packs"},
        {cfg, unset, cfg + "/PitterTest/presets", cfg + "/PitterTest/packs"},
        {std::string("relative/cfg"), home, home + "/.config/PitterTest/presets", home + "/.config/PitterTest/packs"},
        {std::string(""), home, home + "/.config/PitterTest/presets", home + "/.config/PitterTest/packs"},
        {unset, home, home + "/.config/PitterTest/presets", home + "/.config/PitterTest/packs"},
        {unset, std::string("relative/home"), "", ""},
        {std::string("cfg"), std::string("home"), "", ""},
        {unset, unset, "", ""},
        {std::string("/"), unset, "//PitterTest/presets", "//PitterTest/packs"},
    };
    // Declared after tmp, so it is destroyed first and the old environment is back before the
    // temporary folder object goes.
    EnvGuard env;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xdg.value_or("(unset)") + " | " + c.home.value_or("(unset)"));
        env.set(c.xdg, c.home);
        EXPECT_EQ(lumbra::userPresetDir(kCtx), c.user);
        EXPECT_EQ(lumbra::presetPackDir(kCtx), c.packs);
        // Without a base folder the file paths must be empty too, not a bare relative path that
        // would land in the working directory.
        if (c.user.empty()) {
            EXPECT_EQ(lumbra::userPresetPath(kCtx, "Soft Rain"), "");
            EXPECT_EQ(lumbra::userPresetPathIn(kCtx, "Mine", "Soft Rain"), "");
        } else {
            EXPECT_EQ(lumbra::userPresetPath(kCtx, "Soft Rain"), c.user + "/Soft_Rain.pittertest");
        }
    }
    // Nothing is created by asking.
    EXPECT_FALSE(fs::exists(cfg));
    EXPECT_FALSE(fs::exists(home));
    EXPECT_EQ(lumbra::presetPackExtension(kCtx), "pittertestpack");
}

TEST(PresetFolders, Stems) {
    // A run of bytes other than ASCII letters, digits, '-' and '_' becomes one underscore, but
    // only between kept characters. In "caf\xC3\xA9 noir" the two UTF-8 bytes and the space form
    // one run, giving "caf_noir". Underscores already in the name are kept besides that, so "a_ b"
    // gives "a__b"; trailing ones are dropped while leading ones stay.
    const struct {
        const char* name;
        const char* stem;
    } cases[] = {
        {"Soft Rain (close)", "Soft_Rain_close"},
        {"  leading", "leading"},
        {"a_ b", "a__b"},
        {"a!_b", "a__b"},
        {"a_!b", "a__b"},
        {"a !? b", "a_b"},
        {"\xC3\x89tude", "tude"},
        {"caf\xC3\xA9 noir", "caf_noir"},
        {"x__", "x"},
        {"x_ !", "x"},
        {"__x", "__x"},
        {"!!!", ""},
        {"", ""},
        {"Drone-2_B", "Drone-2_B"},
        {"a/../b", "a_b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lumbra::presetFileStem(c.name), c.stem);
    }
}

TEST(PresetFolders, UserPresetPaths) {
    TempDir tmp;
    EnvGuard env;
    env.set(tmp / "cfg", std::nullopt);
    const std::string dir = tmp / "cfg/PitterTest/presets";
    // Collection and name are both reduced to stems. An empty collection stem adds no subfolder,
    // so "../.." stays in the presets folder, while an empty name stem becomes "preset".
    const struct {
        const char* collection;
        const char* name;
        std::string path;
    } cases[] = {
        {"", "Soft Rain", dir + "/Soft_Rain.pittertest"},
        {"My Coll", "Soft Rain", dir + "/My_Coll/Soft_Rain.pittertest"},
        {"!!!", "Soft Rain", dir + "/Soft_Rain.pittertest"},
        {"Night", "!!!", dir + "/Night/preset.pittertest"},
        {"", "", dir + "/preset.pittertest"},
        {"../..", "x", dir + "/x.pittertest"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.collection) + " / " + c.name);
        EXPECT_EQ(lumbra::userPresetPathIn(kCtx, c.collection, c.name), c.path);
    }
    EXPECT_EQ(lumbra::userPresetPath(kCtx, "!!!"), dir + "/preset.pittertest");

    // Writing to a user path makes the whole folder chain.
    std::string error;
    const std::string path = lumbra::userPresetPathIn(kCtx, "My Coll", "Soft Rain");
    ASSERT_TRUE(lumbra::writePresetFile(path, "level = 1\n", error)) << error;
    EXPECT_TRUE(fs::is_regular_file(path));
}

// The factory folder is found beside the module file that holds the preset
// code, so the test loads a copy of a small module from folders it lays out.
using FactoryDirFn = bool (*)(const char* pluginName, char* buf, size_t size);

// Returns the folder reported by the module copy at modulePath. An empty string is a valid answer
// meaning no folder was found, so failures return bracketed texts that cannot be mistaken for it.
std::string factoryDirFromModuleAt(const std::string& modulePath) {
    void* handle = ::dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle, nullptr) << ::dlerror();
    if (handle == nullptr) return "<no module>";
    auto fn = reinterpret_cast<FactoryDirFn>(::dlsym(handle, "lumbraTestFactoryDir"));
    EXPECT_NE(fn, nullptr);
    char buf[4096] = {};
    const bool ok = fn != nullptr && fn("PitterTest", buf, sizeof buf);
    ::dlclose(handle);
    return ok ? std::string(buf) : "<too long>";
}

TEST(PresetFolders, FactoryFolderBesideModule) {
    const std::string module = LUMBRA_FACTORY_TEST_MODULE;
    ASSERT_TRUE(fs::is_regular_file(module)) << module;
    // The cases fix the search order by offering two candidates at once: "presets" beside the
    // module or in ../Resources wins over ../presets, which wins over the folder named after the
    // plugin with ".clap". A plain file called "presets" is passed over, as in the fifth case,
    // where the search goes on to ../presets.
    const struct {
        std::vector<std::string> folders;  // made under the layout root
        std::vector<std::string> files;    // plain files in the way
        std::string expected;              // relative to the root; "" for none
    } cases[] = {
        {{"lib/presets", "presets"}, {}, "lib/presets"},
        {{"Resources/presets", "presets"}, {}, "lib/../Resources/presets"},
        {{"presets", "lib/PitterTest.clap/presets"}, {}, "lib/../presets"},
        {{"lib/PitterTest.clap/presets"}, {}, "lib/PitterTest.clap/presets"},
        {{"presets"}, {"lib/presets"}, "lib/../presets"},
        {{"lib/Other.clap/presets", "lib/preset"}, {"Resources/presets"}, ""},
        {{}, {}, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        TempDir tmp;
        // Each layout gets its own copy so the loader sees a new file.
        const std::string copy = tmp / ("lib/module" + std::to_string(n++) + ".so");
        // Needed even when a case lists no folders, because copy_file does not create the parent
        // of its target.
        fs::create_directories(tmp / "lib");
        fs::copy_file(module, copy);
        for (const auto& f : c.folders) fs::create_directories(tmp / f);
        for (const auto& f : c.files) ptest::writeFile(tmp / f, "not a folder");
        const std::string expected = c.expected.empty() ? "" : tmp / c.expected;
        EXPECT_EQ(factoryDirFromModuleAt(copy), expected);
    }
}

}  // namespace
