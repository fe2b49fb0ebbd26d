// The night engine: packs of calling animals whose calls follow the authored
// contours, a frog chorus, an insect band and the night bed, through a room
// and the output chain. It plays only as a scene layer.
//
// File map: night_engine.cpp (frame: pools, notes, the control loop,
// seeding, silence, tail, filter set-up and the output chain),
// night_calls.cpp (animals, packs, phrases and calls), night_chorus.cpp
// (frogs and croaks, insects and beds), croak_kernel.h and bed_kernel.h (the
// croaks, bed bands and insects side by side in vector lanes, four to a
// vector, or eight from croak_kernel_avx2.cpp and bed_kernel_avx2.cpp where the
// processor has AVX2).
//
// Threads: prepare() runs on the main thread while the engine is idle (it
// builds the shared contour tables and sizes the room); every other call
// comes from the one audio thread. Nothing allocates, locks or waits after
// prepare.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/dsp/dsp.h"
#include "framework/engine/engine_frame.h"
#include "framework/simd/lane_form.h"
#include "framework/dsp/noise.h"
#include "framework/engine/space.h"
#include "framework/dsp/svf_columns.h"
#include "vesperhymn/contours.h"
#include "vesperhymn/engine_params.h"

namespace vesperhymn {

// The two hashed reads the packs, frogs and insects are drawn with: 0..1 and -1..1.
using lumbra::lowbias32;
inline float h01(uint32_t x) { return lumbra::hashedUniform(x); }
inline float hpm(uint32_t x) { return 2.0f * lumbra::hashedUniform(x) - 1.0f; }
inline constexpr uint32_t kGolden = 0x9E3779B9u;

using Svf = lumbra::Svf;
using OnePole = lumbra::OnePole;

// One individual of a pack, drawn once per note.
struct Animal {
    float pitchOffset = 0.0f;     // octaves
    float pan = 0.0f;             // -1..1
    float distanceOffset = 0.0f;  // -1..1
    float timbreOffset = 0.0f;    // -1..1
    float lengthFactor = 1.0f;
    float sweepFactor = 1.0f;
    float contourOffset = 0.0f;
    float rateFactor = 1.0f;
    float levelFactor = 1.0f;
};

inline constexpr int kVoiceCount = 16, kAnimalCount = 16, kCallCount = 48, kCroakCount = 64, kPhraseCount = 64,
                     kFrogCount = 48, kInsectCount = 6, kBedBands = 8;
inline constexpr uint32_t kControlPeriod = 32;  // samples per control step
inline constexpr uint32_t kMotionPeriod = 64;   // samples per bed motion tick

// One held note: one pack.
struct Voice {
    uint8_t active = 0;
    int16_t port = 0, channel = 0, key = 60;
    int32_t noteId = -1;
    float velocity = 0.0f;
    float pitchRatio = 1.0f;
    lumbra::Adsr env;
    Animal animals[kAnimalCount] = {};
    int32_t animalCount = 3;
    double packCountdown = 0.0;  // s to the next pack phrase
    float drift = 0.0f;
    float driftCoef = 0.0f;
    uint8_t configured = 0;      // the animals are drawn
    uint8_t pendingShot = 0;     // the note's own phrase is still to start
    float envelopePeak = 0.0f;   // the highest envelope level of this note so far
};

// What one animal says: calls, repeated with gaps.
struct Phrase {
    uint8_t active = 0;
    uint8_t shot = 0;            // started by a note or triggerShot; keeps its voice alive
    uint8_t rising = 0;          // the note's own, or the pack's started in the attack: `level` is per unit of the voice's envelope peak
    int32_t voice = 0, animal = 0;
    int32_t callsDone = 0, callsLeft = 0, callsPerPhrase = 0, repeatsLeft = 0;
    double timer = 0.0;          // s to the next call
    float interval = 1.0f, accel = 1.0f, gap = 1.0f, nextInterval = 1.0f;
    float pitch = 0.0f, motif = 0.0f, variation = 0.0f, level = 0.0f;
    uint32_t seed = 1;           // xorshift state
};

// One vocalisation of one animal.
struct Call {
    uint8_t active = 0;
    int32_t voice = 0;
    float t = 0.0f, step = 0.0f;
    float fadeSpan = 0.0f;  // the span of t it fades out over before its end (1.5 ms)
    int32_t record = 0;
    float sweepScale = 1.0f, skewExp = 1.0f;
    DetailSmoother smoother;
    float basePitchLog2 = 0.0f;
    float phase = 0.0f;
    float closureBase = 0.0f, rasp = 0.0f, partialMix = 0.0f, closure = 0.0f;
    float lastFlow = 0.0f, dcState = 0.0f, dcCoef = 0.0f;
    float gain = 0.0f;
    uint8_t rising = 0;          // of a rising phrase: gain = riseGain x the voice's envelope peak
    float riseGain = 0.0f;
    float vibratoPhase = 0.0f, vibratoStep = 0.0f, vibratoDepth = 0.0f;
    Svf tube;
    OnePole sourceLow1, sourceLow2;
    float formant = 0.0f, radiate = 0.0f, breath = 0.0f, tubeHz = 0.0f, tubeResonance = 0.0f, muzzle = 0.0f;
    int32_t sampleCount = 0;
    float jitterDepth = 0.0f, jitterState = 0.0f, jitterCoef = 0.0f;
    float gainLeft = 0.0f, gainRight = 0.0f;
    OnePole airLow1, airLow2;
    uint32_t noise = 1;
};

// One frog of the pond, drawn when the chorus is built.
struct Frog {
    float pitchFactor = 1.0f, pan = 0.0f, distance = 0.0f, rateFactor = 1.0f, level = 1.0f;
    int32_t row = 0;
    float phase = 0.0f;      // offset within the shared period, in periods
    double nextTime = 0.0;   // chorus seconds of its next croak
};

// One croak: a train of noise pulses through two body resonances.
struct Croak {
    uint8_t active = 0;
    Svf bodyLow, bodyHigh;
    float pulsePhase = 0.0f, pulseStep = 0.0f;
    int32_t pulsesLeft = 0;
    float burst = 0.0f, burstDecay = 0.0f;
    float envelope = 0.0f, attackCoef = 0.0f, releaseMul = 0.0f;
    uint8_t releasing = 0;
    float gain = 0.0f, gainLeft = 0.0f, gainRight = 0.0f;
    OnePole airLow1, airLow2;
    uint32_t noise = 1;
};

// The croak pool, one array per field, croak i in element i of each, so that
// any four or eight neighbouring croaks load as one vector. The flags are
// lane masks: -1 set, 0 clear.
struct alignas(32) CroakBank {
    float pulsePhase[kCroakCount], pulseStep[kCroakCount], burst[kCroakCount], burstDecay[kCroakCount];
    float envelope[kCroakCount], attackCoef[kCroakCount], releaseMul[kCroakCount];
    float gain[kCroakCount], gainLeft[kCroakCount], gainRight[kCroakCount];
    lumbra::SvfColumns<kCroakCount> bodyLow, bodyHigh;
    float air1[kCroakCount], air2[kCroakCount], airCoef[kCroakCount];  // two air low-passes, one coefficient
    int32_t pulsesLeft[kCroakCount], releasing[kCroakCount], active[kCroakCount];
    uint32_t noise[kCroakCount];
    // What a pass of the croak kernel (croak_kernel.h) hands from stage to
    // stage, per sample of the pass: each vector's excitation, body sound
    // and release mask, for up to 32 lanes (four vectors of eight). Kept
    // here rather than on the audio thread's stack; its contents mean
    // nothing between passes.
    static constexpr int kPassSamples = 32, kPassLanes = 32;
    alignas(32) float passExcite[kPassSamples][kPassLanes];
    alignas(32) float passBody[kPassSamples][kPassLanes];
    alignas(32) int32_t passRelease[kPassSamples][kPassLanes];

