// Small stereo room: early reflections, two allpass diffusers per side and an
// eight-line feedback delay network whose decay follows a Sabine-style
// estimate from the room size and the absorption of its surfaces.
//
// The owner (an engine) holds the room by value:
//   room.lowCutHz = 40.0f;            // before the set-up
//   room.prepare(sampleRate);         // main thread: sizes buffers, clears, update()
//   room.size = ...; room.update();   // after every control change
//   room.tick(inL, inR, wetL, wetR);  // once per sample, audio thread
//   room.process(inL, inR, wetL, wetR, n);  // or n samples at once
//   room.mixInto(left, right, n, wet, dry);  // or blended into the dry pair
//   room.clear();                     // on reset
// Only prepare() allocates (the rings, and the scratch record the runs of
// process() and mixInto() work in). update(), tick(), process(), mixInto()
// and clear() never allocate, lock or make system calls. tick() and
// process() give the wet signal only; mixInto() blends it into the dry pair.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/dsp/dsp.h"

namespace lumbra {

class Space {
public:
    // Delay line: a zero-filled buffer of any length with a write index.
    // Reading at delay d (1 .. length) reads the sample written d ticks ago
    // (read before this tick's write); a ring holds exactly what its longest
    // delay needs, so the delays are kept within it where they are set.
    struct Ring {
        std::vector<float> buffer;
        uint64_t size = 0;  // entries, as buffer.size()
        uint64_t writeIndex = 0;

        // Sizes the ring to max(minLength, 16) entries, zero-filled, write
        // index 0. Allocates.
        void allocate(uint64_t minLength);
        void clear();
        uint64_t length() const { return size; }
        // The position d entries before pos, and k entries after it
        // (pos < length, d and k at most length).
        uint64_t before(uint64_t pos, uint64_t d) const { return pos >= d ? pos - d : pos + size - d; }
        uint64_t after(uint64_t pos, uint64_t k) const { return pos + k >= size ? pos + k - size : pos + k; }
        float read(uint64_t delay) const { return buffer[before(writeIndex, delay)]; }
        void write(float v) {
            buffer[writeIndex] = v;
            writeIndex = after(writeIndex, 1);
        }
    };

    // Allpass diffuser on its own ring.
    struct Allpass {
        Ring ring;
        uint64_t delay = 1;
        float coef = 0.0f;

        float process(float x) {
            const float w = ring.read(delay);
            const float v = x + coef * w;
            ring.write(v);
            return w - coef * v;
        }
    };

    static constexpr int kLines = 8;
    static constexpr int kTaps = 8;
    static constexpr float kLineRatio[kLines] = {0.557f, 0.669f, 0.793f, 0.904f,
                                                 1.041f, 1.184f, 1.335f, 1.517f};
    static constexpr float kModRateHz[kLines] = {0.113f, 0.0f, 0.171f, 0.0f,
                                                 0.083f, 0.0f, 0.233f, 0.0f};
    // The longest run of samples process() computes stage by stage.
    static constexpr uint32_t kRun = 256;
    // What the largest room (size 1, 90 m) reaches, in seconds; prepare()
    // sizes the rings to it. The longest line is 90 * 0.6 / 343 * 1.517 =
    // 0.2388 s and line i reaches kLineRatio[i] / 1.517 of it (update()
    // holds every line to lineReach(i), so a size above 1 reaches no
    // further); the latest early tap is 0.72 * 1.031 * 90 / 343 = 0.1948 s
    // and each diffuser its delay stretched by kLongestStretch.
    static constexpr float kLongestLine = 0.24f;
    static constexpr float kLongestTap = 0.195f;
    // The diffusers' delays in ms, L1, L2, R1, R2, before update() stretches
    // them by 0.06 * length + 0.5, at most kLongestStretch.
    static constexpr float kDiffuserMs[4] = {6.47f, 5.31f, 9.91f, 8.73f};
    static constexpr float kLongestStretch = 2.5f;
    static constexpr float lineReach(int i) { return kLongestLine * kLineRatio[i] / kLineRatio[kLines - 1]; }

