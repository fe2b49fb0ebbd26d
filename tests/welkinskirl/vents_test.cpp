// The vent clips: the synthesized recording, its decoding and check, and the
// players. Links the recording (welkinskirl_vents).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/alloc_counter.h"
#include "support/engine_test_support.h"
#include "welkinskirl/engine_params.h"
#include "welkinskirl/vents.h"
#include "welkinskirl/wind_engine.h"

namespace wk = welkinskirl;

namespace {

// A quiet engine (no note held) at a sample rate; vents only.
struct Rig : lumbra::test::EngineRig<wk::WindEngine, wk::EngineParams, wk::kParamCount> {
    explicit Rig(double sr = 48000.0) : EngineRig(wk::kParams, wk::engineParams, sr) {}
};

// The samples of one clip as the engine's players read them.
float clipSample(uint32_t clip, uint32_t j) {
    return wk::ventSamples()[wk::kVentSpans[clip].start + j] / 32768.0f;
}

}  // namespace

TEST(VentRecording, NumbersAndSpans) {
    EXPECT_EQ(std::strlen(wk::kVentSampleBase64), 3314072u);
    const wk::VentClips& clips = wk::ventClips();
    ASSERT_TRUE(clips.usable);
    EXPECT_EQ(clips.samples.size(), 1242777u);
    EXPECT_EQ(wk::ventSamples().data(), clips.samples.data());
    const wk::VentSpan first[3] = {{0, 20145}, {20145, 29698}, {49843, 11581}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(wk::kVentSpans[i].start, first[i].start) << i;
        EXPECT_EQ(wk::kVentSpans[i].length, first[i].length) << i;
    }
    uint32_t start = 0, shortest = ~0u, longest = 0;
    for (uint32_t i = 0; i < wk::kVentClipCount; ++i) {
        const wk::VentSpan s = wk::kVentSpans[i];
        EXPECT_EQ(s.start, start) << i;
        start += s.length;
        shortest = std::min(shortest, s.length);
        longest = std::max(longest, s.length);
        // Every clip is a sound of its own: not silent, below full scale.
        double sum = 0.0;
        int peak = 0;
        for (uint32_t j = 0; j < s.length; ++j) {
            const int v = clips.samples[s.start + j];
            sum += double(v) * v;
            peak = std::max(peak, std::abs(v));
        }
        EXPECT_GT(std::sqrt(sum / s.length), 500.0) << i;
        EXPECT_LT(peak, 32767) << i;
    }
    EXPECT_EQ(start, clips.samples.size());
    EXPECT_EQ(shortest, 6195u);
    EXPECT_EQ(longest, 85143u);
}

TEST(VentRecording, DecoderSkipsStrangersAndDropsAnOddByte) {
    struct Case {
        const char* text;
        std::vector<int16_t> samples;
    } cases[] = {
        {"", {}},
        {"AQ", {}},                      // one byte
        {"AQI", {0x0201}},               // two bytes, low first
        {"A\nQ=I*", {0x0201}},           // line break, '=' and '*' skipped
        {"//8A", {-1}},                  // 0xFF 0xFF
        {"AIA{~A}", {-32768}},           // outside '+'..'z' skipped
    };
    for (const Case& c : cases) EXPECT_EQ(wk::decodeVentText(c.text), c.samples) << c.text;
}

TEST(VentRecording, ADamagedTextDisablesTheVents) {
    // Cut or padded texts: the last span no longer ends at the decoded size.
    std::string cut(wk::kVentSampleBase64, 3314072 - 8);
    std::string longer = std::string(wk::kVentSampleBase64) + "AAAA";
    std::string spaced = std::string(wk::kVentSampleBase64) + "\n \n";
    for (const std::string* text : {&cut, &longer}) {
        wk::VentClips clips = wk::makeVentClips(text->c_str(), wk::kVentSpans, wk::kVentClipCount);
        EXPECT_FALSE(clips.usable);
        Rig rig;
        rig.start();
        rig.engine->setVentClips(&clips);
        EXPECT_FALSE(rig.engine->ventsEnabled());
        rig.engine->triggerVent();
        EXPECT_EQ(rig.engine->activeVentCount(), 0u);
    }
    EXPECT_TRUE(wk::makeVentClips(spaced.c_str(), wk::kVentSpans, wk::kVentClipCount).usable);
    EXPECT_FALSE(wk::makeVentClips(wk::kVentSampleBase64, wk::kVentSpans, 53).usable);
}

