// Test support for the scene plugin's preset work: a temporary config
// folder for the user preset folders and an in-process plugin.
#pragma once

#include <clap/clap.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scene/plugin/plugin.h"

namespace scenepresets {

// XDG_CONFIG_HOME points at a fresh folder for the fixture's lifetime;
// HOME is restored afterwards too.
class ConfigFolder {
public:
    ConfigFolder() {
        char tmpl[] = "/tmp/lumbra-scene-presets-XXXXXX";
        root_ = mkdtemp(tmpl);
        if (const char* home = std::getenv("HOME")) home_ = home;
        setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    }
    ~ConfigFolder() {
        unsetenv("XDG_CONFIG_HOME");
        if (home_) setenv("HOME", home_->c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    ConfigFolder(const ConfigFolder&) = delete;
    ConfigFolder& operator=(const ConfigFolder&) = delete;

    std::string root() const { return root_.string(); }
    // The user preset folder of a plugin name ("LumbraScene", "MoorSpindrift").
    std::string userDir(const std::string& plugin) const { return (root_ / plugin / "presets").string(); }
    // Writes a file below a plugin's user folder and returns its path.
    std::string write(const std::string& plugin, const std::string& relative, const std::string& text) const {
        const std::filesystem::path p = std::filesystem::path(userDir(plugin)) / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    // Neither XDG_CONFIG_HOME nor HOME: no user folder at all.
    void clearUserFolder() const {
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("HOME");
    }

private:
    std::filesystem::path root_;
    std::optional<std::string> home_;
};

inline std::unique_ptr<lumbrascene::LumbraScenePlugin> makePlugin(const clap_host_t* host = nullptr) {
    return std::make_unique<lumbrascene::LumbraScenePlugin>(host);
}

template <class List, class Pred>
int indexOf(const List& list, Pred pred) {
    for (size_t i = 0; i < list.size(); ++i)
        if (pred(list[i])) return static_cast<int>(i);
    return -1;
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace scenepresets
