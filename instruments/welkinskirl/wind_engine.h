// The wind synthesis engine.
//
// Every held note owns one of 16 voices. A voice is a local wind: a mean
// speed with turbulence, a slow squall cycle and coherent gusts (gusts live
// in an engine-wide pool of 256 and belong to the voice that spawned them).
// Its local speeds drive a broadband flow bed, buffeting, hiss and up to 12
// aeolian howl resonators, and release foliage leaves into an engine-wide
// pool of 768 that ring on after their voice. Voices and leaves are summed
// and sent through one output chain: distance, far blend, room, output
// filter, highpass, gain and soft clip. Vent clips, where the module
// carries them (vents.h), are added after the chain.
//
// File map: wind_engine.h (this: the records and the class), wind_engine.cpp
// (frame: prepare, reset, notes, process, output chain and filter set-up),
// wind_voice.cpp (per voice: speeds, gusts, flow, buffet, hiss, howl, leaf
// scheduling), wind_leaves.cpp (the leaf pool), wind_vents.cpp (the vent players) and
// band_chain.h (the
// resonance both howl and leaves ring through, one or several at a time).
//
// Threads: prepare() runs on the main thread while the engine is not
// processing; everything else runs on the thread that renders. Nothing
// after prepare() allocates, locks or makes system calls. Before prepare()
// the engine ignores notes, renders silence, is silent and has no tail.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/dsp/dsp.h"
#include "framework/simd/lane_form.h"
#include "framework/engine/engine_frame.h"
#include "framework/dsp/filters.h"
#include "framework/engine/space.h"
#include "welkinskirl/engine_params.h"
#include "welkinskirl/vents.h"

namespace welkinskirl {

// Incremented once by every prepare() of every wind engine in the module, so
// that engines prepared together still draw different streams.
extern std::atomic<uint32_t> gInstanceCounter;

// One coherent gust: a raised-cosine rise, then an exponential fall. It
// advances only in its owner voice's control updates.
struct Gust {
    uint8_t active = 0;
    int32_t voice = 0;         // owner voice index, 0..15
    float envelope = 0.0f;     // 0..1
    float amplitude = 0.0f;    // depth, a share of the mean speed
    float rise = 0.0f;         // progress of the rise, 0..1
    float riseStep = 0.0f;     // rise per control tick
    float fallFactor = 0.0f;   // envelope factor per control tick once risen
    uint8_t rising = 0;
    float pan = 0.0f;          // -1..1
};

// One noise-excited band-pass tone shed off an obstacle.
struct HowlResonator {
    lumbra::Svf svf;
    lumbra::OnePole lowpass[2];
    float detune = 0.0f;        // -0.5..0.5, share of the diameter spread
    float pan = 0.0f;           // -1..1
    lumbra::OnePole warble;     // slow wander of the pitch
    float amplitude = 0.0f;
    float amplitudeStep = 0.0f;  // per sample, toward the control target
    float gainLeft = 0.0f, gainRight = 0.0f;
    uint32_t noise = 1;          // xorshift stream
};

// How the howl resonators and the leaves are rendered; OneByOne stays as
// the lanes' reference.
using lumbra::LaneForm;

// One rustling leaf: a noise burst through a band-pass, a body decay and a
// faster click.
struct Leaf {
    uint8_t active = 0;
    lumbra::Svf svf;
    lumbra::OnePole lowpass[2];
    float amplitude = 0.0f, decay = 0.0f;     // body level and its factor per sample
    float click = 0.0f, clickDecay = 0.0f;    // click level and its factor per sample
    float gainLeft = 0.0f, gainRight = 0.0f;
    uint32_t noise = 1;                       // xorshift stream
    uint32_t delay = 0;                       // samples of its first block before it sounds
};

// One held note: a local wind.
struct Voice {
    static constexpr int kHowls = 12;

    uint8_t active = 0;
    int16_t port = 0, channel = 0, key = 0;
    int32_t noteId = -1;
    float velocity = 0.0f;
    lumbra::Adsr env;

