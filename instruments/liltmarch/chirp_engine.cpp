// The bird engine's frame: set-up, notes, the one-shot phrase, the block
// loop with its control clock, silence and the tail. Birds, phrases and the
// scheduler are in chirp_phrases.cpp, the syllable voice in chirp_voice.cpp,
// strikes, the filter update and the output chain in chirp_output.cpp.
#include "liltmarch/chirp_engine.h"

#include <algorithm>
#include <cmath>

#include "framework/dsp/noise.h"
#include "framework/engine/block_parts.h"

namespace liltmarch {

std::atomic<uint32_t> gInstanceCounter{0};

ChirpEngine::ChirpEngine() {
    rng.reseed(0);
}

// A fixed seed gives the same birds on every run.
void ChirpEngine::reseedFrom(int32_t seed) {
    rng.reseed(static_cast<uint32_t>(seed) * kSeedMultiplier + kSeedOffset);
}

void ChirpEngine::prepare(double rate, uint32_t /*maxFrames*/) {
    sampleRate = rate;
    stepSamples = lumbra::stepSamplesAt(kControlPeriod, rate);
    noiseScale = lumbra::noiseRateScale(sampleRate);
    rng.reseed(lumbra::prepareSeed(gInstanceCounter));
    lastSeed = 0;
    room.prepare(static_cast<float>(rate), 90.0f);
    sine = lumbra::sinTable();
    // Expanding the contours takes millions of cosines; done here, the first
    // render of the module never waits for it.
    contourTables();
    prepared = true;
    reset();
    updateFilters();
}

void ChirpEngine::reset() {
    for (Voice& v : voices) {
        v.active = 0;
        lumbra::stopEnvelope(v.env);
        v.flockCountdown = v.drumCountdown = 0.0;
        v.restlessWalk = 0.0f;
        v.configured = v.fresh = 0;
    }
    for (Chirp& c : chirps) c.active = 0;
    for (Strike& s : strikes) s.active = 0;
    chirpsOn = strikesOn = 0;
    for (Phrase& p : phrases) p.active = 0;
    if (params.seed != 0) reseedFrom(params.seed);
    eventCounter = 0;
    controlSteps = 0;
    controlCountdown = 0;
    if (prepared) room.clear();
    output.clear();
    silence.clear();
}

void ChirpEngine::setParams(const EngineParams& record) {
    lumbra::takeRecord(record, params, rng, lastSeed, prepared, [this] { updateFilters(); }, kSeedMultiplier, kSeedOffset);
}

// The first free voice; with all busy the quietest, sparing voices whose shot
// phrase still runs unless every voice has one.
int ChirpEngine::chooseVoice() const {
    for (int i = 0; i < kVoices; ++i)
        if (!voices[i].active) return i;
    int best = -1;
    for (int i = 0; i < kVoices; ++i) {
        if (hasRunningShot(i)) continue;
        if (best < 0 || voices[i].env.level < voices[best].env.level) best = i;
    }
    if (best >= 0) return best;
    best = 0;
    for (int i = 1; i < kVoices; ++i)
        if (voices[i].env.level < voices[best].env.level) best = i;
    return best;
}

void ChirpEngine::startEnvelope(Voice& v, const lumbra::EnvelopeFields& e) {
    v.env.configure(e, static_cast<float>(sampleRate));
}

void ChirpEngine::noteOn(int16_t port, int16_t channel, int16_t key, int32_t noteId, double velocity) {
    if (!prepared) return;
    const int slot = chooseVoice();
    freezeRise(slot);
    Voice& v = voices[slot];
    lumbra::takeNote(v, port, channel, key, noteId, velocity);
    lastKey = key;
    v.keyRatio = std::exp2(static_cast<float>(key - 60) / 12.0f);
    // The level stays where it was, so a taken-over voice rises from there.
    startEnvelope(v, params.envelope);
    v.env.gateOn();
    // Birds are drawn, and the note's own phrase and roll fired, at the
    // voice's next control step; phrases it already runs keep running.
    v.flockCountdown = v.drumCountdown = 0.0;
    v.restlessWalk = 0.0f;
    v.configured = 0;
    v.fresh = 1;
}

void ChirpEngine::noteOff(int16_t port, int16_t channel, int16_t key, int32_t noteId) {
    lumbra::releaseMatching(voices, port, channel, key, noteId);
}

void ChirpEngine::choke(int16_t port, int16_t channel, int16_t key, int32_t noteId) {
    lumbra::chokeWithPhrases(voices, phrases, port, channel, key, noteId);
}

void ChirpEngine::allSoundOff() {
    lumbra::stopVoices(voices);
    for (Phrase& p : phrases) p.active = 0;
    for (Chirp& c : chirps) c.active = 0;
    for (Strike& s : strikes) s.active = 0;
    chirpsOn = strikesOn = 0;
}

void ChirpEngine::triggerShot() {
    if (!prepared) return;
    int slot = -1;
    for (int i = 0; i < kVoices; ++i)
        if (voices[i].active) {
            slot = i;
            break;
        }
    if (slot < 0) {
        // A voice of its own that is already releasing and never flocks: the
        // shot phrase alone keeps it alive.
        slot = 0;
        Voice& v = voices[0];
        v.active = 1;
        v.key = 60;
        v.noteId = -1;
        v.velocity = 0.85f;
        v.keyRatio = 1.0f;
        // Time constants 0.4 ms, 17.5 ms and 70 ms.
        startEnvelope(v, {.attack = 0.001f, .decay = 0.05f, .sustain = 0.0f, .release = 0.2f});
        v.env.stage = lumbra::Adsr::Release;
        v.env.bendActive = 0;
        v.flockCountdown = v.drumCountdown = 1e9;
        v.fresh = 0;
        configureBirds(0);
    } else if (!voices[slot].configured) {
        configureBirds(slot);
    }
    startPhrase(slot, 0, std::max(0.35f, params.shot_level), false, true);
}

// Stages of a control step:
//   1. every active voice advances its envelope to the next step and
//      schedules;
//      a voice whose envelope went idle drops its flock phrases and ends
//      unless a shot phrase of it still runs;
//   2. every active phrase advances its clock and starts what falls due.
// The steps are 32 samples apart at 48 kHz and as far apart in seconds at
// every rate (lumbra::stepLength), each advancing the clocks by 32/48000 s,
// so a seed draws the same phrases at the same times whatever the rate.
// Returns the samples to the next step.
uint32_t ChirpEngine::controlStep() {
    const double dt = static_cast<double>(kControlPeriod) / 48000.0;
    const uint32_t period = lumbra::stepLength(stepSamples, controlSteps);
    ++controlSteps;
    for (int i = 0; i < kVoices; ++i) {
        Voice& v = voices[i];
        if (!v.active) continue;
        float e = 0.0f;
        if (v.env.stage == lumbra::Adsr::Sustain) {
            // What the period's steps come to: held at the sustain, or idle
            // (and 0) after the first step when the sustain is 0.
            e = v.env.step();
            if (v.env.stage == lumbra::Adsr::Idle) e = 0.0f;
        } else {
            for (uint32_t s = 0; s < period; ++s) e = v.env.step();
        }
        v.envelopePeak = std::max(v.envelopePeak, e);
        schedule(i, e, dt);
        if (v.env.stage == lumbra::Adsr::Idle) {
            for (Phrase& p : phrases)
                if (p.active && p.voice == i && !p.shot) p.active = 0;
            if (!hasRunningShot(i)) v.active = 0;
        }
    }
    riseWithEnvelope();
    for (Phrase& p : phrases)
        if (p.active) advancePhrase(p, dt);
    return period;
}

// Stages of a block:
//   1. zero both buffers;
//   2. run the control steps that fall in this block (one per 32 samples at
//      48 kHz, as long in seconds at every rate, the count carried across
//      blocks, none for an empty block), and
//   3. before each and after the last, add every sounding chirp, then every
//      strike, up to it: what a step starts sounds from the step's sample,
//      wherever the host's blocks begin;
//   4. the output chain runs in place;
//   5. the silence timer looks at the result.
void ChirpEngine::process(float* left, float* right, uint32_t frames) {
    lumbra::clearInParts(left, frames);
    lumbra::clearInParts(right, frames);
    if (!prepared) return;
    uint64_t at = controlCountdown;
    uint32_t from = 0;
    while (at < frames) {
        const auto to = static_cast<uint32_t>(at);
        processChirps(left + from, right + from, to - from);
        processStrikes(left + from, right + from, to - from);
        from = to;
        at += controlStep();
    }
    controlCountdown = static_cast<uint32_t>(at - frames);
    processChirps(left + from, right + from, frames - from);
    processStrikes(left + from, right + from, frames - from);
    processOutputChain(left, right, frames);
    silence.update(left, right, frames, sampleRate);
}

bool ChirpEngine::isSilent() const {
    if (!prepared) return true;
    return silence.quiet() && activeVoiceCount() == 0 && activePhraseCount() == 0 && activeChirpCount() == 0;
}

namespace {

// The longest span from a phrase's start to the start of its last event, and
// that event's longest spacing, for a phrase whose every event is spaced by
// max(`longest`, the drifting interval): the phrase clock's arithmetic with
// the worst case of every drawn value.
void phraseSpan(int count, int repeats, float interval, float factor, float gap, float longest, double& span,
                double& lastStep) {
    span = 0.0;
    lastStep = std::max(longest, interval);
    for (int r = 0; r < repeats; ++r) {
        for (int i = 0; i < count; ++i) {
            lastStep = std::clamp(std::max(longest, interval), 0.002f, 30.0f);
            interval *= factor;
            if (i + 1 < count) span += lastStep;
        }
        if (r + 1 < repeats) span += gap;
    }
}

}  // namespace

double ChirpEngine::tailSeconds() const {
    if (!prepared) return 0.0f;
    const EngineParams& p = params;
    const float variation = std::clamp(p.variation, 0.0f, 1.0f);
    const float spread = std::max(p.voice_spread, 0.0f);

    // The envelope reaches idle about 3.93 time constants (0.35 release each)
    // after the release starts; one control step more finds it.
    const float release = 1.4f * std::max(p.envelope.release, 0.0f) + static_cast<float>(kControlPeriod / 48000.0);

    // A note's own phrase: the longest record at the longest bird length and
    // variation, spaced by the slowest bird's drifting interval.
    float longestRecord = 0.0f;
    const ContourRange& range = kContourRange[std::clamp(p.species, 0, 9)];
    for (int r = range.first; r < range.first + range.count; ++r)
        longestRecord = std::max(longestRecord, kContours[r].v[0]);
    const float syllable = std::clamp(longestRecord / 0.096f * std::max(p.length, 0.0f) *
                                          std::exp2(0.6f * spread) * std::exp2(0.7f * variation),
                                      0.004f, 8.0f);
    const int count = std::clamp(p.syllables, 1, 64);
    const float rate = p.syllable_rate * std::exp2(-0.7f * spread);
    const float interval = rate < 0.2f ? 5.0f : rate > 60.0f ? 1.0f / 60.0f : 1.0f / rate;
    double sungSpan = 0.0, sungLast = 0.0;
    phraseSpan(count, std::clamp(p.repeats, 1, 16), interval, driftFactor(p.rate_drift, count),
               std::clamp(p.phrase_gap, 0.005f, 60.0f), syllable, sungSpan, sungLast);
    const double sung = sungSpan + std::min(8.0, std::max(static_cast<double>(syllable), sungLast));

    // A note's own roll: 20 ms late, then its strikes; each strike's contact
    // is under 1e-5 after five ring times, and the modes ring out soon after.
    double roll = 0.0;
    if (p.drum_level > 0.0001f) {
        const int strikes = std::clamp(p.strikes, 2, 64);
        const float strikeInterval =
            p.strike_rate < 0.5f ? 2.0f : p.strike_rate > 60.0f ? 1.0f / 60.0f : 1.0f / p.strike_rate;
        double span = 0.0, last = 0.0;
        // A roll's first spacing already uses the shortened interval: start
        // one factor in.
        const float factor = driftFactor(p.drum_accel, strikes);
        phraseSpan(strikes, 1, strikeInterval * factor, factor, 0.0f, 0.0f, span, last);
        roll = 0.02 + span + 5.0 * std::clamp(p.ring, 0.0002f, 1.0f) + 0.05;
    }

    const float roomPart = p.roomFilter.space_amount > 0.001f ? 0.3f + room.rt60 : 0.05f;
    return release + static_cast<float>(std::max(sung, roll)) + roomPart;
}

uint32_t ChirpEngine::activeVoiceCount() const { return lumbra::countActive(voices); }

uint32_t ChirpEngine::activeChirpCount() const {
    return static_cast<uint32_t>(std::popcount(chirpsOn) + std::popcount(strikesOn));
}

uint32_t ChirpEngine::activePhraseCount() const { return lumbra::countActive(phrases); }

float ChirpEngine::noteKeyTrack() const {
    if (!(params.roomFilter.filter_keytrack > 0.0f)) return 1.0f;
    return std::exp2(static_cast<float>(lastKey - 60) * params.roomFilter.filter_keytrack / 12.0f);
}

}  // namespace liltmarch
