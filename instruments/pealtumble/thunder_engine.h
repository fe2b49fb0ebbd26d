// The thunder synthesis engine.
//
// Each note owns one of eight voices; a voice lights lightning flashes (one,
// or a random stream in Storm mode). A flash grows a three-dimensional
// channel from the strike point up into the cloud, cuts it into up to 4096
// radiating elements and works out when, how loud and how bright each
// element's shock wave reaches the listener. The control loop releases those
// arrivals in real time as shocks into an engine-wide pool of 8192, with the
// near-field blasts of the closest elements; a rumble floor follows the
// energy of the shocks. The sum passes one output chain: echoes off up to
// eight distant reflectors, the output filter, a highpass, the room, the
// gain, a compressor and the soft clip.
//
// Files: thunder_engine.cpp (lifecycle, parameters, notes, process,
// queries), thunder_flash.cpp (lightFlash and the channel), thunder_control.cpp
// (the per-sample control loop and the rumble), thunder_shocks.cpp (shock and
// blast waves, the shock bus, N-waves four side by side),
// thunder_shock_lanes.h (the N-wave lanes) with thunder_shock_lanes_avx2.cpp
// (eight side by side), thunder_output.cpp (echoes and the output chain).
//
// Threads: prepare() runs on the main thread while the engine is not
// processing; every other call, including tailSeconds() and the counters
// (they read what the rendering writes), belongs to the audio thread. Nothing
// after prepare() allocates, locks or makes system calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "framework/dsp/dsp.h"
#include "framework/dsp/filters.h"
#include "framework/simd/lane_form.h"
#include "framework/engine/space.h"
#include "pealtumble/engine_params.h"

namespace pealtumble {

inline constexpr int kVoiceCount = 8;
inline constexpr int kFlashCount = 12;
inline constexpr uint32_t kShockCount = 8192;
inline constexpr uint32_t kMaxArrivals = 4096;
inline constexpr int kMaxStrokes = 8;
inline constexpr int kMaxBlasts = 8;
inline constexpr int kMaxEchoes = 8;
// The longest echo, s: the widest spread (6 s) at the farthest place (1).
inline constexpr float kLongestEcho = 6.0f;
inline constexpr float kEarHeight = 1.6f;       // m above flat ground
inline constexpr float kSpeedOfSound = 343.0f;  // m/s

// An idle envelope whose sustain is full: a voice only fades in and out.
inline lumbra::Adsr sustainingEnvelope() {
    lumbra::Adsr env;
    env.sustain = 1.0f;
    return env;
}

// One note.
struct Voice {
    uint8_t active = 0;
    int32_t noteId = -1;
    int16_t port = -1, channel = -1, key = -1;
    float velocity = 1.0f;
    uint8_t held = 0;
    int32_t mode = kModeOneShot;  // latched at noteOn
    lumbra::Adsr env = sustainingEnvelope();
    double nextFlash = 0.0;       // samples to the next flash; 1e30 = none
    int32_t flashCount = 0;       // flashes this voice owns
};

// One channel element's sound at the listener.
struct Arrival {
    float time = 0.0f;         // s after the flash's first audible arrival
    float level = 0.0f;        // amplitude, normalised per flash
    float duration = 0.0f;     // wave length, s, 0.0015..0.25
    float cutoff = 0.0f;       // air-absorption corner, Hz
    float pan = 0.0f;          // -1..1
    float rise = 0.0f;         // front rise time, s
    float groundDelay = 0.0f;  // extra delay of the ground copy, s, 0..0.05
    float crackScale = 1.0f;   // front-noise scale, 1 low in the channel to 0.5 high
    uint8_t branch = 0;        // on a side branch: return strokes skip it
};

// One strike: its arrivals in time order, its return strokes and its
// near-field blasts. Blasts are kept in time order (bin order among equal
// times) so each stroke's cursor fires them as they fall due.
struct Flash {
    uint8_t active = 0;
    int32_t voice = -1;
    std::vector<Arrival> arrivals;  // kMaxArrivals records after prepare, never resized after
    uint32_t arrivalCount = 0;
    double age = 0.0;               // samples since lit
    double nextDue = 0.0;           // age at which a stroke next has a blast or arrival due
    int32_t strokeCount = 1;
    float strokeStart[kMaxStrokes] = {};  // samples after the flash
    float strokeLevel[kMaxStrokes] = {};
    uint32_t strokeCursor[kMaxStrokes] = {};
    float gain = 0.0f;
    float distanceKm = 0.0f;
    int32_t blastCount = 0;
    float blastTime[kMaxBlasts] = {};
    float blastLevel[kMaxBlasts] = {};
    float blastCutoff[kMaxBlasts] = {};
    float blastRise[kMaxBlasts] = {};
    float blastGroundDelay[kMaxBlasts] = {};
    float blastPan[kMaxBlasts] = {};
    float blastDuration[kMaxBlasts] = {};
    uint8_t blastCursor[kMaxStrokes] = {};
};

// One sounding wave: an arrival's N-wave or a blast's Friedlander wave,
// through three one-pole low-passes.
struct Shock {
    uint8_t active = 0;
    uint8_t blast = 0;
    float blastSlope = 0.0f;
    float blastEnv = 0.0f;
    float blastDecay = 0.0f;
    uint32_t delay = 0;  // samples to wait from the start of the sub-block
    uint32_t pos = 0;
    uint32_t end = 0;
    uint32_t length = 0;
    float invLength = 0.0f;
    float invRise = 0.0f;
    float amp = 0.0f;
    uint32_t crackLen = 0;
    float crackAmp = 0.0f;
    uint32_t crackHold = 0;
    uint32_t crackLeft = 0;
    float crackValue = 0.0f;
    uint32_t crackNoise = 1;  // the record's own front-noise stream, never 0
    float coef[3] = {};
    float state[3] = {};
    float gainL = 0.0f, gainR = 0.0f;
};

// The stereo-linked output compressor with a soft knee and make-up gain.
struct Compressor {
    float sampleRate = 48000.0f;
    float amount = 0.0f;
    uint8_t bypass = 1;
    float thresholdDb = 0.0f;
    float ratio = 1.0f;
    float kneeDb = 6.0f;
    float makeupDb = 0.0f;
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
    float envelope = 0.0f;
    // Below this envelope the gain change is 0 whatever the rounding of the
    // level in dB (a margin of about 0.01 dB under the knee), so the gain is
    // quietGain, the make-up alone, worked out as the loud path does.
    float quietEnvelope = 0.0f;
    float quietGain = 1.0f;

