// The insect swarm synthesis engine.
//
// Every held note owns one of four voices. A voice is a swarm of
// wing-beating individuals with flyby passes, stridulating callers and a
// noise bed; the voices are summed and sent through one output chain
// (distance level, air absorption, distance tilt, room, output filter,
// highpass, gain and a soft clipper).
//
// Files:
//   swarm_engine.h            this class and its records
//   swarm_engine.cpp          the frame and output chain: prepare, reset,
//                             setParams and the filter set-up, notes,
//                             process, silence, tail and counters
//   swarm_engine_voices.cpp   voices and individuals: wing values and their
//                             calibration, voice start, swarm size, control
//                             steps, rendering a voice
//   swarm_engine_layers.cpp   flyby passes, stridulating callers and the bed:
//                             their start, calibration and control
//   layer_kernel.h            their rendering for a segment (also compiled for
//                             AVX2 in swarm_kernel_avx2.cpp)
//   swarm_engine_internal.h   the wing synthesizer's steps shared by the above
//   swarm_kernel.h, swarm_kernel_avx2.cpp, swarm_kernel_avx512.cpp
//                             several individuals side by side
//   caller_kernel.h           several callers side by side
//
// Threads: prepare() runs on the main thread while the engine is not
// processing; everything else runs on the thread that renders. Nothing
// after prepare() allocates, locks or makes system calls.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>

#include "framework/dsp/dsp.h"
#include "framework/engine/engine_frame.h"
#include "framework/dsp/filters.h"
#include "framework/simd/lane_form.h"
#include "framework/engine/space.h"
#include "whirrcoppice/engine_params.h"

namespace whirrcoppice {

// Incremented once by every prepare() of every swarm engine in the module, so
// that engines prepared together still draw different flyby streams.
extern std::atomic<uint32_t> gInstanceCounter;

// The shared filters under the names the engine's records use.
using lumbra::softClip;
using lumbra::Svf;

// One individual of a swarm, or one flyby pass.
struct Flyer {
    uint8_t active = 0;
    float phase = 0.0f;        // wing-beat phase 0..1
    float scatter = 0.0f;      // rate trait, -1..1, triangular
    float panTrait = 0.0f;     // -1..1
    float gainTrait = 0.0f;    // (0, 1]
    float rate = 0.0f;         // base wing-beat rate, Hz
    float rateMul = 1.0f;      // current wander multiplier
    float pulseWidth = 0.0f;   // half-width of a pulse, fraction of the period
    float pulseMean = 0.0f;    // mean of one pulse over a period
    float strokeWeight = 0.0f; // weight of the second pulse
    float noiseGain = 0.0f;    // noise level relative to the pulses
    float noise1 = 0.0f, noise2 = 0.0f;  // the noise through two one-poles
    float noiseCoef = 0.0f;            // both one-poles' coefficient
    float flutter = 0.0f;
    float shelfState = 0.0f, shelfCoef = 0.0f, lowGain = 1.0f, highGain = 1.0f;
    Svf formantFilter;
    float formantMix = 0.0f;
    float dcState = 0.0f, dcCoef = 0.0f;
    float wanderState = 0.0f, wanderCoef = 0.0f;
    float roamState = 0.0f, roamCoef = 0.0f;
    float roamGain = 1.0f;
    uint32_t noise = 1;        // xorshift stream of the synthesis
    uint32_t walkNoise = 1;    // the same stream as the drifts read it (controlStep)
    float gain = 1.0f;
    float panLeft = 0.70710677f, panRight = 0.70710677f;
    uint8_t isPass = 0;
    float passTime = 0.0f, passEnd = 0.0f, closest = 0.0f, speed = 0.0f, sweep = 0.0f;
    float fadeTime = 0.0f;     // a pass's raised-cosine fade at either end, seconds
    lumbra::OnePole airLeft[2], airRight[2];
};

// One stridulating caller: a resonant body driven by clicks grouped in chirps.
struct Stridulator {
    uint8_t active = 0;
    float clickPhase = 0.0f, clickStep = 0.0f;
    float chirpPhase = 0.0f, chirpStep = 0.0f;
    float duty = 0.5f;
    // The chirp's edges by phase (chirpEdges): the phases below riseBelow are
    // within the first 12 % of the open share, those above fallAbove within
    // the last, exactly as the phase over the duty places them.
    float riseBelow = 0.06f, fallAbove = 0.44f;
    float carrierHz = 0.0f;
    float carrierTrait = 0.0f, pulseTrait = 0.0f, chirpTrait = 0.0f, dutyTrait = 0.0f;
    float driftState = 0.0f, driftCoef = 0.0f, driftMul = 1.0f;
    float clickLevel = 0.0f;
    float chirpBase = 0.0f;
    Svf resonator;
    float loudness = 1.0f;
    float panLeft = 0.70710677f, panRight = 0.70710677f;
    uint32_t noise = 1;
};

// One held note.
struct Voice {
    static constexpr int kMaxFlyers = 64;
    static constexpr int kMaxPasses = 4;
    static constexpr int kMaxCallers = 32;

