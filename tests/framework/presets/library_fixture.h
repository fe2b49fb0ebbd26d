// Shared pieces of the preset library tests: a small instrument context, a
// table of built-ins and a temporary configuration folder that stands in for
// XDG_CONFIG_HOME while a test runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "framework/presets/preset.h"
#include "framework/presets/preset_library.h"

namespace libtest {

namespace fs = std::filesystem;

inline const char* const kModeLabels[] = {"Calm", "Busy"};

inline const lumbra::ParamDesc kTestParams[] = {
    {0, "level", "Level", "Output", 0.0, 1.0, 0.5, lumbra::ParamKind::Percent, 0.0, 0.0, "", nullptr, 0,
     "output level"},
    {1, "mode", "Mode", "Output", 0.0, 1.0, 0.0, lumbra::ParamKind::Choice, 0.0, 0.0, "", kModeLabels, 2,
     "swarm mode"},
};

inline lumbra::PresetContext testContext() {
    return {"WhirrCoppice", "whirrcoppice", kTestParams, 2};
}

inline const lumbra::BuiltinPreset kTestBuiltins[] = {
    {"summer_meadow",
     "# WhirrCoppice preset\nformat = 1\nname = Summer Meadow\ndescription = warm grass\nlevel = 0.4\n"},
    {"no_name", "# WhirrCoppice preset\nformat = 1\nlevel = 0.3\n"},
    {"broken", "# WhirrCoppice preset\nthis line has no equals sign\n"},
    {"dusk", "# WhirrCoppice preset\nformat = 1\nname = Aardvark Dusk\nmode = Busy\n"},
};

inline lumbra::PresetLibrarySpec testSpec() {
    return {testContext(), kTestBuiltins, 4};
}

// A preset text in the file format, with optional name and description.
inline std::string presetText(const std::string& name, const std::string& description = "",
                              const std::string& level = "0.5") {
    std::string t = "# WhirrCoppice preset\nformat = 1\n";
    if (!name.empty()) t += "name = " + name + "\n";
    if (!description.empty()) t += "description = " + description + "\n";
    t += "\n# Output\nlevel = " + level + "\n";
    return t;
}

inline void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets or unsets one environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A fresh temporary XDG_CONFIG_HOME per test; user() is the instrument's
// user preset folder inside it (not made until a test writes there).
class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "lumbra-library-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        xdg_.emplace("XDG_CONFIG_HOME", root_.c_str());
    }
    void TearDown() override {
        xdg_.reset();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    fs::path root() const { return root_; }
    fs::path user() const { return root_ / "WhirrCoppice" / "presets"; }
    std::string userStr(const std::string& rest = "") const {
        return rest.empty() ? user().string() : (user() / rest).string();
    }
    fs::path packs() const { return root_ / "WhirrCoppice" / "packs"; }

    // Starts the test's folder afresh (for table rows that each need a clean disk).
    void resetDisk() {
        std::error_code ec;
        fs::remove_all(root_ / "WhirrCoppice", ec);
    }

    // The library entry with that name and collection, as the caller would hold it.
    lumbra::GuiPreset entry(const std::string& name, const std::string& collection) const {
        for (const lumbra::GuiPreset& p : lumbra::scanPresetLibrary(testSpec()))
            if (p.name == name && p.collection == collection) return p;
        ADD_FAILURE() << "no library entry " << name << " in '" << collection << "'";
        return {};
    }

    fs::path root_;
    std::optional<ScopedEnv> xdg_;
};

}  // namespace libtest