    // Wind speed.
    lumbra::OnePole turbulence[3];  // noises at the gust rate, 4x and 16x it
    float squallPhase = 0.0f, squallStep = 0.0f;
    lumbra::OnePole squallNoise;
    float speedLeft = 0.0f, speedRight = 0.0f;  // local speeds, m/s
    float speedMean = 0.0f, speedMeanCoef = 0.0f;

    // Sound. [side][stage], side 0 left.
    lumbra::OnePole flow[2][4];
    lumbra::OnePole tilt[2];
    lumbra::OnePole buffet[2][2];
    lumbra::OnePole hissLow[2][2];   // 3500 Hz stages
    lumbra::OnePole hissHigh[2][2];  // 18 kHz stages
    HowlResonator howl[kHowls];
    float flowGain[2] = {0, 0}, flowStep[2] = {0, 0};
    float buffetGain[2] = {0, 0}, buffetStep[2] = {0, 0};

    uint32_t controlCount = 0;   // 0..63; a control update runs at 0
    double gustCountdown = 0.0;  // samples to the next gust
    double leafCountdown = 0.0;  // unit-rate time to the next leaf
    float leafRate = 0.0f;       // leaf activity 0.., times the density is the rate
};

// The engine-wide output chain: air absorption with distance and the blend
// into the far lowpass, the room, then the output filter, the permanent
// highpass, the gain and the soft clip: the framework's chain
// (framework/engine/output_chain.h) with the wind's own distance and room.
// Held by the engine; on its own it serves tests of the chain.
struct OutputChain {
    lumbra::DistanceStage distance;  // air pair always on; the tilt into the far lowpass past 0.001
    lumbra::Space room;
    lumbra::OutputStage output;
    float spaceAmount = 0.0f;        // the record's space amount, as given
    bool roomReady = false;

    // Room set-up for a sample rate, low cut 22 Hz. Allocates; main thread.
    void prepare(float sampleRate);
    // Coefficients and room settings from a record; allocates nothing.
    void update(const EngineParams& p, float sampleRate);
    // Every filter and room state to 0; coefficients kept.
    void clear();
    // The chain over a block, in place. Not before prepare().
    void process(float* left, float* right, uint32_t frames);
};

class WindEngine {
public:
    static constexpr int kVoices = 16;
    static constexpr int kGusts = 256;
    static constexpr int kLeaves = 768;
    static constexpr int kVents = 8;
    static constexpr uint32_t kControlPeriod = 64;  // samples per control update
    // A fixed seed s reseeds the generator from s * kSeedMultiplier + kSeedOffset.
    static constexpr uint32_t kSeedMultiplier = 0x9E3779B9u;
    static constexpr uint32_t kSeedOffset = 17u;

    // The start record, sample rate 48000, every pool empty and a fixed
    // generator state; prepare() before the first process().
    WindEngine();

    // Main thread, before audio: the seed from the clock, the output chain
    // and the filters for the rate.
    void prepare(double sampleRate, uint32_t maxFrames);
    // Silent at once: voices, gusts, leaves and vents gone, filters and the
    // output chain cleared.
    void reset();
    // Between blocks: lumbra::takeRecord, with this engine's seed rule.
    void setParams(const EngineParams& record);
    // A new voice (the first free slot, else the quietest); ignored before
    // prepare.
    void noteOn(int16_t port, int16_t channel, int16_t key, int32_t noteId, double velocity);
    // The matching voices (lumbra::noteMatches: a port, channel or key of -1
    // matches any value; a note id of -1 matches by port, channel and key,
    // any other by note id alone) enter their release.
    void noteOff(int16_t port, int16_t channel, int16_t key, int32_t noteId);
    // The matching voices stop at once; their gusts stay in the pool and
    // their leaves ring on.
    void choke(int16_t port, int16_t channel, int16_t key, int32_t noteId);
    // Every voice, gust, leaf and vent stops at once.
    void allSoundOff();
    // Renders one block, overwriting both buffers.
    void process(float* left, float* right, uint32_t frames);