    // Threshold, ratio, make-up and bypass from a compress amount (below 0
    // bypassed, above 1 as 1); the follower coefficients from times in s.
    void configure(float compress, float attackSeconds, float releaseSeconds);
    // Gain change in dB (0 or less) for a level in dB.
    float gainChangeDb(float levelDb) const;
};

class ThunderEngine {
public:
    struct Vec3 {
        float x = 0.0f, y = 0.0f, z = 0.0f;
    };

    ThunderEngine();

    // Main thread, engine not processing: sizes every pool and line for the
    // rate, seeds both generators from the clock and leaves the engine reset
    // and silent. Parameters are sent afterwards.
    void prepare(double sampleRate, uint32_t maxFrames);
    // Silent at once: voices, flashes, shocks, the echo line and the room
    // cleared.
    void reset();
    // Between blocks: keeps the record; a new seed reseeds (a fixed one) and
    // draws the echo places again; the filters follow the record.
    void setParams(const EngineParams& record);
    // A new voice (the first free slot, else the quietest, whose flashes
    // end); ignored before prepare.
    void noteOn(int16_t port, int16_t channel, int16_t key, int32_t noteId, double velocity);
    // The held voices that answer (lumbra::noteAnswers) are let go; a
    // one-shot voice plays its strike out, the others enter their release.
    void noteOff(int16_t port, int16_t channel, int16_t key, int32_t noteId);
    // The voices that answer stop at once, with their flashes.
    void choke(int16_t port, int16_t channel, int16_t key, int32_t noteId);
    // Every voice, flash and shock stops at once; the echoes and the room
    // are cleared.
    void allSoundOff();
    // Renders one block, overwriting both buffers: clears them, adds the
    // flashes and shocks into them, then runs the output chain over them in
    // place. Zeros before prepare.
    void process(float* left, float* right, uint32_t frames);

    // True once nothing is active and the output has stayed below 1e-6 for
    // the tail time; always before prepare.
    bool isSilent() const;
    // 0 before prepare.
    double tailSeconds() const;
    uint32_t activeVoiceCount() const;
    uint32_t activeFlashCount() const;
    uint32_t activeShockCount() const;
    // Bit k set while flashes[k] is active.
    uint32_t activeFlashMask() const;

    Flash* allocateFlash();
    Shock* allocateShock();

    // Echoes and output chain (thunder_output.cpp).
    void drawEchoPlaces();
    void updateEchoes();
    void updateFilters();
    void processOutputChain(float* left, float* right, uint32_t frames);

    // Flashes and the channel (thunder_flash.cpp).
    bool lightFlash(Voice& voice, int voiceIndex);
    void growChannel(Flash& flash, float distance, float azimuth, float height, float spread, float tortuosity,
                     float branching, float weight, float crack);
    void addElements(Flash& flash, Vec3 a, Vec3 b, int32_t count, float tortuosity, float levelScale, bool branch,
                     float weight, float shadowAngle, float shadowWidth, float height, float crack);
    void flashEnded(Flash& flash);
    float bloomCoherence(float t) const;
    // Side branches of a channel for a uniform draw u in [0, 1) and a varied
    // branching 0..1: floor(u + 5 branching), 0 below 1, at most 6.
    static int branchCount(float u, float branching);

