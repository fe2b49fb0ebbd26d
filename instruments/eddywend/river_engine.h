// The river engine: up to 8 held notes, each a noise bed of eight octave
// bands fitted to a measured water colour, with slow per-band surges, an
// optional grain and a plunge-pool resonance, and two Poisson clocks that
// start dabbles (clusters of ringing air pockets) and trickles (single
// drops) in a shared pool of 2048 pockets; one output chain (air and
// distance, room, output filter, high-pass, gain, soft clip).
//
// Usage (the scene's river layer, played as one key): construct,
// prepare(rate, maxFrames) on the main thread, setParams(engineParams(real)
// with the curves filled in), then on the audio thread notes, setParams and
// process(left, right, frames), which overwrites the buffers.
//
// Threads: prepare allocates (the room, the pool's waiting list and ends); every other call is real-time safe
// and must come from one thread at a time.
#pragma once

#include <cstdint>

#include "eddywend/engine_params.h"
#include "framework/dsp.h"
#include "framework/engine_frame.h"
#include "framework/filters.h"
#include "framework/lane_form.h"
#include "framework/octave_fit.h"
#include "framework/pockets.h"
#include "framework/space.h"
#include "framework/waiting_spawns.h"

namespace eddywend {

inline constexpr int kVoices = 8;
inline constexpr uint32_t kPockets = 2048;

struct Voice {
    Voice() {
        for (int b = 0; b < 8; ++b) noiseCommon[b] = noiseL[b] = noiseR[b] = 0x9E3779B9u;
    }
    uint8_t active = 0;
    int16_t port = 0, channel = 0, key = 60;
    int32_t noteId = -1;
    float velocity = 1.0f;
    lumbra::Adsr env;
    lumbra::Svf bed[16];             // left bands 0..7, right bands 0..7
    lumbra::OnePole bedFilter[8];    // high-pass L1 L2 R1 R2, low-pass L1 L2 R1 R2
    // Bed noise: one xorshift stream per band for the common part and each
    // side, so the eight bands draw side by side.
    uint32_t noiseCommon[8], noiseL[8], noiseR[8];
    float surgeWalkL[8] = {}, surgeWalkR[8] = {};
    float surgeGainL[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    float surgeGainR[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    uint32_t controlNoise = 0x9E3779B9u;
    uint32_t controlCount = 0;
    float grainL[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    float grainR[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    float grainStepL[8] = {}, grainStepR[8] = {};
    int32_t grainCountL[8] = {}, grainCountR[8] = {};
    lumbra::Svf plunge[3];
    float plungeWalk = 0.0f;
    uint32_t plungeNoise = 0x9E3779B9u;
    double dabbleCountdown = 0.0, trickleCountdown = 0.0;
};

class RiverEngine : public lumbra::VoiceNotes<RiverEngine, true> {
public:
    RiverEngine();

    void prepare(double sampleRate, uint32_t maxFrames);
    void reset();
    void setParams(const EngineParams& p);
    void noteOn(int16_t port, int16_t channel, int16_t key, int32_t noteId, double velocity);
    void allSoundOff();
    void process(float* left, float* right, uint32_t frames);

    bool isSilent() const;
    float tailSeconds() const;
    int activeVoiceCount() const;
    uint32_t activePocketCount() const;
    lumbra::Pocket* allocatePocket();

    // The parts of a block, public for the tests that drive them alone.
    void updateFilters();
    // Band gains and the normaliser from `bedTarget` and the slope corners
    // (part of updateFilters).
    void fitBed();
    void processVoice(Voice& v, float* left, float* right, uint32_t frames);
    // Start a dabble or a trickle whose onset lies `offset` samples into the
    // block being rendered (the pockets render from the block start).
    void spawnDabble(float level, float flow, uint32_t offset = 0);
    void spawnTrickle(float level, float flow, uint32_t offset = 0);
    void processOutputChain(float* left, float* right, uint32_t frames);

    EngineParams params;
    double sampleRate = 48000.0;
    bool prepared = false;  // process before prepare renders silence (the room has no buffers yet)
    float noiseScale = 1.0f;  // lumbra::noiseRateScale(sampleRate)
    Voice voices[kVoices];
    lumbra::Pocket pockets[kPockets];
    uint32_t pocketSpan = 0;         // pockets past it are free (taking one widens it)
    lumbra::Rng rng;
    int32_t lastSeed = 0;
    uint32_t eventCounter = 0;
    lumbra::Space space;
    lumbra::DistanceStage distance;  // air low-pass pair and the tilt into the far low-pass
    lumbra::OutputStage output;      // output filter, two-stage high-pass, gain, clip
    float bandGain[8] = {};
    float bedNorm = 1.0f;
    float bedTarget[8] = {};         // dB, after the clamp
    float bedHighpassHz = 40.0f;
    float bedLowpassHz = 22000.0f;
    lumbra::OctaveGrid grid;         // per sample rate
    lumbra::OctaveFit fit;           // per parameter change
    float eventRateScale = 1.0f;
    float eventLevelScale = 1.0f;
    float smear = 1.0f;
    float silentSeconds = 0.0f;
    const float* sine = nullptr;
    uint32_t spaceUpdates = 0;       // Space::update calls, for the tests
    // The bed bands eight to a register in the eight-lane form, else four
    // (also for OneByOne: the lanes are the only form); both give the same
    // samples. Tests pin a form to compare; the plugin keeps Best.
    lumbra::LaneForm laneForm = lumbra::LaneForm::Best;

    // While the voices of a block run nothing frees a pocket, so a search for
    // a free one can start after the last one taken (and stop once the pool
    // was found full).
    uint8_t voicePass = 0;
    uint32_t freeFrom = 0;
    // A pocket that finds the pool full in the voice pass waits there with
    // its sample (see processPool). The list holds at least a pool's worth
    // and the largest block's samples (prepare sizes it).
    lumbra::WaitingSpawns<lumbra::Pocket> waiting;
    lumbra::PoolEnds poolEnds;  // when the pool, found full, may free a pocket
    lumbra::Pocket droppedPocket;

private:
    void reseed(int32_t seed);
    lumbra::Pocket* takePocket();
    lumbra::Pocket* pocketFor(uint32_t offset);
    void processPool(float* left, float* right, uint32_t frames);
};

}  // namespace eddywend
