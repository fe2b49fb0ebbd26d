// The insect instrument's parameter table and the engine's parameter record.
// The row and the glue over the table (paramTable, presetContext, ...) are
// in whirrcoppice/instrument.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/presets/params.h"
#include "framework/presets/preset.h"

namespace whirrcoppice {

inline constexpr uint32_t kParamCount = 54;

// Row i is the parameter with host id i.
extern const lumbra::ParamDesc kParams[kParamCount];

// Parameter ids, the row indices of kParams.
enum ParamId : uint32_t {
    kParamSpecies = 0,
    kParamRateShift = 1,
    kParamSwarmCount = 2,
    kParamSwarmLevel = 3,
    kParamSpread = 4,
    kParamWander = 5,
    kParamWanderRate = 6,
    kParamRasp = 7,
    kParamTilt = 8,
    kParamFormant = 9,
    kParamResonance = 10,
    kParamStroke = 11,
    kParamBite = 12,
    kParamFlutter = 13,
    kParamFlybyRate = 14,
    kParamFlybyLevel = 15,
    kParamFlybyRise = 16,
    kParamFlybyPass = 17,
    kParamFlybySpeed = 18,
    kParamFlybySweep = 19,
    kParamStridLevel = 20,
    kParamCarrier = 21,
    kParamCarrierQ = 22,
    kParamPulseRate = 23,
    kParamEchemeRate = 24,
    kParamDuty = 25,
    kParamChorus = 26,
    kParamStridSpread = 27,
    kParamDistance = 28,
    kParamAir = 29,
    kParamWidth = 30,
    kParamSpaceAmount = 31,
    kParamSpaceSize = 32,
    kParamSpaceDamping = 33,
    kParamBedLevel = 34,
    kParamBedTone = 35,
    kParamBedTilt = 36,
    kParamFilterType = 37,
    kParamHighpass = 38,
    kParamFilterCutoff = 39,
    kParamFilterReso = 40,
    kParamFilterKeytrack = 41,
    kParamAttack = 42,
    kParamDecay = 43,
    kParamSustain = 44,
    kParamRelease = 45,
    kParamVelToLevel = 46,
    kParamVelToSwarm = 47,
    kParamGain = 48,
    kParamMaxVoices = 49,
    kParamSeed = 50,
    kParamRoam = 51,
    kParamRoamRate = 52,
    kParamScrape = 53,
};

// The engine's parameter record in real units: gains linear, times in
// seconds, choices and counts as integers. Built by engineParams.
struct EngineParams {
    float gain = 0.0f;
    int32_t species = 0;
    float rateShift = 0.0f;
    int32_t count = 0;
    float swarmLevel = 0.0f;
    float spread = 0.0f;
    float wander = 0.0f;
    float wanderRate = 0.0f;
    float roam = 0.0f;        // dB
    float roamRate = 0.0f;
    float rasp = 0.0f;
    float tilt = 0.0f;
    float formant = 0.0f;
    float resonance = 0.0f;
    float stroke = 0.0f;
    float bite = 0.0f;
    float flutter = 0.0f;
    float flybyRate = 0.0f;
    float flybyLevel = 0.0f;
    float flybyRise = 0.0f;   // dB
    float flybyPass = 0.0f;   // s
    float flybySpeed = 0.0f;
    float flybySweep = 0.0f;
    float stridLevel = 0.0f;
    float carrier = 0.0f;
    float carrierQ = 0.0f;
    float pulseRate = 0.0f;
    float echemeRate = 0.0f;
    float duty = 0.0f;
    float scrape = 0.0f;
    int32_t chorus = 0;
    float stridSpread = 0.0f;
    float distance = 0.0f;
    float air = 0.0f;
    float width = 0.0f;
    float spaceAmount = 0.0f;
    float spaceSize = 0.0f;
    float spaceDamping = 0.0f;
    float bedLevel = 0.0f;
    float bedTone = 0.0f;
    float bedTilt = 0.0f;
    int32_t filterType = 0;   // 0 Lowpass, 1 Bandpass, 2 Highpass, 3 Notch
    float highpass = 0.0f;
    float filterCutoff = 0.0f;
    float filterReso = 0.0f;
    float filterKeytrack = 0.0f;
    lumbra::EnvelopeFields envelope;
    float velToLevel = 0.0f;
    float velToSwarm = 0.0f;
    int32_t maxVoices = 0;
    int32_t seed = 0;
};

// `real` holds kParamCount real values indexed by parameter id.
EngineParams engineParams(const double* real);

// The record for every parameter at its default value.
EngineParams defaultEngineParams();

}  // namespace whirrcoppice
