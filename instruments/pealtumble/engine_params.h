// The thunder instrument's parameter table, its choice labels and the
// engine's parameter record. The row and the glue over the table
// (paramTable, presetContext, ...) are in pealtumble/instrument.h.
//
// Threads: the tables are constant and engineParams is stateless and
// allocates nothing, so both may be used from any thread.
#pragma once

#include <cstdint>

#include "framework/presets/params.h"

namespace pealtumble {

inline constexpr uint32_t kParamCount = 47;

// Row i is the parameter with host id i. The scene derives host ids from the
// row index, so rows 44..46 stay after the dynamics rows although `ground`
// belongs to the Space group.
extern const lumbra::ParamDesc kParams[kParamCount];

inline constexpr uint32_t kModeCount = 3;
using lumbra::kFilterTypeCount;
extern const char* const kModeNames[kModeCount];          // "One Shot", "Gated", "Storm"
inline constexpr const auto& kFilterNames = lumbra::kFilterTypeNames;

// Parameter ids, the row indices of kParams.
enum ParamId : uint32_t {
    kParamGain = 0,
    kParamDistance = 1,
    kParamHeight = 2,
    kParamCloudSpread = 3,
    kParamTortuosity = 4,
    kParamBranching = 5,
    kParamStrokes = 6,
    kParamStrokeGap = 7,
    kParamVariation = 8,
    kParamCrack = 9,
    kParamWeight = 10,
    kParamSwell = 11,
    kParamRumble = 12,
    kParamRumbleTone = 13,
    kParamAir = 14,
    kParamScatter = 15,
    kParamFocus = 16,
    kParamWidth = 17,
    kParamPan = 18,
    kParamRumbleWidth = 19,
    kParamDrift = 20,
    kParamEchoLevel = 21,
    kParamEchoCount = 22,
    kParamEchoSpread = 23,
    kParamEchoDamping = 24,
    kParamSpaceAmount = 25,
    kParamSpaceSize = 26,
    kParamSpaceDamping = 27,
    kParamFilterType = 28,
    kParamHighpass = 29,
    kParamFilterCutoff = 30,
    kParamFilterReso = 31,
    kParamFilterKeyTrack = 32,
    kParamMode = 33,
    kParamAttack = 34,
    kParamRelease = 35,
    kParamStormRate = 36,
    kParamVelToLevel = 37,
    kParamVelToDistance = 38,
    kParamMaxShocks = 39,
    kParamSeed = 40,
    kParamCompress = 41,
    kParamCompAttack = 42,
    kParamCompRelease = 43,
    kParamImpact = 44,
    kParamBloom = 45,
    kParamGround = 46,
};

// Play modes (the `mode` row's labels).
enum Mode : int32_t { kModeOneShot = 0, kModeGated = 1, kModeStorm = 2 };

// The engine's parameter record in real units: levels linear, times in
// seconds, distances in km, frequencies in Hz, choices and counts as
// integers. Its field order is its own (impact, bloom and ground follow
// focus), not the table's. The start values are the table defaults, a few
// rounded; they are what an engine plays before its first setParams.
struct EngineParams {
    float gain = 1.0f;
    float distance = 2.0f;      // km
    float height = 5.0f;        // km
    float cloudSpread = 4.0f;   // km
    float tortuosity = 0.5f;
    float branching = 0.4f;
    int32_t strokes = 3;
    float strokeGap = 0.06f;    // s
    float variation = 0.5f;
    float crack = 0.5f;
    float weight = 0.5f;
    float swell = 0.3f;
    float rumble = 0.5f;
    float rumbleTone = 0.5f;
    float air = 0.5f;
    float scatter = 0.5f;
    float focus = 0.7f;
    float impact = 0.45f;
    float bloom = 0.45f;
    float ground = 0.55f;
    float width = 0.8f;
    float pan = 0.0f;
    float rumbleWidth = 0.9f;
    float drift = 0.3f;
    float echoLevel = 0.25f;
    int32_t echoCount = 3;
    float echoSpread = 1.5f;    // s
    float echoDamping = 0.5f;
    lumbra::RoomFilterFields roomFilter{0.15f, 0.5f, 0.5f, 0, 20.0f, 20000.0f, 0.1f, 0.0f};
    int32_t mode = kModeOneShot;
    float attack = 0.001f;      // s
    float release = 1.2f;       // s
    float attackCurve = 0.0f;   // envelope bends -1..1, set by the scene's layer
    float decayCurve = 0.0f;
    float releaseCurve = 0.0f;
    float stormRate = 6.0f;     // flashes per minute
    float velToLevel = 0.5f;
    float velToDistance = 0.5f;
    int32_t maxShocks = 2048;   // channel elements per flash
    int32_t seed = 0;           // 0 = free running
    float compress = 0.0f;
    float compAttack = 0.003f;  // s
    float compRelease = 0.25f;  // s
};

// `real` holds kParamCount real values indexed by parameter id (paramToReal
// of each row's stored value). Levels at or below -59.9 dB give 0; the
// curve fields come out 0.
EngineParams engineParams(const double* real);

// The record for every parameter at its table default.
EngineParams defaultEngineParams();

}  // namespace pealtumble