    // What a run's stages hand on to each other (framework/engine/space_run.h):
    // rows of one value per sample of the run, or columns of one line per
    // sample. Its contents mean nothing between runs; it lives with the
    // room, sized by prepare(), so that a run neither allocates nor puts
    // tens of kilobytes on the audio thread's stack.
    struct RunScratch {
        alignas(32) float tapSpare[kTaps][kRun];  // tap rows that cross the early ring's end
        alignas(32) float sumL[kRun];             // the tap sums
        alignas(32) float sumR[kRun];
        alignas(32) float directL[kRun];  // pre-delay rows that cross the early ring's end
        alignas(32) float directR[kRun];
        alignas(32) float y[kLines][kRun];  // line outputs not read in place
        alignas(32) int32_t whole[kRun][4];  // a group of modulated lines: whole delays per sample
        alignas(32) float frac[kRun][4];     // and their fractions
        alignas(32) float fracRow[4][kRun];  // the fractions turned into rows
        alignas(32) uint32_t cut[4][kRun];   // where each line's whole delay changes
        alignas(32) float filtered[kRun][kLines];  // the loop filters' outputs, a column per sample
        alignas(32) float toneLR[kRun][2];  // the early tone, left and right side by side
        alignas(32) float toneOutL[kRun];
        alignas(32) float toneOutR[kRun];
        alignas(32) float feedA[kRun];  // the diffused feeds, left (even lines) and right
        alignas(32) float feedB[kRun];
        alignas(32) float feedRow[kLines][kRun];  // the feedback rows of a run that crosses the rings' end
    };

    // Fields, in order.
    float lowCutHz = 0.0f;  // low cut inside the loop; set by the owner before prepare()
    Ring lines[kLines];     // FDN delay lines
    Ring earlyL, earlyR;    // input lines of the early reflections
    Allpass diffuseL2, diffuseR2, diffuseL1, diffuseR1;  // signal order L1, L2 and R1, R2
    OnePole crossover[kLines];  // 600 Hz band split per line
    OnePole damp[kLines];       // damping low-pass per line
    OnePole earlyToneL, earlyToneR;
    OnePole lowCut[kLines];     // low cut per line (input minus this low-pass)
    float lineDelay[kLines] = {};  // base delay per line, samples
    float gainLow[kLines] = {};
    float gainHigh[kLines] = {};
    float modDepth[kLines] = {};  // samples
    float modInc[kLines] = {};    // cycles per sample
    float modPhase[kLines] = {};  // 0..1
    uint64_t tapL[kTaps] = {};
    uint64_t tapR[kTaps] = {};
    float gainTapL[kTaps] = {};
    float gainTapR[kTaps] = {};
    uint64_t preDelay = 0;
    float sampleRate = 0.0f;
    float size = 0.0f;      // 0..1
    float damping = 0.0f;   // 0..1 (0 bright stone, 1 soft absorbent)
    float early = 1.0f;     // 0..1 early-reflection level
    float rt60 = 0.0f;      // computed decay time, seconds
    float roomLength = 0.0f;  // computed room dimension, metres
    // One record once prepared (a vector, so that the room stays copyable).
    std::vector<RunScratch> scratch;
    // Nothing has run through the rings since they were zero-filled (by
    // prepare or clear): clear() leaves them as they are. tick() and the runs
    // reset it.
    bool rested = false;

    // Set-up for a sample rate with the current lowCutHz: sizes and zero-fills
    // every ring, sets the fixed coefficients, clears all state and runs
    // update(). The only call that allocates; main thread, engine inactive.
    void prepare(float sampleRate);
    // Same with the low cut given here.
    void prepare(float sampleRate, float lowCutHz);

    // Recomputes every derived value from size, damping and early.
    void update();

    // Zeroes every ring and filter state, restarts the write positions at 0
    // and the modulation phase of line i at i/8; controls and derived values
    // stay. Rings nothing has run through since they were zeroed are left.
    void clear();

    // One stereo sample in, the wet pair out. Not before prepare().
    void tick(float inL, float inR, float& outL, float& outR);

    // The same as `frames` calls of tick() in a row, computed in short runs
    // (much cheaper per sample). The outputs may be the input buffers.
    void process(const float* inL, const float* inR, float* outL, float* outR, uint32_t frames);

    // The same as process() from left and right into a wet pair (wetL,
    // wetR) followed by left[j] = wetL[j] * wet + left[j] * dry and right
    // likewise, in place and with no wet buffer between.
    void mixInto(float* left, float* right, uint32_t frames, float wet, float dry);

    // The gains of mixInto(), handed to the runs.
    struct Blend {
        float wet;
        float dry;
    };

private:
    bool runFits(uint32_t n) const;
    // blend: nullptr gives the wet pair, else it blended into the input.
    void render(const float* inL, const float* inR, float* outL, float* outR, uint32_t frames, const Blend* blend);
    void processRun(const float* inL, const float* inR, float* outL, float* outR, uint32_t n, const Blend* blend);
};

}  // namespace lumbra
