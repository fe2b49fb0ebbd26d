// The bird synthesis engine.
//
// Every held note is a voice that owns a small flock of up to 16 birds. At
// every control step (one per 32 rendered samples, counted across blocks) a
// voice's scheduler starts phrases: the note's own phrase and woodpecker
// roll, unprompted flock phrases as a Poisson process whose rate wanders,
// answers from a second bird and unprompted rolls. Phrases live in an
// engine-wide pool of 64 and start their syllables (chirps, pool of 64) and
// strikes (pool of 64) as they fall due. A chirp replays one call contour
// (contours.h) through a syrinx valve and a tract; a strike is a noise burst
// ringing two wood modes. Chirps and strikes are summed into one output
// chain: room, output filter, permanent highpass, gain and soft clip.
// Everything a block's control steps start sounds from the block's first
// sample.
//
// File map: chirp_engine.h (this: the records and the class),
// chirp_engine.cpp (frame: prepare, reset, notes, the one-shot phrase, the
// block loop, silence and tail), chirp_phrases.cpp (birds, phrases, the
// scheduler and the phrase clock), chirp_voice.cpp (the syllable voice),
// chirp_lanes.h and chirp_lanes_avx2.cpp (its lane kernels and the runs they
// work on), chirp_output.cpp (strikes, the filter update and the output
// chain).
//
// Threads: prepare() runs on the main thread while the engine is not
// processing (it also builds the shared contour tables, so no render waits
// for them); everything else runs on the thread that renders. Nothing after
// prepare() allocates, locks or makes system calls. Before prepare() the
// engine ignores notes and shots, renders silence, is silent and has no
// tail. The const queries only read; keep them from overlapping setParams,
// prepare and reset.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>

#include "framework/dsp/dsp.h"
#include "framework/engine/engine_frame.h"
#include "framework/dsp/filters.h"
#include "framework/simd/lane_form.h"
#include "framework/engine/space.h"
#include "liltmarch/contours.h"
#include "liltmarch/engine_params.h"

namespace liltmarch {

// Incremented once by every prepare() of every bird engine in the module, so
// that engines prepared together still draw different streams.
extern std::atomic<uint32_t> gInstanceCounter;

// One bird of a flock, drawn per note from the key, the seed and the slot.
struct Bird {
    float pitchOffset = 0.0f;   // octaves, within +-pitch_spread / 2
    float pan = 0.0f;           // -1..1 before the width
    float depth = 0.0f;         // -1..1, share of distance_spread
    float closure = 0.0f;       // -1..1, share of voice_spread on the valve closure
    float lengthFactor = 1.0f;  // 2^(+-0.6 voice_spread)
    float rateFactor = 1.0f;    // 2^(+-0.7 voice_spread)
    float loudness = 1.0f;      // 1 down to 2^(-0.5 voice_spread)
};

// One held note.
struct Voice {
    static constexpr int kBirds = 16;

