// The surf synthesis engine.
//
// Every held note owns one of 16 voices, a stretch of sea: it breathes a
// band of stereo swell noise and schedules breaking waves into an
// engine-wide pool of 512. Each wave renders its break (a noise band whose
// centre opens as the crest collapses, with a low body of bubble-cloud modes
// and rumble), its foam hiss, its wash, and sheds bubbles into a pool of 1024
// that ring as damped Minnaert resonances. Voices, waves and bubbles are
// summed and sent through one output chain: distance and air, the room, the
// output filter, the highpass, the gain and the soft clip.
//
// File map: wave_engine.h (this: the records and the class), wave_engine.cpp
// (frame: prepare, reset, notes, process, output chain, filter set-up and
// queries), wave_voice.cpp (per voice: envelope, wave scheduling, swell bed),
// wave_breakers.cpp (the wave pool: spawn, render one wave, retire),
// wave_bubbles.cpp (the bubble pool), and wave_lanes.h with
// wave_breaker_lanes.cpp and wave_lanes_avx2.cpp (four or eight waves,
// and bubbles, rendered side by side with the samples of one at a time).
//
// Threads: prepare() runs on the main thread while the engine is not
// processing; everything else runs on the thread that renders. Nothing after
// prepare() allocates, locks or makes system calls. Before prepare() the
// engine ignores notes, renders silence, is silent and has no tail.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/dsp/dsp.h"
#include "framework/engine/block_parts.h"
#include "framework/engine/engine_frame.h"
#include "framework/dsp/filters.h"
#include "framework/simd/lane_form.h"
#include "framework/dsp/noise.h"
#include "framework/engine/space.h"
#include "moorspindrift/engine_params.h"

namespace moorspindrift {

// Incremented once by every prepare() of every surf engine in the module, so
// that engines prepared together still draw different seas.
extern std::atomic<uint32_t> gInstanceCounter;

// Minnaert frequency in Hz of a bubble of radius r mm: 3260 / r, held to the
// values at the radius range's ends (0.05 mm and 200 mm) outside it.
inline float minnaertHz(float radiusMm) {
    if (radiusMm < 0.05f) return 65200.0f;
    if (radiusMm > 200.0f) return 16.3f;
    return 3260.0f / radiusMm;
}

// The next value of a wave's or bubble's own noise stream, in [-1, 1).
inline float waveNoise(uint32_t& state) { return lumbra::uniformBipolar(lumbra::xorshift(state)); }

// One held note.
struct Voice {
    uint8_t active = 0;
    int16_t port = 0, channel = 0, key = 0;
    int32_t noteId = -1;
    float velocity = 0.0f;
    lumbra::Adsr env;
    lumbra::Svf swell[2];          // left, right band-passes of the bed
    lumbra::OnePole rumbleGuard[2];  // 35 Hz; the bed is what lies above it
    float swellPhase = 0.0f;       // cycles, 0..1
    float swellIncrement = 0.0f;   // cycles per sample
    double nextWaveCountdown = 0.0;  // samples to the next wave
};

// A rising-then-falling envelope of a wave: a linear attack to 1, then an
// exponential fall, optionally held back by a countdown.
struct WaveEnvelope {
    float level = 0.0f;
    float attackStep = 0.0f;   // per sample
    float decay = 0.0f;        // multiplier per sample once risen
    uint8_t attacking = 0;
    int32_t countdown = 0;     // samples before it starts (foam only)

