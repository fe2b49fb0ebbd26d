// The rain engine: up to 16 held notes, each a distant noise bed that also
// schedules single droplets and trickle drops; a pool of 2048 droplets, a
// pool of 1024 trickle pockets and one output chain (key-tracked filter,
// 12 dB/oct highpass, room, gain, soft clip).
//
// Usage (the scene's rain layer): construct and prepare(rate, maxFrames) on
// the main thread, setParams(engineParams(real) with the curves filled in),
// then on the audio thread noteOn/noteOff/allSoundOff/setParams between
// blocks and process(left, right, frames).
//
// Threads: prepare allocates (the droplet pool, its waiting list and ends,
// the scratch of a full pool's block for every pool setting, the room);
// every other call is real-time safe and must come from one thread at a
// time.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/dsp/dsp.h"
#include "framework/dsp/filters.h"
#include "framework/engine/free_slots.h"
#include "framework/engine/pockets.h"
#include "framework/engine/space.h"
#include "framework/engine/waiting_spawns.h"
#include "pitterglade/engine_params.h"

namespace pitterglade {

inline constexpr int kVoices = 16;
inline constexpr uint32_t kDropletSlots = 2048;
inline constexpr uint32_t kPockets = 1024;

// The slots a record's pool setting gives: 32 to kDropletSlots.
inline uint32_t poolSlots(int32_t maxDroplets) {
    return static_cast<uint32_t>(std::clamp(maxDroplets, 32, static_cast<int32_t>(kDropletSlots)));
}

// One close raindrop: a ringing bubble with a second partial, a noise click
// at its pitch, an impact tick, an optional body resonance of the surface
// and an optional train of slosh bursts, through air absorption and a pan.
struct Droplet {
    uint8_t active = 0;
    uint32_t startDelay = 0;  // samples of the current block to skip first
    uint32_t age = 0;
    uint32_t length = 0;      // the droplet ends at age == length
    float ringPhase = 0.0f, ringInc = 0.0f;
    float ringChirp = 1.0f, chirpRelax = 0.0f;
    float glide = 0.0f, glideGrowth = 1.0f;
    int32_t glideLength = 0;
    float ringAmp = 0.0f, ringDecay = 0.0f;
    float ringOnset = 0.0f, onsetDecay = 0.0f;
    float partialPhase = 0.0f, partialInc = 0.0f, partialAmp = 0.0f, partialDecay = 0.0f;
    lumbra::Svf clickBand;
    uint32_t noise = 1;
    float clickAmp = 0.0f, clickDecay = 0.0f;
    float tickPhase = 0.0f, tickInc = 0.0f, tickAmp = 0.0f, tickDecay = 0.0f;
    float resPhase = 0.0f, resInc = 0.0f, resAmp = 0.0f, resDecay = 0.0f, resAttack = 0.0f;
    lumbra::OnePole resHighpass[2];
    lumbra::Svf sloshBand;
    float sloshLevel = 0.0f, sloshDecay = 0.0f, sloshOnset = 0.0f, sloshOnsetDecay = 0.0f;
    int32_t sloshGap = 0, sloshCount = 0;
    float sloshBase = 0.0f;
    lumbra::OnePole outLowpass;
    lumbra::OnePole outHighpass[2];
    float panLeft = 0.0f, panRight = 0.0f;
    // The age before which it certainly holds its slot (neither ends nor can
    // be given up), and the one before which it certainly does not fall
    // silent, each found the first time a full pool asks; 0 till then.
    uint32_t holdsUntilAge = 0, loudUntilAge = 0;
    uint8_t holdKnown = 0, loudKnown = 0;
};

// The numbers a drop draws, in the order it draws them (a body's, a slosh's
// and a glide's only where the drop has one), with what the spawn passes
// and the radius and ring time that decide its glide: a drop that waits for
// a slot is made from them only where the pool places it.
struct DropDraws {
    int16_t key = 60;
    float level = 0.0f;
    uint32_t offset = 0;
    float size = 1.0f, pitch = 0.0f, ring = 0.0f, randomTick = 0.0f, ownTick = 0.0f, distance = 1.0f;
    float bubble = 1.0f, body = 0.0f, slosh = 1.0f;
    uint32_t sloshBursts = 0;
    float sloshCentre = 0.0f, ringPhase = 0.0f, ratio = 0.0f, partial = 0.0f, partialPhase = 0.0f, pan = 0.0f;
    float depth = 0.0f;
    uint32_t noise = 1;
    float radius = 1.0f, ringTime = 0.0f;
};

// A drop that found the pool full in a bed pass.
struct WaitingDrop {
    DropDraws drawn;
};

struct Voice {
    uint8_t active = 0;
    int32_t noteId = -1;
    int16_t port = 0, channel = 0, key = 0;
    float velocity = 0.0f;
    uint8_t held = 0;
    lumbra::Adsr envelope;
    double dropletCountdown = 0.0;  // samples to the next droplet
    double trickleCountdown = 0.0;  // samples to the next trickle
    lumbra::Svf bedLeft, bedRight;
    lumbra::OnePole bedHighpass[4];  // left 1, left 2, right 1, right 2
    float drift = 0.0f, clump = 0.0f;  // smoothed noises of the control rate
    int32_t controlCounter = 0;        // 0..63; Gaussians are drawn at 0
};

class RainEngine {
public:
    RainEngine();

