// Writes an instrument's built-in presets as files into a factory preset
// folder, for the folder installed beside the module. Built once per
// deliverable with LUMBRA_INSTRUMENT_HEADER naming the instrument's row
// header and LUMBRA_INSTRUMENT_ROW its row.
#include <cstdio>
#include <string>

#include "framework/presets/instrument.h"
#include "framework/presets/preset.h"
#include LUMBRA_INSTRUMENT_HEADER

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <factory preset folder>\n", argv[0]);
        return 2;
    }
    const lumbra::InstrumentRow& row = LUMBRA_INSTRUMENT_ROW;
    const std::string dir = argv[1];
    for (uint32_t i = 0; i < row.builtinCount; ++i) {
        const lumbra::BuiltinPreset& preset = row.builtins[i];
        std::string error;
        if (!lumbra::writePresetFile(dir + "/" + preset.stem + "." + row.presetExtension, preset.text, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}