    void step() {
        if (attacking) {
            level += attackStep;
            if (level >= 1.0f) {
                level = 1.0f;
                attacking = 0;
            }
        } else {
            level *= decay;
        }
    }
};

// One breaking wave, from the building crest to the last of its wash.
struct Wave {
    uint8_t active = 0;
    lumbra::Svf breakBand;           // redesigned with the crest every kBreakRedesign samples at 48 kHz
    int32_t redesignIn = 0;          // samples to its next redesign, counted from the wave's start
    lumbra::OnePole rumble;
    float amp = 0.0f;
    // The break envelope.
    float breakLevel = 0.0f, breakAttackStep = 0.0f, breakDecay = 0.0f;
    uint8_t breakAttacking = 0;
    float tone = 0.0f;               // Hz, the band centre with the crest open
    float crest = 0.0f;              // 0 closed .. 1 open
    float sweep = 1.0f;              // how much lower the band sits when closed
    float crestDecay = 0.0f;
    float body = 0.0f;               // 0..1.6
    lumbra::OnePole tilt;            // 1500 Hz
    float glide = 0.0f, glideTarget = 0.0f, glideDecay = 0.0f;
    lumbra::OnePole foamHigh[2];     // hiss highpasses at the foam tone
    lumbra::OnePole foamLow[2];      // hiss lowpasses above it
    float foamAmp = 0.0f;
    WaveEnvelope foamBubbles;
    WaveEnvelope hiss;
    float grain = 0.0f;
    int32_t grainCountdown = 0, grainPeriod = 4;
    lumbra::Svf modes[3];            // bubble-cloud resonances of the body
    float modeGain = 0.0f;
    float foamBubbleAccumulator = 0.0f, foamBubblePitch = 1.0f;
    lumbra::Svf washBand;
    float washAmp = 0.0f;
    WaveEnvelope wash;
    float sandState = 0.0f, sandMultiplier = 0.0f;
    float panLeft = 0.0f, panRight = 0.0f;
    uint32_t noise = 1;              // xorshift state, never 0
    // What the bubbles it sheds draw their sizes and rings from: the wave's
    // own, so that neither the order in which waves render within a block nor
    // the swell's draws decide them.
    lumbra::Rng bubbleDraws;
    float breakBubbleAccumulator = 0.0f;
    float breakBubblePitch = 1.0f, breakBubblePitchDecay = 0.0f;
};

// One ringing bubble.
struct Bubble {
    uint8_t active = 0;
    float phase = 0.0f;        // cycles
    float increment = 0.0f;    // cycles per sample, at most 0.45
    float amp = 0.0f, ampDecay = 0.0f;
    float glide = 1.0f;        // increment multiplier per sample
    lumbra::Svf noiseBand;
    float noiseMix = 0.0f;
    float click = 0.0f, clickDecay = 0.0f;
    float panLeft = 0.0f, panRight = 0.0f;
    uint32_t noise = 1;        // xorshift state, never 0
    // Samples into the block being rendered before it first rings: the sample
    // its wave shed it on; 0 once it has rung a block.
    uint32_t start = 0;
};

namespace wavelanes {

// What a group of waves renders with, from the record and the sample rate.
struct WaveLaneSettings {
    float sampleRate = 48000.0f, top = 21600.0f, rate = 0.0f, bubbleMix = 0.0f, waterShare = 1.0f;
    float foamBubbles = 0.0f, foamBubbleRate = 0.0f, hissShare = 0.0f, sandShare = 0.0f;
    float noiseScale = 1.0f;  // on the water noise and the sand that follows it
    int32_t redesign = 32;    // samples between redesigns of the break band
    bool breakBubbles = false, foamBubblesOn = false;
};

// The bubbles each lane's wave sheds in a part of a stretch of a block, kept
// until the part is done, each with the sample of the block it is shed on: a
// wave sheds at most one break bubble and one foam bubble a sample (both
// rates stay below one a sample), so twice the part is room enough.
struct WaveBubbleRequests {
    static constexpr uint32_t kFrames = lumbra::kBlockPartFrames;
    static constexpr int kCapacity = 2 * kFrames + 4;
    struct Request {
        float amp, pitch;
        uint32_t at;
    };
    Request list[8][kCapacity];
    int count[8] = {};
    void add(int lane, float amp, float pitch, uint32_t at) {
        if (count[lane] < kCapacity) list[lane][count[lane]++] = {amp, pitch, at};
    }
};

// The bubbles the waves shed over a stretch rendered in parts, held until the
// whole stretch has rendered and then made in the order that rendering it
// wave after wave gives: by wave slot, and by sample within a wave (`order`,
// the slot above a count of the requests held). No bubble retires while
// waves render, so once one request finds the pool full every later one in
// that order does too, and at most a pool's worth (kKeep) is ever made: when
// the list fills, it is put in that order and only its first kKeep are kept.
struct HeldBubbles {
    static constexpr int kKeep = 1024;
    struct Held {
        uint64_t order;
        float amp, pitch;
        uint32_t at;
    };
    Held list[2 * kKeep];
    int count = 0;
    uint32_t asked = 0;  // requests held since the stretch began
};

}  // namespace wavelanes

class WaveEngine {
public:
    static constexpr int kVoices = 16;
    static constexpr int kWaves = 512;
    static constexpr int kBubbles = 1024;
    // A fixed seed s reseeds the generator from s * kSeedMultiplier + kSeedOffset.
    static constexpr uint32_t kSeedMultiplier = 0x9E3779B9u;
    static constexpr uint32_t kSeedOffset = 17u;
    // Samples between redesigns of a wave's break band at 48 kHz; as long in
    // seconds at every rate (lumbra::ratePeriod).
    static constexpr uint32_t kBreakRedesign = 32;