    // Main thread, before audio: sizes the pools, the waiting list and the
    // room for the rate and the largest block, and leaves the engine reset.
    void prepare(double sampleRate, uint32_t maxFrames);
    // Silent at once: every voice, droplet, pocket and waiting drop gone,
    // the beds, filters and room cleared.
    void reset();
    // Between blocks: keeps the record, reseeds on a new fixed seed and
    // works out the filters and the pool in use again.
    void setParams(const EngineParams& record);
    // A new held voice (the first free slot, else the quietest); ignored
    // before prepare.
    void noteOn(int16_t port, int16_t channel, int16_t key, int32_t noteId, double velocity);
    // The held voices that answer (lumbra::noteAnswers) enter their release.
    void noteOff(int16_t port, int16_t channel, int16_t key, int32_t noteId);
    // The voices that answer stop at once; their droplets play on.
    void choke(int16_t port, int16_t channel, int16_t key, int32_t noteId);
    // Every voice and droplet stops at once and the room is cleared.
    void allSoundOff();
    // Renders one block, overwriting both buffers: clears them, adds beds,
    // droplets and pockets into them, then runs the output chain in place
    // over them. Zeros before prepare.
    void process(float* left, float* right, uint32_t frames);

    bool isSilent() const;
    double tailSeconds() const;
    uint32_t activeVoiceCount() const;
    uint32_t activeDropletCount() const;  // among the first dropletsInUse slots
    uint32_t activePocketCount() const;

    // The parts of a block, public for the tests that drive them alone.
    void processVoiceBed(Voice& voice, float* left, float* right, uint32_t frames);
    Droplet* allocateDroplet();
    void spawnDroplet(Voice& voice, float level, uint32_t offset);
    DropDraws drawDroplet(const Voice& voice, float level, uint32_t offset);
    void buildDroplet(Droplet& d, const DropDraws& drawn);
    void processDroplets(float* left, float* right, uint32_t frames);
    lumbra::Pocket* allocatePocket();
    void spawnTrickle(float level, uint32_t offset);
    void processPockets(float* left, float* right, uint32_t frames);
    void updateFilters();
    void processOutputChain(float* left, float* right, uint32_t frames);

