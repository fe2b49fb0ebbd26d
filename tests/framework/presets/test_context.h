// A small instrument table and a scratch folder shared by the preset tests.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "framework/presets/params.h"
#include "framework/presets/preset.h"

namespace ptest {

using lumbra::ParamDesc;
using lumbra::ParamKind;

inline const char* const kSurfaces[] = {"Leaf", "Stone", "Metal", "Puddle"};

// Groups interleave on purpose: "Rain" rows follow the "Output" rows at the
// end, and "Echo" has no values in most presets.
inline const ParamDesc kRows[] = {
    {0, "drop_pitch", "Drop Pitch", "Rain", 0, 1, 0.5, ParamKind::Log, 100, 5000, "Hz", nullptr, 0, ""},
    {1, "surface", "Surface", "Rain", 0, 3, 0, ParamKind::Choice, 0, 0, "", kSurfaces, 4, ""},
    {2, "level", "Level", "Output", -60, 12, 0, ParamKind::Linear, 0, 0, "dB", nullptr, 0, ""},
    {3, "chirp", "Chirp", "Rain", 0, 5, 0, ParamKind::Integer, 0, 0, "", nullptr, 0, ""},
    {4, "clumping", "Clumping", "Rain", 0, 1, 0.5, ParamKind::Percent, 0, 0, "%", nullptr, 0, ""},
    {5, "width", "Width", "Output", 0, 1, 0.5, ParamKind::Percent, 0, 0, "%", nullptr, 0, ""},
    {6, "echo_time", "Echo Time", "Echo", 0, 2, 0.3, ParamKind::Linear, 0, 0, "s", nullptr, 0, ""},
    {7, "tail", "Tail", "Rain", 0, 10, 1, ParamKind::Linear, 0, 0, "s", nullptr, 0, ""},
    {8, "grain", "Grain", "Rain", 0, 1, 0.5, ParamKind::Log, 1, 15000, "ms", nullptr, 0, ""},
};

inline const lumbra::PresetContext kCtx = {"PitterTest", "pittertest", kRows,
                                           sizeof kRows / sizeof kRows[0]};

// A fresh folder under the system temp folder, removed with its contents.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "lumbra-params-XXXXXX").string();
        char* made = ::mkdtemp(tmpl.data());
        path_ = made != nullptr ? made : "";
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

private:
    std::string path_;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::string& path, const std::string& data) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

}  // namespace ptest