    uint8_t active = 0;
    int16_t port = 0, channel = 0, key = 0;
    int32_t noteId = -1;
    float velocity = 0.0f;   // 0..1
    float keyRatio = 1.0f;   // 2^((key - 60) / 12)
    lumbra::Adsr env;
    Bird birds[kBirds];      // the first birdCount are in use
    int32_t birdCount = 1;
    double flockCountdown = 0.0;  // seconds to the next flock phrase
    double drumCountdown = 0.0;   // seconds to the next flock roll
    float restlessWalk = 0.0f;    // smoothed random walk on the flock rate
    uint8_t configured = 0;       // the birds are drawn for this note
    uint8_t fresh = 0;            // the note's own phrase and roll are still to fire
    float envelopePeak = 0.0f;    // the highest envelope level of this note so far
};

// One running phrase (syllables) or woodpecker roll (strikes).
struct Phrase {
    uint8_t active = 0;
    uint8_t drum = 0;           // a roll rather than a sung phrase
    uint8_t shot = 0;           // fired by a note or triggerShot; keeps its voice alive
    uint8_t rising = 0;         // the note's own: `level` is per unit of the voice's envelope peak
    int32_t voice = 0;
    int32_t bird = 0;
    int32_t index = 0;          // the next event's index within this repeat
    int32_t remaining = 0;      // events left in this repeat
    int32_t count = 0;          // events per repeat
    int32_t repeatsLeft = 0;
    double countdown = 0.0;     // seconds to the next event
    float interval = 0.0f;      // current base spacing, s
    float intervalFactor = 1.0f;  // applied to interval after every event
    float gap = 0.0f;           // silence before a repeat, s
    float step = 0.0f;          // from this syllable's start to the next, s (set by each syllable)
    float pitch = 0.0f;         // Hz; a roll's knock
    float motif = 0.0f;         // semitones per syllable index
    float variation = 0.0f;     // 0..1
    float level = 0.0f;         // linear
    uint32_t seed = 1;          // xorshift state its syllables and strikes draw from
};

// One sounding syllable.
struct Chirp {
    uint8_t active = 0;
    int32_t voice = 0;          // the voice that sang it (for reference)
    float position = 0.0f;      // 0..1 through the syllable
    float positionStep = 0.0f;
    float endPosition = 1.0f;   // where it ends: 1, or sooner when a newer syllable takes over
    float fadeSpan = 0.0f;      // the position it fades out over before its end (kSyllableFade)
    int32_t record = 0;         // contour record
    float sweep = 1.0f;         // factor on the contour's excursion, 0..4
    float skewExponent = 1.0f;
    float centre = 0.0f;        // log2 of the centre pitch in Hz
    DetailSmoother detail;      // the smoothed pitch contour, octaves
    uint8_t smoothingStarted = 0;
    float phase = 0.0f;         // valve oscillator, cycles
    float closure = 0.0f;       // base closure 0..0.92
    float rasp = 0.0f;
    float partialShare = 0.0f;  // weight of the measured partials
    float cycleClosure = 0.0f;  // the closure of the current cycle
    float lastFlow = 0.0f;
    lumbra::OnePole dc;         // the flow's DC, removed
    float gain = 0.0f;
    uint8_t rising = 0;         // of the note's own phrase: gain = riseGain x the voice's envelope peak
    float riseGain = 0.0f;
    float pulsePhase = 0.0f, pulseStep = 0.0f, pulseDepth = 0.0f;
    lumbra::Svf tract;          // trachea resonance
    lumbra::OnePole sourceLowpass[2];
    float formant = 0.0f, radiate = 0.0f, breath = 0.0f;
    float tractHz = 0.0f;       // the resonance before pitch tracking
    float tractResonance = 0.0f;  // r; damping 2 - 1.98 r
    float beak = 0.0f;          // how far the resonance follows the pitch
    uint32_t sampleCount = 0;
    float jitterAmount = 0.0f, jitter = 0.0f, jitterSmoothing = 0.0f;
    float gainLeft = 0.0f, gainRight = 0.0f;
    lumbra::OnePole distanceLowpass[2];
    uint32_t noise = 1;         // xorshift stream
};

// One woodpecker strike.
struct Strike {
    uint8_t active = 0;
    int32_t voice = 0;          // the voice that struck (for reference)
    lumbra::Svf modeLow;        // the knock
    lumbra::Svf modeHigh;       // the second wood mode, 2.3 times up
    lumbra::OnePole bodyLowpass[2];
    float contact = 0.0f;       // contact envelope, 1 at the strike
    float contactDecay = 0.0f;  // per sample
    float gain = 0.0f;
    uint8_t rising = 0;         // of the note's own roll: gain = riseGain x the voice's envelope peak
    float riseGain = 0.0f;
    float gainLeft = 0.0f, gainRight = 0.0f;
    lumbra::OnePole distanceLowpass[2];
    uint32_t noise = 1;         // xorshift stream
};

// The spacing multiplier that takes `count` events from an interval to x
// times it, x = clamp(1 - drift, 0.15, 4): positive drift shortens.
inline float driftFactor(float drift, int count) {
    const float x = std::clamp(1.0f - drift, 0.15f, 4.0f);
    return count - 1 > 1 ? std::pow(x, 1.0f / static_cast<float>(count - 1)) : x;
}

// The coefficient of the air's one-pole low-passes at a distance d in 0..1:
// a corner from 20 kHz down to 400 Hz, the more so the less `air`.
inline float distanceCoef(float air, float d, float sampleRate) {
    return lumbra::onePoleCoef(
        std::clamp(20000.0f * std::pow(0.05f, (1.4f - 0.7f * air) * d), 400.0f, 20000.0f), sampleRate);
}

// Engine-wide values the filter update derives from the record.
struct Derived {
    float speciesPitchRatio = 1.0f;  // species pitch / 2580
    float speciesRateRatio = 1.0f;   // species rate / 273
    float closureBias = 0.0f;        // valve closure added for a harmonic-rich species
    float breathScale = 1.0f;        // 10^((roughness + 28) / 13)
    float tractHz = 2187.5f;         // quarter-wave tube resonance widened by the beak
    float tractQ = 4.0f;
    float outputCorner = 20000.0f;   // the output filter's corner, Hz
    float outputDamping = 1.901f;    // its k
    float walkCoef = 0.0f;           // the restless walk's 2.5 s smoothing per control step
};

class ChirpEngine {
public:
    static constexpr int kVoices = 16;
    static constexpr int kPhrases = 64;
    static constexpr int kChirps = 64;
    static constexpr int kStrikes = 64;
    static_assert(kChirps <= 64 && kStrikes <= 64, "a pool's active flags are the bits of one word");
    static constexpr uint32_t kControlPeriod = 32;  // samples per control step at 48 kHz
    // A fixed seed s reseeds the generator from s * kSeedMultiplier + kSeedOffset.
    static constexpr uint32_t kSeedMultiplier = 0x9E3779B9u;
    static constexpr uint32_t kSeedOffset = 17u;

