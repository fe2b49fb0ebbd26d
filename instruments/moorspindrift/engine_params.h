// The surf instrument's parameter table, its choice names and the engine's
// parameter record with the conversion into it. The glue functions over the
// table (paramTable, presetContext, parsePreset, ...) come with the row in
// moorspindrift/instrument.h; the breaker and shore traits are in
// moorspindrift/traits.h.
//
// Everything here is constant data or a stateless function: any thread may
// read the tables and call engineParams.
#pragma once

#include <cstdint>

#include "framework/presets/params.h"

namespace moorspindrift {

inline constexpr uint32_t kParamCount = 52;

// Row i is the parameter with host id i.
extern const lumbra::ParamDesc kParams[kParamCount];

// Parameter ids, the row indices of kParams.
enum ParamId : uint32_t {
    kParamWavePeriod = 0,
    kParamSetVariation = 1,
    kParamWaveSize = 2,
    kParamSizeVariation = 3,
    kParamBreakAttack = 4,
    kParamBreakDecay = 5,
    kParamBreakTone = 6,
    kParamBreakBody = 7,
    kParamCrestSweep = 8,
    kParamBreakerType = 9,
    kParamPrecursor = 10,
    kParamBubbleMix = 11,
    kParamFoamLevel = 12,
    kParamFoamDecay = 13,
    kParamFoamTone = 14,
    kParamFoamDelay = 15,
    kParamFizz = 16,
    kParamFoamBubbles = 17,
    kParamSwellLevel = 18,
    kParamSwellTone = 19,
    kParamSwellDepth = 20,
    kParamSwellRate = 21,
    kParamSwellWidth = 22,
    kParamBubbleRate = 23,
    kParamBubbleRadius = 24,
    kParamBubbleSpread = 25,
    kParamBubbleDamping = 26,
    kParamWashLevel = 27,
    kParamWashDecay = 28,
    kParamWashTone = 29,
    kParamSand = 30,
    kParamShoreType = 31,
    kParamDistance = 32,
    kParamAir = 33,
    kParamWidth = 34,
    kParamSpaceAmount = 35,
    kParamSpaceSize = 36,
    kParamSpaceDamping = 37,
    kParamFilterType = 38,
    kParamHighpass = 39,
    kParamFilterCutoff = 40,
    kParamFilterReso = 41,
    kParamFilterKeytrack = 42,
    kParamAttack = 43,
    kParamDecay = 44,
    kParamSustain = 45,
    kParamRelease = 46,
    kParamVelToLevel = 47,
    kParamVelToSize = 48,
    kParamGain = 49,
    kParamMaxWaves = 50,
    kParamSeed = 51,
};

// Choice labels in label order: the rows kParamBreakerType, kParamShoreType
// and kParamFilterType.
inline constexpr uint32_t kBreakerTypeCount = 4;
inline constexpr uint32_t kShoreTypeCount = 6;
using lumbra::kFilterTypeCount;
extern const char* const kBreakerNames[kBreakerTypeCount];
extern const char* const kShoreNames[kShoreTypeCount];
inline constexpr const auto& kFilterNames = lumbra::kFilterTypeNames;

// The engine's parameter record in real units: levels as linear amplitudes,
// times in seconds, frequencies in Hz, percentages as fractions, choices and
// counts as integers. Fields are named after the parameter keys; the record
// is built by engineParams and never read by the plugin.
struct EngineParams {
    float gain = 0.0f;
    float wave_period = 0.0f;     // s
    float set_variation = 0.0f;
    float wave_size = 0.0f;
    float size_variation = 0.0f;
    float break_attack = 0.0f;    // s
    float break_decay = 0.0f;     // s
    float break_tone = 0.0f;      // Hz
    float break_body = 0.0f;
    float crest_sweep = 0.0f;
    int32_t breaker_type = 0;     // 0 Spilling, 1 Plunging, 2 Collapsing, 3 Surging
    float precursor = 0.0f;       // carried for presets; no stage sounds it
    float bubble_mix = 0.0f;
    float foam_level = 0.0f;
    float foam_decay = 0.0f;      // s
    float foam_tone = 0.0f;       // Hz
    float foam_delay = 0.0f;      // s
    float fizz = 0.0f;
    float foam_bubbles = 0.0f;
    float swell_level = 0.0f;
    float swell_tone = 0.0f;      // Hz
    float swell_depth = 0.0f;
    float swell_rate = 0.0f;      // per minute
    float swell_width = 0.0f;
    float bubble_rate = 0.0f;     // per second
    float bubble_radius = 0.0f;   // mm
    float bubble_spread = 0.0f;   // octaves
    float bubble_damping = 0.0f;  // factor on the physical damping
    float wash_level = 0.0f;
    float wash_decay = 0.0f;      // s
    float wash_tone = 0.0f;       // Hz
    float sand = 0.0f;
    int32_t shore_type = 0;       // 0 Sand .. 5 Harbour
    float distance = 0.0f;
    float air = 0.0f;
    float width = 0.0f;
    // The key track is carried for presets; the output filter does not follow the note.
    lumbra::RoomFilterFields roomFilter;
    lumbra::EnvelopeFields envelope;
    float vel_to_level = 0.0f;
    float vel_to_size = 0.0f;
    int32_t max_waves = 0;
    int32_t seed = 0;
};

// `real` holds kParamCount real values indexed by parameter id. A level of
// -59.9 dB or less becomes exactly 0 (the swell and wash rows reach down to
// -80 dB, and the same floor holds there); curves are 0.
EngineParams engineParams(const double* real);

// The record for every parameter at its table default.
EngineParams defaultEngineParams();

}  // namespace moorspindrift
