// The six modules as the tests that load them through the headless host
// list them; each path comes from the build (<MODULE>_CLAP).
#pragma once

namespace moduletest {

struct ModuleCase {
    const char* name;
    const char* clap;
    const char* preset;  // built-in loaded first, or null for the defaults
    bool scene;
};

inline const ModuleCase kModules[] = {
    {"WhirrCoppice", WHIRRCOPPICE_CLAP, nullptr, false},
    {"WelkinSkirl", WELKINSKIRL_CLAP, nullptr, false},
    {"MoorSpindrift", MOORSPINDRIFT_CLAP, nullptr, false},
    {"LiltMarch", LILTMARCH_CLAP, nullptr, false},
    {"KindleFlicker", KINDLEFLICKER_CLAP, nullptr, false},
    {"LumbraScene", LUMBRASCENE_CLAP, "beach_bonfire", true},
};

}  // namespace moduletest
