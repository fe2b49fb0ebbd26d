// A tiny loadable module carrying the preset code, so that tests can check
// how the factory folder is found beside the module file.
#include <cstring>
#include <string>

#include "framework/presets/preset.h"

extern "C" __attribute__((visibility("default"))) bool lumbraTestFactoryDir(const char* pluginName, char* buf,
                                                                            size_t size) {
    const lumbra::PresetContext ctx = {pluginName, "test", nullptr, 0};
    const std::string dir = lumbra::factoryPresetDir(ctx);
    if (dir.size() + 1 > size) return false;
    std::memcpy(buf, dir.c_str(), dir.size() + 1);
    return true;
}
