// The fire synthesis engine.
//
// Every held note owns one of eight voices. A voice makes the combustion
// roar (noise through eight octave band-passes fitted to a measured fire
// colour, surging with one common flare walk) with its draught hiss, and
// schedules crackles, sizzles and settles into an engine-wide pool of 2048
// events that ring out on their own. Voices and events are summed and sent
// through one output chain: air absorption and tilt by distance, the room,
// the output filter, highpass, gain and the soft clipper.
//
// Files: fire_engine.cpp (lifecycle, notes, process, queries, output
// chain), fire_roar.cpp (the roar fit and processVoice), fire_roar_kernel.h
// with fire_roar_kernel_avx2.cpp (the roar's per-sample loop, four and eight
// lanes), fire_events.cpp (spawning events), fire_event_kernel.h with
// fire_event_kernel_avx2.cpp (rendering them, four and eight lanes).
//
// Threads: prepare() runs on the main thread while the engine is not
// processing; everything else runs on the thread that renders. Nothing after
// prepare() allocates (the waiting list and the pool ends), locks or makes
// system calls.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/dsp/dsp.h"
#include "framework/engine/engine_frame.h"
#include "framework/dsp/filters.h"
#include "framework/simd/lane_form.h"
#include "framework/dsp/octave_fit.h"
#include "framework/engine/space.h"
#include "framework/engine/waiting_spawns.h"
#include "kindleflicker/engine_params.h"
#include "kindleflicker/fire_shapes.h"

namespace kindleflicker {

// Incremented once by every prepare() of every fire engine in the module, so
// that engines prepared together still draw different fires.
extern std::atomic<uint32_t> gInstanceCounter;

// One held note: its envelope, the roar's filters and walks, and the
// countdowns of its two event streams.
struct Voice {
    uint8_t active = 0;
    int16_t port = 0, channel = 0, key = 0;
    int32_t noteId = -1;
    float velocity = 0.0f;
    lumbra::Adsr env;
    lumbra::Svf bandsLeft[kBedBands];
    lumbra::Svf bandsRight[kBedBands];
    // Band limits: left highpass 1, 2, right highpass 1, 2, left lowpass 1, 2,
    // right lowpass 1, 2.
    lumbra::OnePole limits[8];
    uint32_t noiseCommon = 1, noiseLeft = 1, noiseRight = 1;
    lumbra::OnePole walkCommon;
    lumbra::OnePole walkBand[kBedBands];
    float gainLeft[kBedBands] = {1, 1, 1, 1, 1, 1, 1, 1};
    float gainRight[kBedBands] = {1, 1, 1, 1, 1, 1, 1, 1};
    float surge = 0.0f;          // the common walk at unit variance, within +-3
    uint32_t walkNoise = 1;
    int32_t controlCount = 0;    // samples since the last control update
    uint64_t controlSteps = 0;   // control updates since the note began
    lumbra::OnePole draught[4];  // left 1, 2, right 1, 2 (highpasses at 3 kHz)
    double crackleCountdown = 0.0;  // samples to the next crackle or sizzle
    double settleCountdown = 0.0;   // samples to the next settle
};

// One crackle pulse, sizzle pulse or settle: noise through one to three
// band-passes under an onset ramp and an exponential decay.
struct Event {
    uint8_t active = 0;
    int32_t delay = 0;         // samples before it sounds
    float env = 0.0f;
    float peak = 0.0f;
    float onsetStep = 0.0f;
    uint8_t rising = 0;
    float decayFactor = 0.0f;  // per sample, after the onset
    lumbra::Svf main, body, jet;
    float bodyMix = 0.0f, jetMix = 0.0f;
    uint32_t noise = 1;        // xorshift state, never 0
    float panLeft = 0.0f, panRight = 0.0f;
};

// A place of a run's fours that holds no event.
inline constexpr int16_t kNoEvent = -1;

// Renders the events of live[0 .. count) (indices into events, four to a
// four, kNoEvent where a place is empty) over `frames` samples and ADDS them
// into the output: the samples of each four's events side by side in one
// four of lanes from the run's start to its end, the fours one after the
// other, each four's events added as one sum, (0 + 2) + (1 + 3). A run
// longer than a part works a part at a time (lumbra::forEachBlockPart), and
// in each part only the events that sound in it take lanes, so an event that
// ends costs nothing from its part's end on. Each event that ends is handed
// to ended(context, index) at its part's end and its place set to kNoEvent;
// the waits of the others are counted down. Eight lanes where `wide` (AVX2),
// else four.
void renderEventRun(Event* events, int16_t* live, int count, float* left, float* right, uint32_t frames, bool wide,
                    void (*ended)(void* context, int index), void* context);

class FireEngine {
public:
    static constexpr int kVoices = 8;
    static constexpr int kEvents = 2048;
    // A fixed seed s reseeds the generator from s * kSeedMultiplier + kSeedOffset.
    static constexpr uint32_t kSeedMultiplier = 0x9E3779B9u;
    static constexpr uint32_t kSeedOffset = 17u;

