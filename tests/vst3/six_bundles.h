// The six VST3 bundles of the build, with their CLAP modules, for the tables
// of the VST3 tests (one row a bundle; a new deliverable is one row).
#pragma once

#include <dlfcn.h>

namespace vst3test {

// cairo's pixman, which the modules load and nothing else in a test binary,
// allocates its tables when it is loaded and keeps them until it is
// unloaded with the last module; the leak checker at exit would count them
// (6 blocks, 12,384 bytes, a load) against the modules. Held for the
// process's life, they stay reachable, and what the checker finds is the
// modules' own.
inline void* const gPixman = ::dlopen("libpixman-1.so.0", RTLD_NOW | RTLD_NODELETE);

struct BundleCase {
    const char* name;
    const char* clap;
    const char* vst3;
    // The class id hosts store in their sessions, as they read it: a change
    // orphans every saved session.
    const char* classId;
};

inline constexpr BundleCase kBundles[] = {
    {"WhirrCoppice", WHIRRCOPPICE_CLAP, WHIRRCOPPICE_VST3, "A0492C05E6A755CAA27AB4ED0FE67E46"},
    {"WelkinSkirl", WELKINSKIRL_CLAP, WELKINSKIRL_VST3, "071B31AFCA8E58C9B68FFE28E978E30E"},
    {"KindleFlicker", KINDLEFLICKER_CLAP, KINDLEFLICKER_VST3, "A0D4AFE6D1555B0F86315C32B588E6AF"},
    {"LiltMarch", LILTMARCH_CLAP, LILTMARCH_VST3, "C178BDC235FC5F84AACE2C2C1EBCA6BE"},
    {"MoorSpindrift", MOORSPINDRIFT_CLAP, MOORSPINDRIFT_VST3, "2A5CA62039BE5174A1756B8323AF9D7C"},
    {"LumbraScene", LUMBRASCENE_CLAP, LUMBRASCENE_VST3, "5728691C2FFC582EB31DC3E09A9C2237"},
};

}  // namespace vst3test
