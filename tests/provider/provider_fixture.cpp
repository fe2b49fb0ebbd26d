// A small module that hands out the preset-discovery factory over a test
// instrument. The tests copy it into temporary folders (with or without a
// factory preset folder beside it) and load each copy on its own.
#include <plugins/preset_provider.h>

namespace {

const lumbra::ParamDesc kRows[] = {
    {0, "level", "Level", "Main", -60.0, 6.0, 0.0, lumbra::ParamKind::Linear, 0.0, 0.0, "dB", nullptr, 0,
     "Output level."},
    {1, "count", "Count", "Main", 1.0, 64.0, 12.0, lumbra::ParamKind::Integer, 0.0, 0.0, "", nullptr, 0,
     "How many."},
};

const lumbra::BuiltinPreset kBuiltins[] = {
    {"alpha_glow",
     "# Probe preset\nformat = 1\nname = Alpha Glow\nauthor = Fennick\ndescription = Warm and close\n"
     "features = ambient, texture\n\n# Main\nlevel = -6\ncount = 20\n"},
    {"bare_stem", "# Probe preset\nformat = 1\n\n# Main\nlevel = -12\n"},
    {"broken_row", "this line has no equals sign\n"},
    {"delta_hum", "name = Delta Hum\ncount = 3\n"},
};

const lumbra::PresetProviderSpec kProbeSpec{
    {"Probe", "probe", kRows, 2},
    "org.example.probe.preset-provider",
    "org.example.probe",
    "Example Vendor",
    "Probe test preset",
    kBuiltins,
    4,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const clap_preset_discovery_factory_t* probeFactory() {
    return lumbra::presetDiscoveryFactory(kProbeSpec);
}
