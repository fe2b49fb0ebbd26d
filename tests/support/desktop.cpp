#include "desktop.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace lumbra::test {
namespace {

// The first regular executable `name` on PATH, or empty.
std::string onPath(const std::string& path, const char* name) {
    std::stringstream entries(path);
    for (std::string dir; std::getline(entries, dir, ':');) {
        if (dir.empty()) continue;
        const std::string candidate = dir + "/" + name;
        struct stat st;
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

void writeScript(const std::string& path, const char* body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
}

constexpr const char* kFonts = "/usr/share/fonts/truetype/dejavu";

struct Pin {
    Desktop desktop;

    Pin() {
        const char* wanted = std::getenv("LUMBRA_TEST_DESKTOP");
        std::stringstream names(wanted ? wanted : "");
        for (std::string name; std::getline(names, name, ',');) {
            if (name == "zenity") desktop.zenity = true;
            else if (name == "kdialog") desktop.kdialog = true;
            else if (name == "xdg-open") desktop.xdgOpen = true;
            else if (!name.empty()) std::fprintf(stderr, "LUMBRA_TEST_DESKTOP: unknown program '%s'\n", name.c_str());
        }
        const char* env = std::getenv("PATH");
        const std::string xvfb = onPath(env && *env ? env : "/usr/bin:/bin", "Xvfb");

        char folder[] = "/tmp/lumbra-desktop-XXXXXX";
        if (::mkdtemp(folder) == nullptr) {
            // No folder: nothing at all is found, which is still no desktop.
            ::setenv("PATH", "/nonexistent", 1);
            return;
        }
        desktop.bin = folder;
        if (!xvfb.empty()) std::filesystem::create_symlink(xvfb, desktop.bin + "/Xvfb");
        if (desktop.zenity) writeScript(desktop.bin + "/zenity", "exit 1\n");
        if (desktop.kdialog) writeScript(desktop.bin + "/kdialog", "exit 1\n");
        if (desktop.xdgOpen) writeScript(desktop.bin + "/xdg-open", "exit 0\n");
        ::setenv("PATH", desktop.bin.c_str(), 1);

        const std::string fonts = desktop.bin + "/fonts.conf";
        std::ofstream(fonts) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                             << "<fontconfig>\n  <dir>" << kFonts << "</dir>\n"
                             << "  <cachedir>/var/cache/fontconfig</cachedir>\n"
                             << "  <cachedir prefix=\"xdg\">fontconfig</cachedir>\n"
                             << "  <alias><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer>"
                                "</alias>\n"
                             << "</fontconfig>\n";
        ::setenv("FONTCONFIG_FILE", fonts.c_str(), 1);
    }
    ~Pin() {
        if (desktop.bin.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(desktop.bin, ec);
    }
};

// Made before main (and before any test's own static set-up in this
// binary's other files may look at PATH, which the linker order of the
// object library ensures is not relied on: desktop() makes it on first use).
Pin& pin() {
    static Pin p;
    return p;
}
[[maybe_unused]] const bool kPinned = (pin(), true);

// Cairo keeps font and surface caches (and, below it, fontconfig its
// patterns) for the life of the process. Release them once every test has
// run, so the leak checker of the sanitizer build sees only our own leaks.
class CairoCleanup : public ::testing::Environment {
public:
    void TearDown() override {
        cairo_debug_reset_static_data();
        FcFini();
    }
};

[[maybe_unused]] ::testing::Environment* const kCleanup = ::testing::AddGlobalTestEnvironment(new CairoCleanup);

}  // namespace

const Desktop& desktop() { return pin().desktop; }

}  // namespace lumbra::test
