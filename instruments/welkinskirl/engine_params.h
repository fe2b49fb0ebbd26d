// The wind instrument's parameter table and the engine's parameter record.
// The row and the glue over the table (paramTable, presetContext, ...) are
// in welkinskirl/instrument.h.
//
// Threads: the table is constant and engineParams is stateless and
// allocates nothing, so both may be used from any thread.
#pragma once

#include <cstdint>

#include "framework/presets/params.h"

namespace welkinskirl {

inline constexpr uint32_t kParamCount = 53;

// Row i is the parameter with host id i.
extern const lumbra::ParamDesc kParams[kParamCount];

// Parameter ids, the row indices of kParams.
enum ParamId : uint32_t {
    kParamWindSpeed = 0,
    kParamTurbulence = 1,
    kParamGustRate = 2,
    kParamGustDepth = 3,
    kParamGustLength = 4,
    kParamGustShape = 5,
    kParamSquall = 6,
    kParamSquallRate = 7,
    kParamFlowLevel = 8,
    kParamFlowTone = 9,
    kParamFlowTilt = 10,
    kParamBuffet = 11,
    kParamBuffetTone = 12,
    kParamHiss = 13,
    kParamSpeedLaw = 14,
    kParamHowlAmount = 15,
    kParamObstacle = 16,
    kParamHowlSize = 17,
    kParamHowlSpread = 18,
    kParamHowlVoices = 19,
    kParamHowlReso = 20,
    kParamHowlTrack = 21,
    kParamHowlThreshold = 22,
    kParamWarble = 23,
    kParamRustleAmount = 24,
    kParamFoliage = 25,
    kParamRustleSize = 26,
    kParamRustleDensity = 27,
    kParamRustleSpread = 28,
    kParamRustleDecay = 29,
    kParamRustleThreshold = 30,
    kParamClatter = 31,
    kParamTerrain = 32,
    kParamDistance = 33,
    kParamAir = 34,
    kParamWidth = 35,
    kParamSpaceAmount = 36,
    kParamSpaceSize = 37,
    kParamSpaceDamping = 38,
    kParamFilterType = 39,
    kParamHighpass = 40,
    kParamFilterCutoff = 41,
    kParamFilterReso = 42,
    kParamFilterKeytrack = 43,
    kParamAttack = 44,
    kParamDecay = 45,
    kParamSustain = 46,
    kParamRelease = 47,
    kParamVelToLevel = 48,
    kParamVelToSpeed = 49,
    kParamGain = 50,
    kParamMaxGusts = 51,
    kParamSeed = 52,
};

// The engine's parameter record in real units: levels linear, times in
// seconds, frequencies in Hz, sizes in millimetres, choices and counts as
// integers. Fields are named after the parameter keys they come from. The
// start values are what an engine plays before its first setParams; they
// are not all the table defaults.
struct EngineParams {
    float gain = 1.0f;
    float wind_speed = 8.0f;          // m/s
    float turbulence = 0.1f;          // fraction (the row is in percentage points)
    float gust_rate = 3.5f;           // per minute
    float gust_depth = 0.5f;
    float gust_length = 4.0f;         // s
    float gust_shape = 0.5f;
    float squall = 0.43f;
    float squall_rate = 1.2f;         // per minute
    float flow_level = 0.5f;
    float flow_tone = 500.0f;         // Hz
    float flow_tilt = -8.7f;          // dB per octave
    float buffet = 0.158f;
    float buffet_tone = 70.0f;        // Hz
    float hiss = 0.3f;
    float speed_law = 1.0f;
    float howl_amount = 0.35f;
    int32_t obstacle = 3;             // kObstacleNames index
    float howl_size = 2.1f;           // mm
    float howl_spread = 1.2f;         // octaves
    int32_t howl_voices = 5;
    float howl_reso = 0.36f;
    float howl_track = 0.8f;
    float howl_threshold = 0.3f;
    float warble = 0.25f;
    float rustle_amount = 0.3f;
    int32_t foliage = 1;              // kFoliageNames index
    float rustle_size = 41.0f;        // mm
    float rustle_density = 25.0f;     // per second
    float rustle_spread = 1.0f;       // octaves
    float rustle_decay = 0.018f;      // s
    float rustle_threshold = 0.25f;
    float clatter = 0.4f;
    int32_t terrain = 0;              // kTerrainNames index
    float distance = 0.2f;
    float air = 0.5f;
    float width = 0.75f;
    // The key track is carried with presets; the engine does not follow the key.
    lumbra::RoomFilterFields roomFilter{0.2f, 0.6f, 0.5f, 0, 20.0f, 20000.0f, 0.1f, 0.0f};
    // Curves at 0 give plain one-pole stages.
    lumbra::EnvelopeFields envelope{2.5f, 0.8f, 1.0f, 4.0f};
    float vel_to_level = 0.5f;
    float vel_to_speed = 0.4f;
    int32_t max_gusts = 64;
    int32_t seed = 0;
};

// `real` holds kParamCount real values indexed by parameter id (paramToReal
// of each row's stored value). The curve fields come out 0.
EngineParams engineParams(const double* real);

// The record for every parameter at its table default.
EngineParams defaultEngineParams();

}  // namespace welkinskirl
