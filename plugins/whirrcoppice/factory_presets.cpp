// Writes the built-in presets as files into a factory preset folder, for the
// folder installed beside the module.
#include <cstdio>
#include <string>

#include "framework/preset.h"
#include "whirrcoppice/presets.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <factory preset folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    for (const lumbra::BuiltinPreset& row : whirrcoppice::kBuiltinPresets) {
        std::string error;
        if (!lumbra::writePresetFile(dir + "/" + row.stem + ".whirrcoppice", row.text, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}