    // The default record, sample rate 48000, every pool empty and a fixed
    // generator state; prepare() before the first process().
    WaveEngine();

    // Main thread, before audio: the seed from the clock, the room and the
    // filters for the rate.
    void prepare(double sampleRate, uint32_t maxFrames);
    // Silent at once: voices, waves and bubbles gone, filters and room
    // cleared.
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
    // The matching voices stop at once; their waves and bubbles play on.
    void choke(int16_t port, int16_t channel, int16_t key, int32_t noteId);
    // Every voice, wave and bubble stops at once; the room rings on.
    void allSoundOff();
    // Renders one block, overwriting both buffers.
    void process(float* left, float* right, uint32_t frames);

    // Quiet for 0.25 s with no voice, wave or bubble left.
    bool isSilent() const;
    // The longer of the wash and foam decays, the release, the room (or 0.05 s
    // without one) and one wave period; 0 before prepare.
    double tailSeconds() const;
    uint32_t activeVoiceCount() const;
    // Live waves in all 512 slots: the voice count the plugin shows (every
    // block). Waves above a lowered max_waves still render and retire; the
    // limit decides only where new waves go. Both counts are tallies kept as
    // waves and bubbles start and end, no walk of the pools.
    uint32_t activeWaveCount() const;
    uint32_t activeBubbleCount() const;

    // Read-only views for tests.
    const Voice& voiceAt(int index) const { return voices[index]; }
    const Wave& waveAt(int index) const { return waves[index]; }
    const Bubble& bubbleAt(int index) const { return bubbles[index]; }
    const lumbra::DistanceStage& distanceStage() const { return distance; }
    const lumbra::OutputStage& outputStage() const { return output; }
    const lumbra::Space& roomState() const { return room; }
    float waveRateFactor() const { return rateFactor; }
    float waveLevelFactor() const { return levelFactor; }
    float breakSlowFactor() const { return slowFactor; }
    float distanceCornerHz() const { return distanceHz; }
    float airCornerHz() const { return airHz; }
    static constexpr uint32_t kLaneFrames = wavelanes::WaveBubbleRequests::kFrames;

