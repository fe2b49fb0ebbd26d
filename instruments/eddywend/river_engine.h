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
// Threads: prepare allocates (the room, the pool's waiting list, ends and placing lists); every other call is real-time safe
// and must come from one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "eddywend/engine_params.h"
#include "framework/dsp/dsp.h"
#include "framework/engine/engine_frame.h"
#include "framework/dsp/filters.h"
#include "framework/engine/free_slots.h"
#include "framework/simd/lane_form.h"
#include "framework/dsp/octave_fit.h"
#include "framework/engine/pockets.h"
#include "framework/engine/space.h"
#include "framework/engine/waiting_spawns.h"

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

// The numbers a dabble's pocket draws (with its cluster's), in the order it
// draws them: the pocket is made from them where it gets a slot.
struct DabbleDraws {
    float panLeft = 0.0f, panRight = 0.0f, radius = 0.0f, damping = 0.0f, share = 0.0f;  // the cluster's
    float level = 0.0f, flow = 0.0f;  // the spawn's
    uint32_t noise = 1;               // the raw output, made odd
    int32_t spillDelay = 0;
    float size = 0.0f, chirp = 0.0f, loudness = 0.0f, tone = 0.0f;
};

// A trickle's recipe and draws, as its spawn made them.
struct TrickleWait {
    lumbra::TrickleRecipe recipe;
    lumbra::TrickleDraws draws;
};

// A pocket that found the pool full in the voice pass, as its spawn drew it:
// made into a pocket only if the pool places it. A dabble's draws and a
// trickle's share their room (the waiting list holds thousands).
struct WaitingPocket {
    uint8_t dabble = 1;   // else a trickle (holdTrickle)
    uint32_t offset = 0;  // the sample of the block it was spawned at
    union {
        DabbleDraws dabbleDraws;  // while dabble
        TrickleWait trickle;      // else
    };
    WaitingPocket() : dabbleDraws() {}
    void holdTrickle(const TrickleWait& t) {
        dabble = 0;
        std::construct_at(&trickle, t);
    }
};

class RiverEngine {
public:
    RiverEngine();

    // Main thread, before audio: the waiting list and the pool's ends for
    // the largest block, the room and the filters for the rate.
    void prepare(double sampleRate, uint32_t maxFrames);
    // Silent at once: voices, pockets and the waiting list gone, the beds,
    // filters and room cleared.
    void reset();
    // Between blocks: lumbra::takeRecord, with this engine's seed rule.
    void setParams(const EngineParams& record);
    // A new voice (the first free slot, else the quietest).
    void noteOn(int16_t port, int16_t channel, int16_t key, int32_t noteId, double velocity);
    // The voices that equal the note (lumbra::noteEquals) enter their
    // release.
    void noteOff(int16_t port, int16_t channel, int16_t key, int32_t noteId);
    // The voices that equal the note stop at once; their pockets ring on.
    void choke(int16_t port, int16_t channel, int16_t key, int32_t noteId);
    // Every voice and pocket stops at once.
    void allSoundOff();
    // Renders one block, overwriting both buffers.
    void process(float* left, float* right, uint32_t frames);

    // Quiet for 0.25 s with no voice or pocket left.
    bool isSilent() const;
    // The longest of the dabbles and trickles, the release and the room (or
    // 0.05 s without one).
    double tailSeconds() const;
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

    // What a voice's block works out from the settings alone (the slope
    // corners' coefficients, the grain's depths and normalisers, the surge
    // walk's coefficient and scale, the plunge modes' filter coefficients),
    // kept from block to block and worked out again, as the block always
    // did, only when one of the settings it comes from changes.
    struct VoiceShape {
        float rate = -1.0f, highpassHz = -1.0f, lowpassHz = -1.0f;  // what it was worked out from
        float flowGrain = -1.0f, surgeRate = -1.0f, plungeTone = -1.0f, plungeQ = -1.0f;
        float highpassCoef = 0.0f, lowpassCoef = 0.0f;
        float grainDepth[8] = {}, grainNorm[8] = {};
        float walkCoef = 0.0f, walkScale = 0.0f, plungeWalkCoef = 0.0f;
        lumbra::Svf plunge[3];
        int32_t grainLength = 1;
    };
    const VoiceShape& voiceShape();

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
    lumbra::Space room;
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
    VoiceShape shape;  // voiceShape's

    // While the voices of a block run nothing frees a pocket, so a search for
    // a free one can start after the last one taken (and stop once the pool
    // was found full).
    uint8_t voicePass = 0;
    uint32_t freeFrom = 0;
    // A pocket that finds the pool full in the voice pass waits there with
    // its sample (see processPool). The list holds at least a pool's worth
    // and the largest block's samples (prepare sizes it).
    lumbra::WaitingSpawns<WaitingPocket> waiting;
    lumbra::PoolEnds poolEnds;  // when the pool, found full, may free a pocket
    // A full pool's block side by side: its changes (pockets retired at the
    // samples a render up to each spawn would free them, spawns placed in
    // the first free slot) decided first (decidePool), then the block
    // rendered once (lumbra::processPocketsPlacing). All sized in prepare.
    uint64_t clock = 0;                       // samples rendered since prepare
    std::vector<uint64_t> spentNoSooner;      // per slot: the clock its pocket is spent by at the soonest
    std::vector<uint32_t> soundingSlots;      // this block's pockets that sound from its start on, in slot order
    std::vector<uint32_t> renderedSlots;      // those and the slots that change in it, in slot order
    std::vector<uint32_t> changedSlots;       // the slots that change in it
    std::vector<uint8_t> startedFlags;        // per slot to render: its pocket at the start sounds
    std::vector<uint32_t> firstChange;        // per slot (kNoChange between blocks)
    std::vector<uint32_t> lastChange;         // per slot with changes
    std::vector<lumbra::PocketChange> changes;
    std::vector<lumbra::Pocket> placedPockets;  // this block's placements
    std::vector<uint32_t> spentSlots;         // per event: the slot spent at its sample
    std::vector<uint32_t> spentNext;          // per event: its sample's next
    std::vector<uint32_t> spentAt;            // per sample of the block: its first event
    lumbra::FreeSlots freePockets;            // this block's free slots, as placing goes

private:
    void reseed(int32_t seed);
    lumbra::Pocket* takePocket();
    void buildDabble(lumbra::Pocket& pk, const DabbleDraws& d, uint32_t offset) const;
    void buildWaiting(lumbra::Pocket& pk, const WaitingPocket& w) const;
    void processPool(float* left, float* right, uint32_t frames);
    void decidePool(uint32_t frames);
    void addChange(uint32_t slot, uint32_t at, const lumbra::Pocket* placed);
    void followSpent(uint32_t slot, const lumbra::Pocket& p, uint32_t entry, uint32_t frames);
};

}  // namespace eddywend
