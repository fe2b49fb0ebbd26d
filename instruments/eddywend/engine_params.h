// The river instrument's parameter table, its measured tables (water
// colours, bank traits, surge depths, band centres) and the engine's
// parameter record. The row and the glue over the table (paramTable,
// presetContext, ...) are in eddywend/instrument.h.
#pragma once

#include <cstdint>

#include "framework/presets/params.h"

namespace eddywend {

inline constexpr uint32_t kParamCount = 50;

// Row i is the parameter with host id i.
extern const lumbra::ParamDesc kParams[kParamCount];

enum ParamId : uint32_t {
    kParamWaterType = 0,
    kParamWaterBlend = 1,
    kParamFlowLevel = 2,
    kParamFlowTilt = 3,
    kParamFlowBody = 4,
    kParamTurbulence = 5,
    kParamSurgeRate = 6,
    kParamFlowGrain = 7,
    kParamDabbleRate = 8,
    kParamDabbleLevel = 9,
    kParamDabbleSize = 10,
    kParamDabbleSpread = 11,
    kParamDabbleCluster = 12,
    kParamDabbleSpill = 13,
    kParamDabbleDamping = 14,
    kParamDabbleGlug = 15,
    kParamTrickleRate = 16,
    kParamTrickleLevel = 17,
    kParamTrickleSize = 18,
    kParamTrickleSpread = 19,
    kParamTrickleDecay = 20,
    kParamTrickleImpact = 21,
    kParamStoneTone = 22,
    kParamSplash = 23,
    kParamPlungeLevel = 24,
    kParamPlungeTone = 25,
    kParamPlungeDepth = 26,
    kParamPlungeQ = 27,
    kParamBankType = 28,
    kParamDistance = 29,
    kParamAir = 30,
    kParamWidth = 31,
    kParamFlowWidth = 32,
    kParamSpaceAmount = 33,
    kParamSpaceSize = 34,
    kParamSpaceDamping = 35,
    kParamFilterType = 36,
    kParamHighpass = 37,
    kParamFilterCutoff = 38,
    kParamFilterReso = 39,
    kParamFilterKeyTrack = 40,
    kParamAttack = 41,
    kParamDecay = 42,
    kParamSustain = 43,
    kParamRelease = 44,
    kParamVelToLevel = 45,
    kParamVelToFlow = 46,
    kParamGain = 47,
    kParamMaxEvents = 48,
    kParamSeed = 49,
};

inline constexpr uint32_t kWaterCount = 6;
inline constexpr uint32_t kBankCount = 6;
inline constexpr int kBedBands = 8;
extern const char* const kWaterNames[kWaterCount];
extern const char* const kBankNames[kBankCount];
inline constexpr const auto& kFilterNames = lumbra::kFilterTypeNames;

// Centres of the bed's eight octave bands, Hz.
extern const float kBedCentres[kBedBands];
// Measured octave-band levels of each water colour, dB: [water][band].
extern const float kBedShapes[kWaterCount][kBedBands];
// Depth of each band's slow level surges relative to the 1 kHz band.
extern const float kSurgeDepth[kBedBands];

// What the banks do: the room's early level, an amplitude factor on the
// bed's upper bands, one on its two lowest bands, and the stone multiplier
// of a trickle's strike band.
struct BankTraits {
    float early;
    float high;
    float low;
    float stone;
};
extern const BankTraits kBankTraits[kBankCount];

// The engine's record in real units: levels linear, times in seconds.
// Field names follow the parameter keys; the member values are what a
// constructed engine holds before its first setParams.
struct EngineParams {
    float gain = 1.0f;
    int32_t water_type = 3;
    float water_blend = 0.0f;
    float flow_level = 0.501f;
    float flow_tilt = 0.0f;
    float flow_body = 0.5f;
    float turbulence = 0.22f;
    float surge_rate = 1.3f;       // Hz
    float flow_grain = 0.0f;
    float dabble_rate = 5.5f;      // /s
    float dabble_level = 0.251f;
    float dabble_size = 3.3f;      // mm
    float dabble_spread = 0.9f;    // octaves
    int32_t dabble_cluster = 4;
    float dabble_spill = 0.025f;   // s
    float dabble_damping = 1.0f;
    float dabble_glug = 0.35f;
    float trickle_rate = 16.0f;    // /s
    float trickle_level = 0.158f;
    float trickle_size = 1.24f;    // mm
    float trickle_spread = 1.2f;   // octaves
    float trickle_decay = 0.013f;  // s
    float trickle_impact = 0.45f;
    float stone_tone = 3500.0f;    // Hz
    float splash = 0.25f;
    float plunge_level = 0.063f;
    float plunge_tone = 180.0f;    // Hz
    float plunge_depth = 0.4f;
    float plunge_q = 0.5f;
    int32_t bank_type = 1;
    float distance = 0.3f;
    float air = 0.5f;
    float width = 0.7f;
    float flow_width = 0.4f;
    // The key track is kept for presets; the engine reads nothing of it.
    lumbra::RoomFilterFields roomFilter{0.22f, 0.5f, 0.5f, 0, 60.0f, 20000.0f, 0.1f, 0.0f};
    lumbra::EnvelopeFields envelope{0.8f, 0.5f, 1.0f, 1.5f};
    float vel_to_level = 0.4f;
    float vel_to_flow = 0.3f;
    int32_t max_events = 512;
    int32_t seed = 0;
};

// `real` holds kParamCount real values indexed by parameter id.
EngineParams engineParams(const double* real);

// The record for every parameter at its table default.
EngineParams defaultEngineParams();

}  // namespace eddywend