    float sampleRate = 48000.0f;
    float noiseScale = 1.0f;  // lumbra::noiseRateScale(sampleRate)
    EngineParams params;
    lumbra::Rng rngA;  // beds, droplet scheduling and droplets
    lumbra::Rng rngB;  // trickle scheduling and trickles
    int32_t lastSeed = -1;
    Voice voices[kVoices];
    std::vector<Droplet> droplets;
    // A bit a slot, set whenever a drop is made in it (buildDroplet) and
    // cleared where a block's walk finds the slot free: every active slot's
    // bit is set, so the walk over the set bits (in slot order) meets every
    // sounding drop without reading the free slots; the packed render of a
    // full pool's block marks the slots it places drops in. Code that writes
    // the pool by hand calls markEverySlot after.
    std::vector<uint64_t> dropletsOn;
    void markEverySlot() { std::fill(dropletsOn.begin(), dropletsOn.end(), ~uint64_t{0}); }
    lumbra::Pocket pockets[kPockets];
    uint32_t pocketSpan = 0;  // pockets past it are free (allocatePocket widens it)
    lumbra::LaneForm dropletLanes = lumbra::LaneForm::Best;  // how processDroplets runs its drops
    uint32_t dropletsInUse = 512;
    uint32_t dropletCursor = 0;
    lumbra::TrackedOutputFilter outFilter;
    lumbra::OnePole highpass[4];  // left 1, left 2, right 1, right 2
    // With the highpass off, still no DC: the drops are one-signed.
    lumbra::DcBlocker dcBlock;
    uint8_t highpassOff = 1;
    lumbra::Space room;
    int32_t lastKey = 60;
    float bedHz = 8000.0f;           // the band's corner
    float bedHighpassHz = 300.0f;
    float bedComp = 1.0f;
    float bedMixA = 0.0f, bedMixB = 0.0f;
    float bedPanLeft = 1.0f, bedPanRight = 1.0f;
    float driftCoef = 0.0f, driftNorm = 0.0f;
    float clumpCoef = 0.0f, clumpNorm = 0.0f;
    float distanceGain = 1.0f;
    float densityComp = 1.0f;
    uint32_t silentSamples = 0;
    const float* sine = nullptr;
    const float* sinePairs = nullptr;  // lumbra::sinePairTable(), for the eight-lane drops
    // While the beds of a block run nothing frees or quietens a droplet: a
    // pool found full stays full for the pass, and a drop that finds it full
    // waits, with the sample it arrived at, for the droplet pass to place it
    // there. The waiting list holds one voice's arrivals in the largest
    // block, and at least as many drops as the pool (prepare sizes it).
    uint8_t bedPass = 0;
    uint8_t poolFull = 0;
    uint8_t pocketsRefused = 0;  // no pocket was free in this pass
    lumbra::WaitingSpawns<WaitingDrop> waiting;
    std::vector<Droplet> placedDrops;  // this block's placements, made from their draws
    lumbra::PoolEnds poolEnds;  // when the pool, found full, may give up a slot
    // A full pool's block side by side: where its waiting drops go, decided
    // before it renders (decideWaiting), then rendered in one pass
    // (droplanes::renderPacked), in runs of up to runFrames samples. All
    // sized in prepare, for every pool the setting allows.
    struct DropTrack {           // what of a drop decides where the waiting ones go
        float amp[5], decay[5];  // the parts its steal energy adds, and their factors
        uint32_t entry, at;      // its first sounding sample, and the sample amp is at
        uint32_t endAt;          // the sample by which it has ended, if in this block
        uint32_t quietAt;        // the first sample it may be given up at, if in this block
        uint8_t unruly;          // a part below 0 or a factor past 1: its energy may rise
        double nearDecay[5];     // once it may be given up: each factor to the power kNearSamples
    };
    static constexpr uint32_t kNearSamples = 16;
    static constexpr size_t kNearFrom = 64;  // drops that may be given up, for their near bounds to be kept
    struct Placement {
        uint32_t slot, at;
        Droplet* drop;          // in placedDrops
        uint32_t entry, endAt;  // its first sounding sample, and its end if within the block
    };
    // renderPacked's: each drop that sounds in the block over the samples it
    // does, in slot order (and those of one part of a long block, cut from
    // them), and the lanes a part's are packed into (a lane holds one drop
    // at a time), each lane's outputs in a row of its own.
    struct PackedSegment {
        Droplet* drop;
        uint32_t entry, end;  // it sounds over [entry, end)
        uint8_t givenUp;      // at `end` the pool gives it up
        uint32_t lane, next;  // its lane, and the lane's next segment
        uint32_t nextStarting;  // the next to start at the same sample
    };
    struct PackedLane {
        uint32_t first, last;   // segments
        uint32_t nextFree;      // the next lane free from the same sample
    };
    // A full pool's block is decided and rendered in runs (placeWaiting):
    // a run of a pool of n slots is at most runFrames(n) samples, kPackedFrames
    // for every kLaneRoom slots (a run's setting out grows with the pool, its
    // following of the drops it places with its length), and places at most
    // kPlacementRoom waiting drops (it ends sooner, before a sample whose
    // drops would not fit). renderPacked renders a run in parts of up to
    // kPackedFrames samples and packs kLaneRoom slots into lanes at once (the
    // pool's slots that many at a time, in slot order, their lanes' rows in
    // one room). Only a few words a slot grow with the pool, so the scratch
    // is made for all kDropletSlots. The parts are 256 frames, not the
    // framework's kBlockPartFrames (512) that the surf parts its stretches
    // by, because a part bounds more here: the lanes' rows (kLaneRoom lanes
    // of kPackedStride floats, 264 KB at 256 frames and twice that at 512),
    // and the stretch a group of drops renders together over, where a
    // shorter part groups fewer drops that end early in it or start late.
    static constexpr uint32_t kPackedFrames = 256;
    static constexpr uint32_t kPackedStride = kPackedFrames + 8;
    static constexpr uint32_t kPlacementRoom = 512;
    static constexpr uint32_t kLaneRoom = 256;
    static constexpr uint32_t runFrames(uint32_t slots) {
        return kPackedFrames * std::max<uint32_t>(1, slots / kLaneRoom);
    }
    static constexpr uint32_t kLongestRun = kPackedFrames * (kDropletSlots / kLaneRoom);  // runFrames of all
    static_assert(kPlacementRoom > kVoices, "a sample's waiting drops (one a voice) fit a run");
    // A drop's end or the sample it falls quiet enough to give up at, in a
    // list per sample of the block; a placement in its slot since (another
    // serial) makes it stale.
    struct SlotEvent {
        uint32_t slot, serial, next;
        uint8_t quiet;  // 1: may be given up from here on; 0: ended, its slot is free
    };
    std::vector<DropTrack> dropTracks;       // per slot
    std::vector<Placement> placements;       // this block's, in the order of their samples
    std::vector<uint32_t> soundingSlots;     // this block's drops that sound in it, in slot order
    std::vector<uint32_t> placedSlots;       // the slots placed in, in slot order
    std::vector<uint32_t> placementHead;     // per slot: its first placement
    std::vector<uint32_t> placementNext;     // per placement: its slot's next
    std::vector<uint32_t> slotSerial;        // per slot: placements in it so far
    std::vector<SlotEvent> slotEvents;       // this block's
    std::vector<uint32_t> eventsAt;          // per sample of the run: its first event
    // The drops that may be given up now, by the least energy each can fall
    // to before the block ends (the quietest is among the first), and those
    // whose energy may rise, weighed at every steal.
    struct Stealable {
        float floor;    // no energy of the drop in the rest of the block is below it
        uint32_t event; // its quiet event (its slot and serial)
        float near;     // nor at any sample from nearUntil - kNearSamples to nearUntil (0 till first weighed)
        uint32_t nearUntil;
    };
    // A steal's search among them (quietestStealable): its sample, whether
    // it keeps near bounds, and the quietest drop weighed so far.
    struct StealSearch {
        uint32_t at;
        bool bindNear;
        uint32_t slot = UINT32_MAX;  // none yet
        float energy = 0.0f;
    };
    std::vector<Stealable> stealable;        // from stealableFrom on, by floor (some stale)
    std::vector<Stealable> newlyStealable;   // since the last steal, not yet in order
    std::vector<uint32_t> unrulyStealable;   // quiet events
    size_t stealableFrom = 0;
    std::vector<uint32_t> startEnds;         // per slot: the end of its drop at the block's start, if within it
    std::vector<PackedSegment> segments;     // kLaneRoom slots' at a time (renderPacked)
    std::vector<PackedSegment> partSegments; // those of them in a part of the run
    std::vector<PackedLane> lanes;
    std::vector<uint32_t> startingAt;        // per sample: the first segment starting there
    std::vector<uint32_t> freeingAt;         // per sample: the first lane free from there
    std::vector<uint32_t> freeLanes;
    std::vector<float> laneRows;             // kPackedStride floats a lane, kLaneRoom lanes
    std::vector<uint32_t> startTracked;      // the drops at the block's start that are followed
    std::vector<uint32_t> followSlots;       // those of them not yet under the floor
    lumbra::FreeSlots freeDroplets;          // this block's free slots, as placing goes
    // Arrivals the voice clocks have counted (spawned or dropped by a full
    // pool); diagnostics only, nothing reads them while rendering.
    uint64_t dropletArrivals = 0;
    uint64_t trickleArrivals = 0;
    // Full pools' blocks placed one at a time (the lane form OneByOne, and
    // the reference without PoolEnds' shortcut); diagnostics only, as above.
    uint64_t blocksOneAtATime = 0;

private:
    void reseedFrom(int32_t seed);
    Droplet* stealableDroplet(uint32_t n);
    void prepareFullPoolScratch();
    void decideWaiting(uint32_t frames, uint32_t from, uint32_t first, uint32_t last);
    uint32_t holdsFor(Droplet& d);
    uint32_t loudFor(Droplet& d);
    void startTrack(uint32_t slot, const Droplet& d, uint32_t entry, uint32_t frames);
    void finishTrack(uint32_t slot, Droplet& d, uint32_t frames);
    void addSlotEvent(uint32_t at, uint32_t slot, uint8_t quiet);
    void makeStealable(uint32_t event, uint32_t frames);
    uint32_t quietestStealable(uint32_t at);
    void orderNewlyStealable();
    bool isStale(const SlotEvent& e) const;
    void weigh(StealSearch& s, const SlotEvent& e, Stealable* entry);
    void weighByFloor(StealSearch& s);
    void weighUnruly(StealSearch& s);
    void renderDroplets(float* left, float* right, uint32_t frames);
    void placeWaiting(float* left, float* right, uint32_t frames);
    void applySeedOnReset();
    void setVoiceFilters(Voice& v);
    void setEnvelope(Voice& v);
};

}  // namespace pitterglade