TEST(VentPlayers, NeverTheSameClipTwiceAndTheNinthRestartsTheFurthest) {
    Rig rig;
    rig.start();
    ASSERT_TRUE(rig.engine->ventsEnabled());
    int32_t previous = rig.engine->lastVentClip;
    std::vector<float> l(100), r(100);
    for (int i = 0; i < 8; ++i) {
        rig.engine->triggerVent();
        EXPECT_NE(rig.engine->lastVentClip, previous);
        previous = rig.engine->lastVentClip;
        EXPECT_EQ(rig.engine->ventAt(i).clip, static_cast<uint32_t>(previous));
        rig.engine->process(l.data(), r.data(), 100);  // earlier players further through
    }
    ASSERT_EQ(rig.engine->activeVentCount(), 8u);
    int furthest = 0;
    double best = -1;
    for (int i = 0; i < 8; ++i) {
        const wk::VentPlayer& p = rig.engine->ventAt(i);
        const double through = p.position / wk::kVentSpans[p.clip].length;
        if (through > best) best = through, furthest = i;
    }
    rig.engine->triggerVent();
    EXPECT_EQ(rig.engine->ventAt(furthest).position, 0.0);
    EXPECT_EQ(rig.engine->ventAt(furthest).clip, static_cast<uint32_t>(rig.engine->lastVentClip));
    previous = rig.engine->lastVentClip;
    for (int i = 0; i < 200; ++i) {
        rig.engine->triggerVent();
        EXPECT_NE(rig.engine->lastVentClip, previous);
        previous = rig.engine->lastVentClip;
    }
}

TEST(VentPlayers, ClipLengthAndEndAtBothRates) {
    // At 96 kHz a clip plays at half steps: 2 * length - 1 samples; at 48 kHz
    // length samples. The last one is the clip's last sample, not a blend
    // with whatever follows it in the recording.
    for (double sr : {48000.0, 96000.0}) {
        Rig rig(sr);
        rig.set(wk::kParamGain, 0.5).start();
        const float g = rig.record().gain;
        rig.engine->triggerVent();
        const wk::VentPlayer p = rig.engine->ventAt(0);
        const uint32_t length = wk::kVentSpans[p.clip].length;
        EXPECT_EQ(p.step, 48000.0 / sr);
        uint32_t played = 0;
        float l = 0, r = 0, lastLeft = 0;
        for (;;) {
            rig.engine->process(&l, &r, 1);
            if (!rig.engine->ventAt(0).active) break;
            lastLeft = l;
            ++played;
        }
        EXPECT_EQ(played, sr > 50000 ? 2 * length - 1 : length) << sr;
        EXPECT_FLOAT_EQ(lastLeft, lumbra::softClip(p.gainLeft * clipSample(p.clip, length - 1) * g)) << sr;
    }
}

TEST(VentPlayers, FollowGainAndClipper) {
    // Alone (no note), a vent is the clip times the pan gain and the output
    // gain, through the soft clip, so it never passes full scale.
    for (double gain : {0.25, 1.0, 4.0}) {
        Rig rig;
        rig.set(wk::kParamGain, gain).start();
        rig.engine->triggerVent();
        const wk::VentPlayer p = rig.engine->ventAt(0);
        const float g = rig.record().gain;
        std::vector<float> l(256), r(256);
        rig.engine->process(l.data(), r.data(), 256);
        for (uint32_t i = 0; i < 256; ++i) {
            const float x = clipSample(p.clip, i);
            EXPECT_FLOAT_EQ(l[i], lumbra::softClip(p.gainLeft * x * g)) << gain << " " << i;
            EXPECT_FLOAT_EQ(r[i], lumbra::softClip(p.gainRight * x * g)) << gain << " " << i;
            EXPECT_LE(std::fabs(l[i]), 1.0f);
        }
        EXPECT_FALSE(rig.engine->isSilent());
        rig.engine->reset();
        EXPECT_EQ(rig.engine->activeVentCount(), 0u);
    }
}

TEST(VentPlayers, PlayWithoutAllocating) {
    Rig rig;
    rig.start();
    rig.engine->noteOn(0, 0, 60, -1, 1.0);
    std::vector<float> l(512), r(512);
    lumbra::test::AllocCounter::begin();
    for (int block = 0; block < 200; ++block) {
        if (block % 3 == 0) rig.engine->triggerVent();
        rig.engine->process(l.data(), r.data(), 512);
    }
    const size_t allocations = lumbra::test::AllocCounter::count();
    const size_t locks = lumbra::test::AllocCounter::locks();
    lumbra::test::AllocCounter::end();
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(locks, 0u);
}