    // Writes croak `c` into element i.
    void put(int i, const Croak& c);
    // Moves the croak in element `from` to element `to`, leaving `from` free.
    void move(int from, int to);
};

// One narrow noise band with a trill on it.
struct Insect {
    Svf filter;
    float trillPhase = 0.0f, trillStep = 0.0f, gainLeft = 0.0f, gainRight = 0.0f, level = 0.0f;
    uint32_t noise = 1;
};

// The measured croak types, ordered by pulse rate.
struct CroakType {
    float length, pulseHz, pulses, sharpness, res1, res2, q, attack, release, perMinute;
};
extern const CroakType kCroaks[8];
struct BedLanes;  // bed_kernel.h
extern const float kBedBandHz[kBedBands];
extern const float kBedBandGain[kBedBands];

class NightEngine {
public:
    // Main thread, before audio: the seed from the clock, the contour tables
    // and the room for the rate.
    void prepare(double sampleRate, uint32_t maxFrames);
    // Silent at once: voices, calls, croaks, phrases, beds and the room
    // cleared.
    void reset();
    // Between blocks: keeps the record; a new seed reseeds (a fixed one) and
    // draws the chorus again; the filters and frogs follow the record.
    void setParams(const EngineParams& record);
    // A new voice (the first free slot, else the quietest, sparing a voice
    // whose shot phrase runs unless every voice has one); ignored before
    // prepare.
    void noteOn(int16_t port, int16_t channel, int16_t key, int32_t noteId, double velocity);
    // The voices that equal the note (lumbra::noteEquals) enter their
    // release.
    void noteOff(int16_t port, int16_t channel, int16_t key, int32_t noteId);
    // The voices that equal the note stop at once, with the phrases they
    // lead.
    void choke(int16_t port, int16_t channel, int16_t key, int32_t noteId);
    // Every voice, phrase, call and croak stops at once.
    void allSoundOff();
    // One shot phrase, between blocks.
    void triggerShot();

