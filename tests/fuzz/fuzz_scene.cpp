// libFuzzer target for the scene preset reader. Any bytes must read without
// a crash or an out-of-bounds access; what reads writes out as text that
// reads back without warnings and writes out again byte for byte.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "scene/layers/layers.h"
#include "scene/document/scene_preset.h"
#include "scene/tables/table.h"

namespace {

namespace ls = lumbrascene;

void check(bool condition) {
    if (!condition) std::abort();
}

void checkStored(const lumbra::ParamDesc& row, double v) {
    check(std::isfinite(v));
    check(v >= row.min && v <= row.max);
}

void checkScene(const ls::Scene& scene) {
    for (uint32_t i = 0; i < ls::kSceneParamCount; ++i) checkStored(ls::kScene[i], scene.params[i]);
    for (uint32_t i = 0; i < ls::kFxParamCount; ++i) checkStored(ls::kFx[i], scene.fx[i]);
    for (const ls::SceneLayer& layer : scene.layers) {
        check(layer.type >= 0 && layer.type < ls::kLayerTypeCount);
        const ls::LayerType& type = ls::layerType(layer.type);
        check(layer.values.size() == type.paramCount);
        const lumbra::ParamDesc* rows = type.params();
        for (uint32_t i = 0; i < type.paramCount; ++i) checkStored(rows[i], layer.values[i]);
        check(layer.slot[ls::kSlotActive] == 0.0);
        for (uint32_t k = 0; k < ls::kSlotParamCount; ++k) checkStored(ls::kSlot[k], layer.slot[k]);
        for (uint32_t i = 0; i < ls::kFxParamCount; ++i) checkStored(ls::kFx[i], layer.fx[i]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // layer_from lines search the user folders: keep them out of reach, so
    // every run reads the built-ins alone.
    setenv("XDG_CONFIG_HOME", "/nonexistent/lumbra-fuzz", 1);
    unsetenv("HOME");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ls::Scene scene;
    std::string error;
    if (!ls::parseScene(reinterpret_cast<const char*>(data), size, scene, error)) {
        check(!error.empty());
        return 0;
    }
    checkScene(scene);
    const std::string first = ls::formatScene(scene);
    ls::Scene again;
    check(ls::parseScene(first.data(), first.size(), again, error));
    check(again.warnings.empty());
    check(again.layers.size() == scene.layers.size());
    checkScene(again);
    check(ls::formatScene(again) == first);
    return 0;
}