    FireEngine();

    // Main thread, before audio: the seed from the clock, the waiting list
    // and the pool's ends for the largest block, the room and the filters
    // for the rate.
    void prepare(double sampleRate, uint32_t maxFrames);
    // Silent at once: voices and events gone, filters, room and the output
    // chain cleared.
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
    // The matching voices stop at once; their events play on.
    void choke(int16_t port, int16_t channel, int16_t key, int32_t noteId);
    // Every voice and event stops at once; the room rings on.
    void allSoundOff();
    // Renders one block, overwriting both buffers.
    void process(float* left, float* right, uint32_t frames);

    // Quiet for 0.25 s with no voice or event left; always before prepare.
    bool isSilent() const;
    // Seconds of sound after the last release: the longest event decay (to
    // 60 dB, stretched by distance), the release and the room.
    double tailSeconds() const;
    uint32_t activeVoiceCount() const;
    uint32_t activeEventCount() const;

    // Crackle and sizzle spawns since the last reset (a burst counts once).
    uint32_t eventCounter = 0;
    // When the event pool, found full, may free a slot (processEvents).
    lumbra::PoolEnds poolEnds;

    // Read-only views for tests and meters.
    struct RoarShape {
        float targetDb[kBedBands];  // the octave levels the roar is fitted to
        // The levels the fit reaches: the powers cannot go negative, so a
        // valley deeper than its neighbours' skirts stays above its target.
        float fittedDb[kBedBands];
        float highpassHz, lowpassHz;  // the roar's band limits
        float bandGains[kBedBands];
        float roarNorm, draughtNorm;
    };
    const RoarShape& roarShape() const { return roar; }
    const Voice& voice(int i) const { return voices[i]; }
    const Event& event(int i) const { return events[i]; }
    float eventRateScale() const { return rateScale; }
    float eventLevelScale() const { return levelScale; }
    float eventTimeScale() const { return timeScale; }
    float airCornerHz() const { return airHz; }
    float tiltCornerHz() const { return tiltHz; }
    const lumbra::OutputStage& outputStage() const { return output; }
    const lumbra::Space& roomState() const { return room; }

    // Events render eight at a time and the roar holds both sides of four
    // bands in one vector in the eight-lane form, else four lanes at a time
    // (also for OneByOne: the lanes are the only form); both give the same
    // samples. Tests pin a form to compare; the plugin keeps Best.
    lumbra::LaneForm laneForm = lumbra::LaneForm::Best;

private:
    void updateFilters();
    void updateRoar();
    void clearVoiceFilters(Voice& v);
    void processVoice(Voice& v, float* left, float* right, uint32_t frames);
    int allocateEvent();
    Event& eventFor(int32_t at);
    // `at`: the sample of the block the event falls on, where it starts.
    void spawnCrackle(float envLevel, float fire, bool sizzle, int32_t at);
    void spawnSettle(float envLevel, float fire, int32_t at);
    void processEvents(float* left, float* right, uint32_t frames);
    void renderEvents(float* left, float* right, uint32_t frames);
    void retireEvent(Event& e, int index);
    void processOutputChain(float* left, float* right, uint32_t frames);

    EngineParams params;
    double sampleRate = 48000.0;
    Voice voices[kVoices];
    Event events[kEvents];
    lumbra::Rng rng;
    int32_t lastSeed = 0;
    lumbra::Space room;

    // Output chain.
    lumbra::DistanceStage distanceStage;
    float airHz = 20000.0f, tiltHz = 20000.0f;
    lumbra::OutputStage output;

    // Roar fit.
    RoarShape roar{};
    lumbra::OctaveGrid grid;
    lumbra::OctaveFit fit;

    // Distance factors read by the events.
    float rateScale = 1.0f, levelScale = 1.0f, timeScale = 1.0f;
    float noiseScale = 1.0f;  // lumbra::noiseRateScale of the rate: events and draught
    double stepSamples = 64.0;  // lumbra::stepSamplesAt(64, sampleRate): the walk's control step

    lumbra::SilenceTimer silence;
    uint32_t liveEvents = 0;  // active slots among all kEvents
    int32_t freeFrom = 0;     // every slot below this index is active
    int32_t eventSpan = 0;    // every slot from this index on is free
    // While the voices of a block run nothing frees a slot: a spawn that
    // finds the pool full waits, with its sample, for processEvents to place
    // it there. The list holds at least a pool's worth and the largest
    // block's samples (prepare sizes it); past that a spawn is dropped.
    lumbra::WaitingSpawns<Event> waiting;
    Event droppedEvent;
    bool wideLanes() const { return lumbra::resolveLaneForm(laneForm) == lumbra::LaneForm::Eight; }
    bool prepared = false;
};

}  // namespace kindleflicker
