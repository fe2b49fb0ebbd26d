// The night instrument's parameter table, its choice names, the caller trait
// table and the engine's parameter record with the conversion into it. The
// glue functions over the table (paramTable, presetContext, parsePreset, ...)
// come with the row in vesperhymn/instrument.h.
//
// Everything here is constant data or a stateless function: any thread may
// read the tables and call engineParams and callerTraits.
#pragma once

#include <cstdint>

#include "framework/presets/params.h"

namespace vesperhymn {

inline constexpr uint32_t kParamCount = 75;

// Row i is the parameter with host id i; the order is fixed by saved host
// state (the scene numbers a layer's parameters by row).
extern const lumbra::ParamDesc kParams[kParamCount];

// Parameter ids, the row indices of kParams.
enum ParamId : uint32_t {
    kParamPitch = 0,
    kParamContour = 1,
    kParamDetail = 2,
    kParamSweep = 3,
    kParamLength = 4,
    kParamSkew = 5,
    kParamJitter = 6,
    kParamVibrato = 7,
    kParamVibratoRate = 8,
    kParamCaller = 9,
    kParamVoice = 10,
    kParamBreath = 11,
    kParamThroat = 12,
    kParamMuzzle = 13,
    kParamFormant = 14,
    kParamRasp = 15,
    kParamRadiate = 16,
    kParamPartials = 17,
    kParamCalls = 18,
    kParamCallRate = 19,
    kParamRateDrift = 20,
    kParamLegato = 21,
    kParamMotif = 22,
    kParamVariation = 23,
    kParamPhraseGap = 24,
    kParamRepeats = 25,
    kParamShotLevel = 26,
    kParamPackLevel = 27,
    kParamPackRate = 28,
    kParamAnimals = 29,
    kParamPitchSpread = 30,
    kParamVoiceSpread = 31,
    kParamAnswer = 32,
    kParamRestless = 33,
    kParamMaxVoices = 34,
    kParamChorusLevel = 35,
    kParamCroak = 36,
    kParamCroakPitch = 37,
    kParamPulseRate = 38,
    kParamPulses = 39,
    kParamCroakLength = 40,
    kParamFrogs = 41,
    kParamCroakRate = 42,
    kParamRegularity = 43,
    kParamChorusSpread = 44,
    kParamChorusWidth = 45,
    kParamInsectLevel = 46,
    kParamInsectPitch = 47,
    kParamInsectWidth = 48,
    kParamTrillRate = 49,
    kParamTrillDepth = 50,
    kParamShimmer = 51,
    kParamBedLevel = 52,
    kParamBedTilt = 53,
    kParamBedMotion = 54,
    kParamDistance = 55,
    kParamDistanceSpread = 56,
    kParamAir = 57,
    kParamWidth = 58,
    kParamSpaceAmount = 59,
    kParamSpaceSize = 60,
    kParamSpaceDamping = 61,
    kParamFilterType = 62,
    kParamHighpass = 63,
    kParamFilterCutoff = 64,
    kParamFilterReso = 65,
    kParamFilterKeytrack = 66,
    kParamAttack = 67,
    kParamDecay = 68,
    kParamSustain = 69,
    kParamRelease = 70,
    kParamVelToLevel = 71,
    kParamVelToPitch = 72,
    kParamGain = 73,
    kParamSeed = 74,
};

// Choice labels in label order: the rows kParamCaller and kParamFilterType.
inline constexpr uint32_t kCallerCount = 6;
using lumbra::kFilterTypeCount;
extern const char* const kCallerNames[kCallerCount];
inline constexpr const auto& kFilterNames = lumbra::kFilterTypeNames;

// What each caller is like, one row per caller in kCallerNames order: the
// medians of that caller's recordings.
struct CallerTraits {
    float pitch;      // fundamental, Hz
    float length;     // call length, s (for reference; the engine does not read it)
    float richness;   // harmonics
    float roughness;  // dB
    float rate;       // calls per minute
};
extern const CallerTraits kCallerTable[kCallerCount];

// The row of `caller` clamped to 0..5.
const CallerTraits& callerTraits(int caller);

// The engine's parameter record in real units: levels as linear gains, times
// in seconds, frequencies in Hz, percentages as fractions, choices and counts
// as integers. The initial values are the record's member defaults, which
// the engine starts with and engineParams overwrites (all but the three
// envelope curves, which the scene's layer sets).
struct EngineParams {
    float gain = 1.0f;
    float pitch = 893.0f;         // Hz
    float contour = 0.5f;
    float detail = 1.0f;
    float sweep = 1.0f;           // factor of the measured excursion
    float length = 0.49f;         // s
    float skew = 0.5f;
    float jitter = 0.1f;
    float vibrato = 0.0f;
    float vibratoRate = 3.4f;     // Hz
    int32_t caller = 0;           // 0 Wolf .. 5 Loon
    float voice = 0.3f;
    float breath = 0.06f;
    float throat = 19.0f;         // cm
    float muzzle = 0.5f;
    float formant = 0.55f;
    float rasp = 0.0f;
    float radiate = 0.35f;
    float partials = 0.6f;
    int32_t calls = 3;
    float callRate = 0.98f;       // Hz
    float rateDrift = 0.0f;
    float legato = 0.32f;
    float motif = 0.0f;           // semitones
    float variation = 0.3f;
    float phraseGap = 3.7f;       // s
    int32_t repeats = 1;
    float shotLevel = 1.0f;
    float packLevel = 0.5f;
    float packRate = 30.0f;       // per minute
    int32_t animals = 3;
    float pitchSpread = 0.5f;     // octaves
    float voiceSpread = 0.35f;
    float answer = 0.45f;
    float restless = 0.4f;
    int32_t maxVoices = 24;
    float chorusLevel = 0.4f;
    float croak = 0.5f;
    float croakPitch = 2063.0f;   // Hz
    float pulseRate = 27.0f;      // Hz
    int32_t pulses = 10;
    float croakLength = 0.325f;   // s
    int32_t frogs = 12;
    float croakRate = 121.0f;     // per minute
    float regularity = 0.95f;
    float chorusSpread = 0.7f;    // octaves
    float chorusWidth = 0.85f;
    float insectLevel = 0.2f;
    float insectPitch = 2982.0f;  // Hz
    float insectWidth = 0.35f;
    float trillRate = 49.2f;      // Hz
    float trillDepth = 0.7f;
    float shimmer = 0.5f;
    float bedLevel = 0.126f;
    float bedTilt = 0.0f;         // -1..1
    float bedMotion = 0.3f;
    float distance = 0.45f;
    float distanceSpread = 0.45f;
    float air = 0.5f;
    float width = 0.7f;
    lumbra::RoomFilterFields roomFilter{0.35f, 0.7f, 0.55f, 0, 20.0f, 20000.0f, 0.1f, 0.0f};
    lumbra::EnvelopeFields envelope{0.05f, 0.4f, 1.0f, 1.5f};
    float velToLevel = 0.6f;
    float velToPitch = 0.15f;
    int32_t seed = 0;
};

// `real` holds kParamCount real values indexed by parameter id. A level of
// -59.9 dB or less becomes exactly 0; counts and choices are truncated toward
// zero; the curves stay 0; nothing is clamped.
EngineParams engineParams(const double* real);

// The record for every parameter at its table default.
EngineParams defaultEngineParams();

}  // namespace vesperhymn
