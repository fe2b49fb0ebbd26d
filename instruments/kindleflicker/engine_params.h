// The fire instrument's parameter table, its choice names and the engine's
// parameter record with the conversion into it. The glue functions over the
// table (paramTable, presetContext, parsePreset, ...) come with the row in
// kindleflicker/instrument.h.
//
// Everything here is constant data or a stateless function: any thread may
// read the tables and call engineParams.
#pragma once

#include <cstdint>

#include "framework/presets/params.h"

namespace kindleflicker {

inline constexpr uint32_t kParamCount = 47;

// Row i is the parameter with host id i.
extern const lumbra::ParamDesc kParams[kParamCount];

// Parameter ids, the row indices of kParams.
enum ParamId : uint32_t {
    kParamFireType = 0,
    kParamFireBlend = 1,
    kParamRoarLevel = 2,
    kParamRoarTilt = 3,
    kParamRoarBody = 4,
    kParamFlare = 5,
    kParamFlareRate = 6,
    kParamDraught = 7,
    kParamCrackleRate = 8,
    kParamCrackleLevel = 9,
    kParamCrackleDecay = 10,
    kParamCrackleTone = 11,
    kParamCrackleSpread = 12,
    kParamBurst = 13,
    kParamSnap = 14,
    kParamCrackleBody = 15,
    kParamSap = 16,
    kParamSizzleLevel = 17,
    kParamSizzleDecay = 18,
    kParamSizzleTone = 19,
    kParamSteam = 20,
    kParamSettleRate = 21,
    kParamSettleLevel = 22,
    kParamSettleTone = 23,
    kParamSettleDecay = 24,
    kParamHearthType = 25,
    kParamDistance = 26,
    kParamAir = 27,
    kParamWidth = 28,
    kParamRoarWidth = 29,
    kParamSpaceAmount = 30,
    kParamSpaceSize = 31,
    kParamSpaceDamping = 32,
    kParamFilterType = 33,
    kParamHighpass = 34,
    kParamFilterCutoff = 35,
    kParamFilterReso = 36,
    kParamFilterKeytrack = 37,
    kParamAttack = 38,
    kParamDecay = 39,
    kParamSustain = 40,
    kParamRelease = 41,
    kParamVelToLevel = 42,
    kParamVelToFire = 43,
    kParamGain = 44,
    kParamMaxEvents = 45,
    kParamSeed = 46,
};

// Choice labels in label order: the rows kParamFireType, kParamHearthType and
// kParamFilterType.
inline constexpr uint32_t kFireTypeCount = 5;
inline constexpr uint32_t kHearthTypeCount = 6;
using lumbra::kFilterTypeCount;
extern const char* const kFireNames[kFireTypeCount];
extern const char* const kHearthNames[kHearthTypeCount];
inline constexpr const auto& kFilterNames = lumbra::kFilterTypeNames;

// The engine's parameter record in real units: levels as linear amplitudes,
// times in seconds, frequencies in Hz, percentages as fractions, choices and
// counts as integers. Fields are named after the parameter keys; the record
// is built by engineParams and never read by the plugin.
struct EngineParams {
    float gain = 0.0f;
    int32_t fire_type = 0;      // 0 Deep Blaze .. 4 Stove Draught
    float fire_blend = 0.0f;
    float roar_level = 0.0f;
    float roar_tilt = 0.0f;     // -1..1
    float roar_body = 0.0f;
    float flare = 0.0f;
    float flare_rate = 0.0f;    // Hz
    float draught = 0.0f;
    float crackle_rate = 0.0f;  // events per second
    float crackle_level = 0.0f;
    float crackle_decay = 0.0f; // s to fall 10 dB
    float crackle_tone = 0.0f;  // Hz
    float crackle_spread = 0.0f;  // dB
    float burst = 0.0f;         // pulses per crackle
    float snap = 0.0f;
    float crackle_body = 0.0f;
    float sap = 0.0f;
    float sizzle_level = 0.0f;
    float sizzle_decay = 0.0f;  // s to fall 10 dB
    float sizzle_tone = 0.0f;   // Hz
    float steam = 0.0f;
    float settle_rate = 0.0f;   // per second
    float settle_level = 0.0f;
    float settle_tone = 0.0f;   // Hz
    float settle_decay = 0.0f;  // s to fall 10 dB
    int32_t hearth_type = 0;    // 0 Open .. 5 Cavern
    float distance = 0.0f;
    float air = 0.0f;
    float width = 0.0f;
    float roar_width = 0.0f;
    // The key track is carried for presets; the engine does not read it.
    lumbra::RoomFilterFields roomFilter;
    lumbra::EnvelopeFields envelope;
    float vel_to_level = 0.0f;
    float vel_to_fire = 0.0f;
    int32_t max_events = 0;
    int32_t seed = 0;
};

// `real` holds kParamCount real values indexed by parameter id. A level of
// -59.9 dB or less becomes exactly 0; curves are 0.
EngineParams engineParams(const double* real);

// The record for every parameter at its table default.
EngineParams defaultEngineParams();

}  // namespace kindleflicker