    // Starts one vent clip now, between blocks: the first idle of the 8
    // players, else the one furthest through its clip. Does nothing before
    // prepare() or without usable clips (and then draws no random numbers).
    void triggerVent();
    // Adds the playing vents to a block, after the output chain: they follow
    // the gain and the soft clip. Does nothing while no vent plays.
    void processVents(float* left, float* right, uint32_t frames);
    // The clips the vents play: the module's (set by prepare, null when not
    // usable); tests may give others.
    void setVentClips(const VentClips* clips) { ventData = clips && clips->usable ? clips : nullptr; }
    bool ventsEnabled() const { return ventData != nullptr; }
    const VentPlayer& ventAt(int index) const { return vents[index]; }
    uint32_t activeVentCount() const;
    // The last clip started; 0 in a new engine, kept across reset.
    int32_t lastVentClip = 0;

    // Quiet for 0.25 s with no voice, leaf or vent left; gusts make no sound of their
    // own and are not consulted.
    bool isSilent() const;
    // Release + gust length + leaf decay + the room's tail (or 0.05 s without a
    // room); 0 before prepare.
    double tailSeconds() const;
    // Active gusts in all 256 slots: the voice count the plugin shows. Gusts
    // above a lowered max_gusts still advance and retire; the pool size
    // limits only where new gusts go.
    uint32_t activeGustCount() const;
    uint32_t activeVoiceCount() const;
    uint32_t activeLeafCount() const;

    // Read-only views of the pools, for the ornament and for tests.
    const Voice& voiceAt(int index) const { return voices[index]; }
    const Gust& gustAt(int index) const { return gusts[index]; }
    const OutputChain& outputChain() const { return chain; }

    // Gusts spawned since the last reset (wraps).
    uint32_t eventCounter = 0;
    // The howl and leaf form; tests pin one, the plugin keeps Best.
    LaneForm laneForm = LaneForm::Best;
    // Leaves spawned since the last reset (wraps).
    uint32_t leafCounter = 0;

private:
    // Engine-wide values derived from the record by updateFilters.
    struct Derived {
        float controlRate = 750.0f;   // sampleRate / 64
        float top = 21600.0f;         // 0.45 sampleRate
        float turbulenceCoef[3] = {0, 0, 0};
        float buffetCoef = 0.0f;
        float hissLowCoef = 0.0f, hissHighCoef = 0.0f;
        float tiltCoef = 0.0f;        // the 24 Hz tilt highpass
    };

    void updateFilters();
    int allocateGust() const;
    void spawnGust(Voice& v, int voiceIndex);
    void updateFlow(Voice& v, int voiceIndex, float level, float speedFactor);
    void processVoice(Voice& v, int voiceIndex, float* left, float* right, uint32_t frames);
    int allocateLeaf() const;
    // `at`: the sample of the block the leaf falls on, where it starts.
    void spawnLeaf(float speed, uint32_t at);
    void processLeaves(float* left, float* right, uint32_t frames);
    void startVoice(Voice& v, int voiceIndex);
    void reseedFrom(int32_t seed);
    int gustPool() const;
    int leafPool() const;
    LaneForm resolvedLaneForm() const;

    EngineParams params;
    double sampleRate = 48000.0;
    float noiseScale = 1.0f;  // lumbra::noiseRateScale(sampleRate)
    Voice voices[kVoices];
    Gust gusts[kGusts];
    Leaf leaves[kLeaves];
    VentPlayer vents[kVents];
    const VentClips* ventData = nullptr;
    int freeLeafHint = 0;  // every leaf slot below it is active
    int leafSpan = 0;      // every leaf slot from it on is free
    lumbra::Rng rng;
    int32_t lastSeed = 0;
    OutputChain chain;
    float gustNorm = 1.0f;
    static constexpr float kTurbulenceWeight[3] = {1.0f, 0.56f, 0.315f};
    float howlQ = 0.8f;
    float tiltStages = 0.0f;
    Derived derived;
    lumbra::SilenceTimer silence;
    const float* sine = nullptr;  // the shared sine table, fetched in prepare
    bool prepared = false;
};

}  // namespace welkinskirl