    uint8_t active = 0;
    int16_t port = 0, channel = 0, key = 0;
    int32_t noteId = -1;
    float velocity = 0.0f;
    lumbra::Adsr env;
    Flyer flyers[kMaxFlyers];
    Flyer passes[kMaxPasses];
    Stridulator callers[kMaxCallers];
    int32_t flyerCount = 0;
    int32_t callerCount = 0;
    Svf bedFilter[2];
    lumbra::OnePole bedLowpass[2];
    uint32_t bedNoise = 1;
    double passCountdown = 0.0;
    int32_t wingGeneration = 0;
    int32_t stridGeneration = 0;
    uint32_t seed = 0;
    uint32_t passNoise = 1;
    // The voice's control clock: steps started since the voice started, and
    // samples rendered into the current one.
    uint32_t controlSteps = 0;
    uint32_t stepPosition = 0;
};

// Where the sixteen-lane wings (swarm_kernel_avx512.cpp) put each sample's
// lane shares of a control segment before adding them into the sums: kept
// by the engine rather than on the audio thread's stack. Its contents mean
// nothing between calls.
struct WingRows {
    static constexpr int kFrames = 64;  // a control segment at its longest
    alignas(64) float left[kFrames][16];
    alignas(64) float right[kFrames][16];
    alignas(64) float lastLeft[kFrames][4];  // four more individuals beside the sixteen
    alignas(64) float lastRight[kFrames][4];
};

class SwarmEngine {
public:
    static constexpr int kVoices = 4;

    SwarmEngine();

    // Main thread, before audio: the seed from the clock, the lane forms
    // this processor runs, the room and the filters for the rate.
    void prepare(double sampleRate, uint32_t maxFrames);
    // Silent at once: voices and their insects gone, filters and room
    // cleared.
    void reset();
    // Between blocks: lumbra::takeRecord, with the family's default seed
    // rule.
    void setParams(const EngineParams& record);
    // A new voice (the first free slot, else the quietest) and its swarm.
    void noteOn(int16_t port, int16_t channel, int16_t key, int32_t noteId, double velocity);
    // The matching voices (lumbra::noteMatches: a port, channel or key of -1
    // matches any value; a note id of -1 matches by port, channel and key,
    // any other by note id alone) enter their release.
    void noteOff(int16_t port, int16_t channel, int16_t key, int32_t noteId);
    // The matching voices stop at once, with their insects.
    void choke(int16_t port, int16_t channel, int16_t key, int32_t noteId);
    // Every voice stops at once.
    void allSoundOff();
    // Renders one block, overwriting both buffers.
    void process(float* left, float* right, uint32_t frames);

    // Quiet for 0.25 s with no voice left; always before prepare.
    bool isSilent() const;
    // The flyby's pass, the release and the room (or 0.05 s without one);
    // 0 before prepare.
    double tailSeconds() const;
    uint32_t activeVoiceCount() const;
    // Sounding sources: individuals in use, running passes and, while the
    // stridulation is audible, the callers.
    uint32_t activeEventCount() const;

