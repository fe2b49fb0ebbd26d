// The bird instrument's parameter table, its choice names, the species trait
// table and the engine's parameter record with the conversion into it. The
// glue functions over the table (paramTable, presetContext, parsePreset, ...)
// come with the row in liltmarch/instrument.h.
//
// Everything here is constant data or a stateless function: any thread may
// read the tables and call engineParams and speciesTraits.
#pragma once

#include <cstdint>

#include "framework/presets/params.h"

namespace liltmarch {

inline constexpr uint32_t kParamCount = 62;

// Row i is the parameter with host id i. Row 61 (partials) belongs to the
// Timbre group but came last, so it keeps the last id.
extern const lumbra::ParamDesc kParams[kParamCount];

// Parameter ids, the row indices of kParams.
enum ParamId : uint32_t {
    kParamPitch = 0,
    kParamSweep = 1,
    kParamContour = 2,
    kParamDetail = 3,
    kParamLength = 4,
    kParamSkew = 5,
    kParamJitter = 6,
    kParamPulseRate = 7,
    kParamPulseDepth = 8,
    kParamSpecies = 9,
    kParamVoice = 10,
    kParamBreath = 11,
    kParamTract = 12,
    kParamBeak = 13,
    kParamFormant = 14,
    kParamRasp = 15,
    kParamRadiate = 16,
    kParamSyllables = 17,
    kParamSyllableRate = 18,
    kParamRateDrift = 19,
    kParamLegato = 20,
    kParamMotif = 21,
    kParamVariation = 22,
    kParamPhraseGap = 23,
    kParamRepeats = 24,
    kParamShotLevel = 25,
    kParamFlockLevel = 26,
    kParamFlockRate = 27,
    kParamBirds = 28,
    kParamPitchSpread = 29,
    kParamVoiceSpread = 30,
    kParamAnswer = 31,
    kParamRestless = 32,
    kParamMaxVoices = 33,
    kParamDrumLevel = 34,
    kParamDrumRate = 35,
    kParamStrikes = 36,
    kParamStrikeRate = 37,
    kParamDrumAccel = 38,
    kParamKnock = 39,
    kParamRing = 40,
    kParamDistance = 41,
    kParamDistanceSpread = 42,
    kParamAir = 43,
    kParamWidth = 44,
    kParamSpaceAmount = 45,
    kParamSpaceSize = 46,
    kParamSpaceDamping = 47,
    kParamFilterType = 48,
    kParamHighpass = 49,
    kParamFilterCutoff = 50,
    kParamFilterReso = 51,
    kParamFilterKeytrack = 52,
    kParamAttack = 53,
    kParamDecay = 54,
    kParamSustain = 55,
    kParamRelease = 56,
    kParamVelToLevel = 57,
    kParamVelToPitch = 58,
    kParamGain = 59,
    kParamSeed = 60,
    kParamPartials = 61,
};

// Choice labels in label order: the rows kParamSpecies and kParamFilterType.
inline constexpr uint32_t kSpeciesCount = 10;
using lumbra::kFilterTypeCount;
extern const char* const kSpeciesNames[kSpeciesCount];
inline constexpr const auto& kFilterNames = lumbra::kFilterTypeNames;

// What each species is like, one row per species in kSpeciesNames order.
struct SpeciesTraits {
    float pitch;      // typical fundamental, Hz
    float length;     // typical syllable length, s (for reference; the engine does not read it)
    float harmonics;  // typical number of harmonics
    float roughness;  // spectral flatness, dB
    float rate;       // syllables per minute
};
extern const SpeciesTraits kSpecies[kSpeciesCount];

// The row of `species` clamped to 0..9.
const SpeciesTraits& speciesTraits(int species);

// The engine's parameter record in real units: levels as linear gains, times
// in seconds, frequencies in Hz, percentages as fractions, choices and counts
// as integers. Fields are named after the parameter keys; the initial values
// are the record's defaults, which engineParams overwrites (all but the three
// envelope curves).
struct EngineParams {
    float gain = 1.0f;
    float pitch = 2580.0f;      // Hz
    float contour = 0.5f;
    float detail = 1.0f;
    float sweep = 1.0f;         // factor of the measured excursion
    float length = 0.096f;      // s
    float skew = 0.5f;
    float jitter = 0.12f;
    float pulse_rate = 13.4f;   // Hz
    float pulse_depth = 0.2f;
    int32_t species = 1;        // 0 Whistler .. 9 Cuckoo
    float voice = 0.3f;
    float breath = 0.18f;
    float tract = 4.9f;         // cm
    float beak = 0.5f;
    float formant = 0.55f;
    float rasp = 0.0f;
    float radiate = 0.35f;
    float partials = 0.6f;
    int32_t syllables = 3;
    float syllable_rate = 7.5f;  // per second
    float rate_drift = 0.0f;     // -1..1
    float legato = 0.7f;
    float motif = 0.0f;          // semitones
    float variation = 0.35f;
    float phrase_gap = 0.31f;    // s
    int32_t repeats = 1;
    float shot_level = 1.0f;
    float flock_level = 0.25f;
    float flock_rate = 273.0f;   // per minute
    int32_t birds = 5;
    float pitch_spread = 0.8f;   // octaves
    float voice_spread = 0.3f;
    float answer = 0.35f;
    float restless = 0.4f;
    int32_t max_voices = 24;
    float drum_level = 0.0f;
    float drum_rate = 6.0f;      // rolls per minute
    int32_t strikes = 10;
    float strike_rate = 15.0f;   // per second
    float drum_accel = 0.23f;    // -1..1
    float knock = 1250.0f;       // Hz
    float ring = 0.008f;         // s
    float distance = 0.35f;
    float distance_spread = 0.4f;
    float air = 0.5f;
    float width = 0.6f;
    lumbra::RoomFilterFields roomFilter{0.25f, 0.55f, 0.6f, 0, 20.0f, 20000.0f, 0.1f, 0.0f};
    lumbra::EnvelopeFields envelope{0.002f, 0.4f, 1.0f, 0.6f};
    float vel_to_level = 0.6f;
    float vel_to_pitch = 0.2f;
    int32_t seed = 0;
};

// `real` holds kParamCount real values indexed by parameter id. A level of
// -59.9 dB or less becomes exactly 0; the curves stay 0; nothing is clamped.
EngineParams engineParams(const double* real);

// The record for every parameter at its table default.
EngineParams defaultEngineParams();

}  // namespace liltmarch