    // Control loop (thunder_control.cpp): per sample the voices, which
    // light the flashes due, and the flashes, each firing the shocks and
    // blasts that fall due (fireDue); then the rumble over the block.
    void processControl(float* left, float* right, uint32_t n);
    // Inline, defined in thunder_control.cpp (the one unit that calls them).
    inline void fireDue(Flash& flash, uint32_t i, float sr);
    void renderRumble(float* left, float* right, uint32_t n, float rumbleGain);

    // Shocks (thunder_shocks.cpp).
    void spawnShock(const Arrival& arrival, float gain, float crack, uint32_t delay);
    void spawnBlast(const Flash& flash, int k, float gain, uint32_t delay, bool ground);
    // A spawned wave's share of the rumble energy.
    void addShockEnergy(float energy);
    void processShocks(float* left, float* right, uint32_t n);
    void shapeShockBus(float* left, float* right, uint32_t n);

    // --- state (audio thread once prepared) ---
    float sampleRate = 48000.0f;
    float noiseScale = 1.0f;  // lumbra::noiseRateScale(sampleRate)
    EngineParams params;
    std::vector<float> shockBusL, shockBusR;
    float bloomClock = 1e9f, bloomCoef = 0.0f, bloomStateL = 0.0f, bloomStateR = 0.0f;
    // The bloom's coefficient steps every 64 samples of the sample clock, and
    // its clock restarts on the sample of a stroke's first arrival (up to four
    // a sub-block; more fold into the last), so the bus does not depend on
    // where the host's blocks end.
    uint32_t bloomPhase = 0;
    uint32_t bloomResets[4] = {};
    uint32_t bloomResetCount = 0;
    lumbra::Rng rng;       // strike: geometry, elements, storm timing, echo places with seed 0
    lumbra::Rng noiseRng;  // audio rate: rumble and drift
    // Every N-wave draws its front noise from a stream of its own, started
    // from these two: a seeded render then draws the same values however
    // the host splits it into blocks.
    uint32_t crackSeed = 0;
    uint32_t crackSerial = 0;
    int32_t lastSeed = -1;
    Voice voices[kVoiceCount];
    Flash flashes[kFlashCount];
    std::vector<Shock> shocks;
    // Bit i mirrors shocks[i].active, so the renderer and the slot search
    // skip idle records 64 at a time; set at spawn, cleared with the record.
    uint64_t shockBits[kShockCount / 64] = {};
    uint32_t shockCursor = 0;
    // N-wave records render 4 or 8 side by side, or one at a time; the same
    // samples either way. The lanes' front-noise columns hold 8 * the
    // scratch-bus length.
    lumbra::LaneForm laneForm = lumbra::LaneForm::Best;
    std::vector<float> shockNoise;
    uint32_t eventCounter = 0;  // flashes lit; never cleared
    float shockEnergy = 0.0f, shockEnergyDecay = 0.0f, shockHz = 300.0f;
    // The energies spawned in the control loop's first pass, with their
    // samples (kShockCount records after prepare).
    struct EnergyAdd {
        uint32_t sample;
        float energy;
    };
    std::vector<EnergyAdd> energyAdds;
    uint32_t energyAddCount = 0;
    uint32_t controlSample = 0;
    uint8_t collectEnergy = 0;
    float rumbleCutoffHz = 0.0f;
    lumbra::Svf rumbleSvf[2];
    lumbra::OnePole rumbleOnePole[4];  // left 1, left 2, right 1, right 2
    float rumbleWidthCos = 0.0f, rumbleWidthSin = 0.0f;
    float drift = 0.0f, driftCoef = 0.0f, driftNorm = 0.0f;
    uint32_t controlCounter = 0;
    // Echoes.
    std::vector<float> echoLine;  // a ring; every echo delay is within its length
    uint64_t echoWrite = 0;
    uint64_t echoDelay[kMaxEchoes] = {};
    float echoGain[kMaxEchoes] = {};
    float echoLeft[kMaxEchoes] = {}, echoRight[kMaxEchoes] = {};
    lumbra::OnePole echoDamp[kMaxEchoes];
    float echoPlace[kMaxEchoes] = {};
    float echoPan[kMaxEchoes] = {};
    float echoNorm = 0.0f;
    int32_t echoCount = 0;
    // Output chain.
    lumbra::TrackedOutputFilter filter;
    lumbra::OnePole highpass[4];  // left 1, left 2, right 1, right 2
    // With the highpass off, still no DC: the shock fronts are one-signed.
    lumbra::DcBlocker dcBlock;
    uint8_t highpassOff = 1;
    lumbra::Space room;
    Compressor comp;
    int32_t lastKey = 60;
    uint32_t silentSamples = 0;

private:
    void reseedFrom(int32_t seed);
    void configureEnvelope(Voice& v) const;
    void endVoiceFlashes(int voiceIndex);
    bool anythingActive() const;
    void clearShocks();
    void renderShock(Shock& s, float* left, float* right, uint32_t n);
    void chainRun(float* left, float* right, uint32_t frames);
};

}  // namespace pealtumble