    // Stages: a control step whenever 32 samples of audio have passed (counted
    // across calls, so any split of a block renders the same), each running
    // the voices' envelopes and pack schedulers, the chorus clock and the
    // phrase timers; between steps the calls, croaks and beds render into the
    // zeroed buffers; then the output chain in place and the silence timer.
    void process(float* left, float* right, uint32_t frames);

    bool isSilent() const;
    double tailSeconds() const;
    int activeVoiceCount() const;
    int activeCallCount() const;
    float noteKeyTrack() const;

    // Pool operations.
    int allocateCall();
    int allocateCroak();
    int allocatePhrase();
    bool hasRunningShot(int voice) const;

    // Read by tests and the scene.
    const EngineParams& parameters() const { return params; }
    const Voice& voice(int i) const { return voices[i]; }
    const Call& call(int i) const { return calls[i]; }
    const Phrase& phrase(int i) const { return phrases[i]; }
    const Frog& frog(int i) const { return frogs[i]; }
    int configuredFrogs() const { return frogCount; }
    double chorusTime() const { return chorusClock; }
    float callerPitchFactor() const { return callerPitch; }
    float callerRoughness() const { return roughness; }
    float vocalTubeHz() const { return tubeHz; }
    float vocalTubeQ() const { return tubeQ; }
    float bandGain(int b) const { return bandGains[b]; }
    float bedLowpassCoef() const { return bedTone[0].coef; }
    float bedHighpassCoef() const { return bedTone[4].coef; }
    float outputDamping() const { return output.filter[0].k; }
    double rate() const { return sampleRate; }
    float roomSeconds() const { return room.rt60; }

    uint32_t eventCounter = 0;  // calls started since the last reset