    // The start record, sample rate 48000, every pool empty, lastKey 60 and a
    // fixed generator state; prepare() before the first process().
    ChirpEngine();

    // Main thread, before audio: the seed from the clock, the room and the
    // filters for the rate.
    void prepare(double sampleRate, uint32_t maxFrames);
    // Silent at once: every pool empty, filters and room cleared.
    void reset();
    // Between blocks: lumbra::takeRecord, with this engine's seed rule.
    void setParams(const EngineParams& record);
    // A new voice (the first free slot, else the quietest, sparing voices
    // whose shot phrase runs unless every voice has one) and its phrase.
    void noteOn(int16_t port, int16_t channel, int16_t key, int32_t noteId, double velocity);
    // The matching voices (lumbra::noteMatches: a port, channel or key of -1
    // matches any value; a note id of -1 matches by port, channel and key,
    // any other by note id alone) enter their release.
    void noteOff(int16_t port, int16_t channel, int16_t key, int32_t noteId);
    // The matching voices and their phrases end; their syllables in flight
    // finish.
    void choke(int16_t port, int16_t channel, int16_t key, int32_t noteId);
    // Every voice, phrase, chirp and strike stops at once.
    void allSoundOff();
    // One phrase of bird 0 without a note, at max(0.35, shot_level): on the
    // first active voice, or on voice 0 started for it alone (key 60, no flock).
    void triggerShot();
    // Renders one block, overwriting both buffers.
    void process(float* left, float* right, uint32_t frames);

    // Quiet for 0.25 s with no voice, phrase, chirp or strike left.
    bool isSilent() const;
    // An upper bound on the seconds of sound after the last release: the
    // envelope's release, the longest phrase or roll a note can have running
    // (repeats, gaps, drift, the longest contour), its last syllable or
    // strike, and the room's tail (or 0.05 s without a room). 0 before prepare.
    double tailSeconds() const;
    uint32_t activeVoiceCount() const;
    // Active chirps plus active strikes, 0..128: the voices the window shows.
    uint32_t activeChirpCount() const;
    uint32_t activePhraseCount() const;
    // 2^((lastKey - 60) filter_keytrack / 12) when filter_keytrack > 0, else 1.
    float noteKeyTrack() const;