    // How the waves and bubbles run. Waves render side by side, eight at a
    // time in the eight-lane form (smaller groups then run four-wide in code
    // compiled for AVX2), four in the four-lane form, over the stretches
    // between the waves' starts, those longer than kLaneFrames in parts of
    // kLaneFrames; one by one renders them one after another. Bubbles ring
    // eight at a time in the eight-lane form, else four (they have no one-by-one
    // form). All give the same samples. Tests pin a form to compare; the
    // plugin keeps Best.
    lumbra::LaneForm laneForm = lumbra::LaneForm::Best;

private:
    void updateFilters();
    void processVoice(Voice& v, float* left, float* right, uint32_t frames);
    int allocateWave() const;
    void spawnWave(const Voice& v, float level);
    // Renders the waves over samples wavesDone .. `to` of the block, when `to`
    // lies ahead.
    void renderWavesTo(float* left, float* right, uint32_t to);
    // Renders every live wave over samples from .. to of the block (left and
    // right are the block's buffers): at once, or, a stretch longer than
    // kLaneFrames in lanes, in parts of kLaneFrames with the bubbles held.
    void processWaves(float* left, float* right, uint32_t from, uint32_t to);
    // The live waves, grouped, over samples from .. to; they retire after it
    // where `last`.
    void renderLiveWaves(float* left, float* right, uint32_t from, uint32_t to, int width, bool last);
    // The bubbles wave w asked for, held while a stretch renders in parts
    // (else they are made at once, in the order asked).
    void holdBubbles(Wave& w, const wavelanes::WaveBubbleRequests::Request* list, int count);
    // The held bubbles, made in their order.
    void makeHeldBubbles();
    // What every wave renders with, one at a time or side by side.
    wavelanes::WaveLaneSettings waveSettings() const;
    void renderWave(Wave& w, float* left, float* right, uint32_t from, uint32_t to);
    void renderWaveGroup(Wave* const* group, int count, float* left, float* right, uint32_t from, uint32_t to);
    int allocateBubble();
    // `at`: the sample of the block the bubble is shed on, where it starts.
    void spawnBubble(Wave& w, float amp, float pitchFactor, uint32_t at);
    void processBubbles(float* left, float* right, uint32_t frames);
    // The bubbles that have started by `to` ring over samples from .. to;
    // after the block's `last` part every one has its start 0.
    void ringBubblesOver(float* left, float* right, uint32_t from, uint32_t to, bool last);
    void processOutputChain(float* left, float* right, uint32_t frames);
    void reseedFrom(int32_t seed);
    int wavePool() const;
    int bubblePool() const;
    float perSampleFall(float seconds) const;
    float perSampleRise(float seconds) const;

    EngineParams params;
    double sampleRate = 48000.0;
    float noiseScale = 1.0f;  // lumbra::noiseRateScale(sampleRate)
    int32_t redesignPeriod = kBreakRedesign;  // lumbra::ratePeriod(kBreakRedesign, sampleRate)
    Voice voices[kVoices];
    Wave waves[kWaves];
    Bubble bubbles[kBubbles];
    lumbra::Rng rng;
    int32_t lastSeed = 0;
    lumbra::Space room;
    // Output chain: distance lowpass and air blend, room, filter to clip.
    lumbra::DistanceStage distance;
    lumbra::OutputStage output;
    float distanceHz = 20000.0f, airHz = 20000.0f;
    // Distance factors: waves come rateFactor times as often, levelFactor
    // times as loud, and break slowFactor times as slowly.
    float rateFactor = 1.0f, levelFactor = 1.0f, slowFactor = 1.0f;
    lumbra::SilenceTimer silence;
    int32_t bubbleFreeFrom = 0;  // every bubble slot below it is active
    // Live waves and bubbles, so that the pool scans stop at the last one.
    int32_t liveWaves = 0, liveBubbles = 0;
    wavelanes::WaveBubbleRequests requests;
    wavelanes::HeldBubbles held;
    static_assert(wavelanes::HeldBubbles::kKeep >= kBubbles, "a stretch makes at most a pool of bubbles");
    bool holding = false;  // while a stretch renders in parts
    // The samples of the current block the waves have rendered: a wave starts
    // on the sample its voice spawns it, after the waves under way have
    // rendered up to it.
    uint32_t wavesDone = 0;
    const float* sine = nullptr;  // the shared sine table, fetched in prepare
    bool prepared = false;
};

}  // namespace moorspindrift
