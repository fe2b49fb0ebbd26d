// The wind instrument's choice labels and the trait tables that the
// obstacle, foliage and terrain choices select. Constant data, safe from any
// thread.
#pragma once

#include <algorithm>
#include <cstdint>

#include "framework/presets/params.h"

namespace welkinskirl {

inline constexpr uint32_t kObstacleCount = 9;
inline constexpr uint32_t kFoliageCount = 8;
inline constexpr uint32_t kTerrainCount = 8;
using lumbra::kFilterTypeCount;

// Label arrays of the choice rows, in label-index order.
extern const char* const kObstacleNames[kObstacleCount];
extern const char* const kFoliageNames[kFoliageCount];
extern const char* const kTerrainNames[kTerrainCount];
inline constexpr const auto& kFilterNames = lumbra::kFilterTypeNames;

// What the wind crosses.
struct TerrainTraits {
    float roughness;  // scales the turbulence, and as its square root the gust depth
    float buffet;     // scales the buffeting gain
    float early;      // the room's early-reflection level
};

// What rustles.
struct FoliageTraits {
    float level;    // leaf amplitude factor
    float pitch;    // factor on the leaf resonance
    float decay;    // factor on the leaf ring time
    float clatter;  // added to the clatter control
    float density;  // factor on the leaf rate
    float onset;    // factor on the rustle onset speed
    float spread;   // factor on the leaf size spread
};

// What the wind sheds off.
struct ObstacleTraits {
    float gain;    // factor on the howl level
    float size;    // factor on the howl diameter
    float q;       // factor on the resonator Q
    float spread;  // factor on the diameter spread
    float track;   // factor on how far the pitch follows the speed
};

extern const TerrainTraits kTerrainTraits[kTerrainCount];
extern const FoliageTraits kFoliageTraits[kFoliageCount];
extern const ObstacleTraits kObstacleTraits[kObstacleCount];

// The row for any choice value: values outside a table use its first or last row.
inline const TerrainTraits& terrainTraits(int32_t terrain) {
    return kTerrainTraits[std::clamp<int32_t>(terrain, 0, kTerrainCount - 1)];
}
inline const FoliageTraits& foliageTraits(int32_t foliage) {
    return kFoliageTraits[std::clamp<int32_t>(foliage, 0, kFoliageCount - 1)];
}
inline const ObstacleTraits& obstacleTraits(int32_t obstacle) {
    return kObstacleTraits[std::clamp<int32_t>(obstacle, 0, kObstacleCount - 1)];
}

}  // namespace welkinskirl
