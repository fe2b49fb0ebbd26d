// The rain instrument's parameter table, its surface table and the engine's
// parameter record. The row and the glue over the table (paramTable,
// presetContext, ...) are in pitterglade/instrument.h.
#pragma once

#include <cstdint>

#include "framework/presets/params.h"

namespace pitterglade {

inline constexpr uint32_t kParamCount = 50;

// Row i is the parameter with host id i. The order is fixed by saved states
// and the scene's host ids, not by the groups: rows from 37 on came later.
extern const lumbra::ParamDesc kParams[kParamCount];

// Parameter ids, the row indices of kParams.
enum ParamId : uint32_t {
    kParamGain = 0,
    kParamDensity = 1,
    kParamClumping = 2,
    kParamDropPitch = 3,
    kParamPitchSpread = 4,
    kParamDropDecay = 5,
    kParamDecaySpread = 6,
    kParamTonality = 7,
    kParamImpact = 8,
    kParamSplash = 9,
    kParamSlosh = 10,
    kParamLevelSpread = 11,
    kParamChirp = 12,
    kParamSurface = 13,
    kParamNoteTracking = 14,
    kParamBedLevel = 15,
    kParamBedTone = 16,
    kParamBedBody = 17,
    kParamBedDrift = 18,
    kParamWidth = 19,
    kParamDistance = 20,
    kParamAir = 21,
    kParamSpaceAmount = 22,
    kParamSpaceSize = 23,
    kParamSpaceDamping = 24,
    kParamFilterType = 25,
    kParamFilterCutoff = 26,
    kParamFilterReso = 27,
    kParamFilterKeyTrack = 28,
    kParamAttack = 29,
    kParamDecay = 30,
    kParamSustain = 31,
    kParamRelease = 32,
    kParamVelToLevel = 33,
    kParamVelToDensity = 34,
    kParamMaxDroplets = 35,
    kParamSeed = 36,
    kParamBubble = 37,
    kParamDropPan = 38,
    kParamBedWidth = 39,
    kParamBedPan = 40,
    kParamHighpass = 41,
    kParamTrickleLevel = 42,
    kParamTrickleRate = 43,
    kParamTrickleSize = 44,
    kParamTrickleSpread = 45,
    kParamTrickleDecay = 46,
    kParamTrickleImpact = 47,
    kParamStoneTone = 48,
    kParamTrickleSplash = 49,
};

enum Surface : int32_t {
    kWater = 0,
    kPuddle = 1,
    kLeaves = 2,
    kWood = 3,
    kMetal = 4,
    kGlass = 5,
    kConcrete = 6,
    kFabric = 7,
};
inline constexpr uint32_t kSurfaceCount = 8;
extern const char* const kSurfaceNames[kSurfaceCount];
inline constexpr const auto& kFilterNames = lumbra::kFilterTypeNames;

// Columns of a kSurfaces row: how a surface biases every part of a droplet.
enum SurfaceColumn : uint32_t {
    kRingTime = 0,       // scales the drop decay for the ring (and the overlap estimate)
    kClickResonance = 1, // the click band's Q grows with tonality x this
    kTickLevel = 2,
    kClickLevel = 3,
    kChirpScale = 4,     // glide depth; the impact pitch kick needs > 0.05
    kBrightness = 5,     // tick frequency and air corner (18 kHz x this)
    kRingLevel = 6,
    kRingOnset = 7,      // onset = 0.1 x ring time x this
    kPartialLevel = 8,
    kTickBlend = 9,      // the drop's own impact rate against a random 1..16 kHz
    kBodyHz = 10,
    kBodySpread = 11,    // octaves
    kBodyDecay = 12,     // 60 dB time, s
    kBodyLevel = 13,     // the body rings only when decay and level are > 0
    kSloshHz = 14,
    kSloshTime = 15,     // level reference time, s
    kSloshLevel = 16,
    kSloshChance = 17,   // bursts need time and level > 0
    kSurfaceColumns = 18,
};
extern const float kSurfaces[kSurfaceCount][kSurfaceColumns];

// The engine's parameter record in real units: gains linear, times in
// seconds, frequencies in Hz, choices and counts as integers. Built by
// engineParams; the member values are the engine's construction record.
struct EngineParams {
    float gain = 1.0f;
    float density = 500.0f;       // drops/s
    float clumping = 0.25f;
    float dropPitch = 600.0f;     // Hz
    float pitchSpread = 1.6f;     // octaves
    float dropDecay = 0.045f;     // s
    float decaySpread = 0.5f;
    float tonality = 0.35f;
    float impact = 0.5f;
    float splash = 0.35f;
    float slosh = 0.5f;
    float levelSpread = 0.6f;
    float chirp = 0.35f;          // -1..1
    float bubble = 1.0f;
    int32_t surface = kWater;
    float trickleLevel = 0.0316f;
    float trickleRate = 16.0f;    // drops/s
    float trickleSize = 1.24f;    // mm
    float trickleSpread = 1.2f;   // octaves
    float trickleDecay = 0.013f;  // s
    float trickleImpact = 0.45f;
    float stoneTone = 3500.0f;    // Hz
    float trickleSplash = 0.25f;
    float noteTracking = 0.5f;
    float bedLevel = 0.25f;
    float bedTone = 0.5f;
    float bedBody = 0.2f;
    float bedDrift = 0.3f;
    float bedWidth = 0.85f;
    float bedPan = 0.0f;          // -1..1
    float width = 0.85f;
    float dropPan = 0.0f;         // -1..1
    float distance = 0.3f;
    float air = 0.5f;
    // A highpass of 25 Hz and below is off.
    lumbra::RoomFilterFields roomFilter{0.2f, 0.5f, 0.5f, 0, 20.0f, 20000.0f, 0.1f, 0.0f};
    lumbra::EnvelopeFields envelope{0.2f, 0.6f, 1.0f, 1.2f};
    float velToLevel = 0.5f;
    float velToDensity = 0.3f;
    int32_t maxDroplets = 512;
    int32_t seed = 0;
};

// `real` holds kParamCount real values indexed by parameter id.
EngineParams engineParams(const double* real);

// The record for every parameter at its table default.
EngineParams defaultEngineParams();

}  // namespace pitterglade