    // Read-only views, for the ornament and for tests.
    const Voice& voiceAt(int index) const { return voices[index]; }
    const Phrase& phraseAt(int index) const { return phrases[index]; }
    const Chirp& chirpAt(int index) const { return chirps[index]; }
    const Strike& strikeAt(int index) const { return strikes[index]; }
    const Derived& derivedValues() const { return derived; }
    const lumbra::OutputStage& outputStage() const { return output; }
    const lumbra::Space& roomState() const { return room; }
    const lumbra::Rng& generator() const { return rng; }

    // Chirps started since the last reset (wraps).
    uint32_t eventCounter = 0;
    // Control steps run since the last reset.
    uint64_t controlSteps = 0;
    // How a chirp's samples go through the lane kernels: eight side by side
    // in the eight-lane form, four in the four-lane one, and one at a time
    // (the reference the lanes are held to) in OneByOne; every form gives the
    // same samples. Tests pin a form to compare; the plugin keeps Best.
    lumbra::LaneForm laneForm = lumbra::LaneForm::Best;

private:
    void reseedFrom(int32_t seed);
    int chooseVoice() const;
    void startEnvelope(Voice& v, const lumbra::EnvelopeFields& e);
    uint32_t controlStep();

    // chirp_phrases.cpp
    void configureBirds(int slot);
    Phrase* allocatePhrase();
    Phrase* startPhrase(int voice, int bird, float level, bool drum, bool shot);
    bool hasRunningShot(int voice) const;
    void schedule(int slot, float envelope, double dt);
    void advancePhrase(Phrase& p, double dt);
    // The syllables and strikes of a note's own phrase and roll follow its
    // envelope up: their gain is set from the voice's envelope peak at every
    // control step.
    void riseWithEnvelope();
    // Ends the rise of what a voice's previous note started, at the level it reached.
    void freezeRise(int slot);

    // chirp_voice.cpp
    Chirp* allocateChirp();
    void spawnChirp(const Voice& voice, int slot, Phrase& phrase);
    void processChirps(float* left, float* right, uint32_t frames);
    void renderChirp(Chirp& chirp, const ContourTables& tables, float* left, float* right, uint32_t frames) const;
    // wide: eight lanes (call only where the processor has AVX2), else four.
    void renderChirpRuns(Chirp& chirp, const ContourTables& tables, bool wide, float* left, float* right,
                         uint32_t frames) const;

    // chirp_output.cpp
    Strike* allocateStrike();
    void spawnStrike(const Voice& voice, int slot, Phrase& phrase);
    void processStrikes(float* left, float* right, uint32_t frames);
    void updateFilters();
    void processOutputChain(float* left, float* right, uint32_t frames);
    void panGains(float pan, float& left, float& right) const;

    EngineParams params;
    double sampleRate = 48000.0;
    float noiseScale = 1.0f;  // lumbra::noiseRateScale(sampleRate)
    Voice voices[kVoices];
    Chirp chirps[kChirps];
    Strike strikes[kStrikes];
    // Bit i is set while chirps[i] (strikes[i]) is active; every change of a
    // flag changes its bit. The walks of a block go over the set bits in
    // slot order, and the sounding count is their number.
    uint64_t chirpsOn = 0, strikesOn = 0;
    Phrase phrases[kPhrases];
    lumbra::Rng rng;
    int32_t lastSeed = 0;
    int32_t lastKey = 60;
    lumbra::Space room;
    lumbra::OutputStage output;  // output filter, permanent highpass, gain, clip
    Derived derived;
    lumbra::SilenceTimer silence;
    double stepSamples = kControlPeriod;  // lumbra::stepSamplesAt(kControlPeriod, sampleRate)
    uint32_t controlCountdown = 0;  // samples before the next control step, carried across blocks
    const float* sine = nullptr;    // the shared sine table, fetched in prepare
    bool prepared = false;
};

}  // namespace liltmarch