    // Croaks, bed bands and insects render eight lanes to a vector in the
    // eight-lane form, else four; both give the same samples. OneByOne renders
    // the beds and insects one band and one insect at a time (the croaks in
    // four lanes), the plain form the lanes are held to: it agrees with them
    // up to rounding only, as the lanes fold their sums pairwise.
    lumbra::LaneForm laneForm = lumbra::LaneForm::Best;

private:
    // night_engine.cpp
    void controlStep();
    void renderSegment(float* left, float* right, uint32_t frames, BedLanes& lanes);
    void updateFilters();

    // night_calls.cpp
    void seedContinuous();
    void configureAnimals(int voiceIndex);
    int startPhrase(int voiceIndex, int animal, float level, bool shot);
    void schedule(int voiceIndex, double dt);
    // The calls of a note's phrases follow its envelope up: their gain is
    // set from the voice's envelope peak at every control step.
    void riseWithEnvelope();
    void advancePhrases(double dt);
    void spawnCall(int voiceIndex, Phrase& phrase);
    void processCalls(float* left, float* right, uint32_t frames);

    // night_chorus.cpp
    void configureFrogs();
    void scheduleChorus(float envelopeMax, double dt);
    void spawnCroak(const Frog& frog);
    // Moves the sounding croaks down into the places of ended ones, so they
    // fill as few vectors as they can. Run at control steps only, so the
    // pool's order (the order croaks are summed in) never depends on how the
    // audio is split into blocks.
    void packCroaks();
    void processCroaks(float* left, float* right, uint32_t frames);
    void configureInsects();
    // The lane form works on `lanes`, which process loads from the bands,
    // tone stages and insects once per call and stores back at its end.
    void processBeds(float* left, float* right, uint32_t frames, float envelopeMax, BedLanes& lanes);
    void loadBedLanes(BedLanes& lanes) const;
    void storeBedLanes(const BedLanes& lanes);
    void processBedsOneByOne(float* left, float* right, uint32_t frames, float bedAmp, float insectAmp);

    EngineParams params;
    double sampleRate = 48000.0;
    float noiseScale = 1.0f;  // lumbra::noiseRateScale(sampleRate)
    Voice voices[kVoiceCount] = {};
    Call calls[kCallCount] = {};
    CroakBank croaks = {};
    int32_t croakTop = 0;  // every croak of the pool from here up is silent
    Phrase phrases[kPhraseCount] = {};
    Frog frogs[kFrogCount] = {};
    Insect insects[kInsectCount] = {};
    Svf bedLeft[kBedBands] = {}, bedRight[kBedBands] = {};
    OnePole bedTone[8] = {};  // low-pass L1, L2, R1, R2, then high-pass L1, L2, R1, R2
    float bandGains[kBedBands] = {};
    float motionState = 0.0f, motionCoef = 0.0f, motionValue = 0.0f;
    uint32_t noiseState = 1;
    lumbra::Rng rng;
    int32_t lastSeed = 0;
    int32_t lastKey = 60;
    int32_t frogCount = 0;
    uint8_t chorusReady = 0;
    double chorusClock = 0.0;
    lumbra::Space room;
    lumbra::OutputStage output;  // output filter, two-stage high-pass, gain and clip
    float callerPitch = 1.0f, callerRate = 1.0f, richness = 0.0f, roughness = 1.0f, tubeHz = 564.0f, tubeQ = 4.0f;
    float envMax = 0.0f;         // the largest voice envelope of the last control step
    uint32_t controlCountdown = 0;  // samples to the next control step
    uint32_t motionCountdown = 0;   // samples to the next bed motion tick
    const float* sine = nullptr;
    const ContourTables* tables = nullptr;
    lumbra::SilenceTimer silence;
    bool prepared = false;
    bool laneBeds() const { return laneForm != lumbra::LaneForm::OneByOne; }
    bool wideLanes() const { return lumbra::resolveLaneForm(laneForm) == lumbra::LaneForm::Eight; }
};

}  // namespace vesperhymn