    // Flyby passes started since the last reset.
    uint32_t eventCounter = 0;
    // How the callers and individuals run side by side; every form gives the
    // same samples. Best: callers eight at a time with AVX2 (else four),
    // individuals sixteen with AVX-512, else as Eight; Eight: both eight with
    // AVX2, else four; Four: both four; OneByOne: callers one at a time,
    // individuals four (they have no one-at-a-time form). Tests pin a form to
    // compare; the plugin keeps Best.
    lumbra::LaneForm laneForm = lumbra::LaneForm::Best;

private:
    void updateFilters();
    void updateWingValues();
    void updateWingCalibration();
    void calibrate(float& toneRms, float& noiseRms) const;
    void updateBedFilters();
    void updateStridCalibration();
    float calibrateStrid() const;
    void startVoice(Voice& v, int slot, float velSwarm);
    void startCallers(Voice& v);
    void startBedAndFlybys(Voice& v);
    int32_t individualBudget() const;
    void refreshSwarmSize(Voice& v, float velSwarm);
    void refreshFlyer(Flyer& f, const Voice& v, float velSwarm) const;
    void configureFlyer(Flyer& f, const Voice& v, bool isPass, float velSwarm) const;
    void refreshStrid(Voice& v) const;
    bool spawnPass(Voice& v, float velSwarm);
    // A pass's air low-pass coefficients for its current distance.
    void updatePassAir(Flyer& p) const;
    // Values a voice needs for one rendered block.
    struct VoiceBlock {
        float velLevel, velSwarm, swarmGain, flybyGain;
        float wanderDepth, roamDepth, roamLimit, roamComp, driftDepth;
        double meanInterval;
        bool flybyOn, callersOn, bedOn;
        float callerGain, scrape, bedGain, bedMix;
    };
    void processVoice(Voice& v, float* left, float* right, uint32_t frames);
    void layerBlockValues(VoiceBlock& b) const;  // the passes', callers' and bed's share
    // The control work at the start of a step `period` samples long.
    void controlStep(Voice& v, const VoiceBlock& b, uint32_t period);
    void callerControl(Voice& v, const VoiceBlock& b) const;
    void flybyControl(Voice& v, const VoiceBlock& b, uint32_t period);
    // The passes, callers and bed into the sums (layer_kernel.h, compiled for
    // AVX2 where the callers run eight side by side).
    void renderLayers(Voice& v, const VoiceBlock& b, float* sumL, float* sumR, uint32_t n) const;
    void renderIndividual(Flyer& f, float inc, float* sumL, float* sumR, uint32_t n) const;
    // Callers side by side: 8, 4, or 0 (one at a time); individuals: 16, 8
    // or 4. From laneForm and the processor.
    int32_t callerWidth() const;
    int32_t wingWidth() const;
    void processOutputChain(float* left, float* right, uint32_t frames);

    EngineParams params;
    double sampleRate = 48000.0;
    double stepSamples = 64.0;  // lumbra::stepSamplesAt(kControlInterval, sampleRate)
    float noiseScale = 1.0f;  // lumbra::noiseRateScale(sampleRate)
    Voice voices[kVoices];
    lumbra::Rng rng;
    int32_t lastSeed = 0;
    // The output chain: distance level, air and tilt; room; output filter,
    // highpass, gain and clip.
    lumbra::DistanceStage distance;
    lumbra::Space room;
    lumbra::OutputStage output;

    // Wing values for the individuals.
    float beatRate = 0.0f;
    float lowGain = 1.0f, highGain = 1.0f;
    float formantHz = 0.0f;
    float resonance = 0.0f;
    float formantMix = 0.0f;
    float noiseGain = 0.0f;
    float noiseCorner = 0.0f;
    float pulseWidth = 0.0f;
    float pulseMean = 0.0f;
    float hnr = 0.0f;
    float individualNorm = 1.0f;
    float swarmNorm = 1.0f;
    float wingKey[14];
    int32_t wingGeneration = 0;

    // Stridulation values.
    float stridNorm = 1.0f;
    float stridKey[9];
    int32_t stridGeneration = 0;

    lumbra::SilenceTimer silence;

    WingRows wingRows;  // audio thread only
    const float* sine = nullptr;  // the shared sine table, fetched in prepare
    bool widestWings = false;     // the processor runs sixteen lanes (AVX-512), set in prepare
    bool prepared = false;
};

}  // namespace whirrcoppice
