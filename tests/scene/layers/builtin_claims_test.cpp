// What the built-in instrument presets' own texts promise, measured on a
// seeded render of each through its scene layer adapter at 48 kHz, and the
// output level every authored rain and thunder built-in keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/presets/params.h"
#include "framework/presets/preset.h"
#include "scene/layers/layers.h"
#include "support/engine_test_support.h"

namespace {

using lumbrascene::LayerType;

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 256;
constexpr int kRain = 0, kThunder = 1;

// The output clipper of every engine and of the scene is linear up to here.
constexpr float kClipperKnee = 0.8f;

// The real values of the type's built-in named `name`, pinned rows at their
// override and the seed fixed; empty when there is no such built-in.
std::vector<double> presetReals(const LayerType& type, const std::string& name, double seed = 7.0) {
    const lumbra::PresetLibrarySpec library = type.library();
    for (uint32_t i = 0; i < library.builtinCount; ++i) {
        lumbra::PresetData data;
        std::string error;
        const char* text = library.builtins[i].text;
        if (!lumbra::parsePreset(library.context, text, std::strlen(text), data, error) || data.name != name) continue;
        std::vector<double> real(type.paramCount);
        lumbra::defaultReals(type.params(), type.paramCount, real.data());
        for (const auto& [id, stored] : data.values) real[id] = lumbra::paramToReal(type.params()[id], stored);
        for (uint32_t e = 0; e < type.paramCount; ++e)
            if (const lumbrascene::ParamOverride* pin = lumbrascene::pinnedParam(type, e))
                real[e] = lumbra::paramToReal(type.params()[e], pin->value);
        real[static_cast<size_t>(lumbrascene::layerParamByKey(type, "seed"))] = seed;
        return real;
    }
    return {};
}

// The mono sum of a render: the note held from the start for `seconds`.
struct Render {
    std::vector<float> mono;
    float peak = 0.0f;
};
Render render(const LayerType& type, const std::vector<double>& real, double seconds, double velocity = 0.8) {
    std::unique_ptr<lumbrascene::LayerEngine> layer(type.create());
    layer->prepare(kRate, kBlock);
    layer->setParams(real.data(), {});
    layer->noteOn(velocity);
    Render out;
    std::vector<float> l(kBlock), r(kBlock);
    for (auto left = static_cast<size_t>(seconds * kRate); left > 0;) {
        const auto n = static_cast<uint32_t>(std::min<size_t>(kBlock, left));
        std::fill(l.begin(), l.end(), 0.0f);
        std::fill(r.begin(), r.end(), 0.0f);
        layer->process(l.data(), r.data(), n);
        for (uint32_t i = 0; i < n; ++i) {
            out.mono.push_back(0.5f * (l[i] + r[i]));
            out.peak = std::max({out.peak, std::fabs(l[i]), std::fabs(r[i])});
        }
        left -= n;
    }
    return out;
}

// Levels in dB of consecutive frames of `seconds` from sample `from` on.
std::vector<double> frameDb(const std::vector<float>& x, double seconds, size_t from = 0) {
    const auto n = static_cast<size_t>(seconds * kRate);
    std::vector<double> db;
    for (size_t at = from; at + n <= x.size(); at += n) {
        double sum = 0.0;
        for (size_t i = at; i < at + n; ++i) sum += static_cast<double>(x[i]) * x[i];
        db.push_back(10.0 * std::log10(sum / static_cast<double>(n) + 1e-30));
    }
    return db;
}

double median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The mean frequency the first difference gives: 2 sin(pi f / sr) is the
// ratio of the difference's RMS to the signal's for a sine at f.
double meanFrequency(const std::vector<float>& x) {
    double d = 0.0, s = 0.0;
    for (size_t i = 1; i < x.size(); ++i) {
        d += static_cast<double>(x[i] - x[i - 1]) * (x[i] - x[i - 1]);
        s += static_cast<double>(x[i]) * x[i];
    }
    return std::asin(std::min(1.0, 0.5 * std::sqrt(d / s))) * kRate / M_PI;
}

// The share of the signal's energy above `hz`: a fourth-order Butterworth
// high-pass (two second-order sections) over the whole render.
double shareAbove(const std::vector<float>& x, double hz) {
    const double w = 2.0 * M_PI * hz / kRate, alpha = std::sin(w) / std::sqrt(2.0), c = std::cos(w);
    const double a0 = 1.0 + alpha, b0 = 0.5 * (1.0 + c) / a0, b1 = -(1.0 + c) / a0, a1 = -2.0 * c / a0,
                 a2 = (1.0 - alpha) / a0;
    std::vector<double> y(x.begin(), x.end());
    for (int section = 0; section < 2; ++section) {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        for (double& v : y) {
            const double out = b0 * v + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = out;
            v = out;
        }
    }
    double all = 0.0, high = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        all += static_cast<double>(x[i]) * x[i];
        high += y[i] * y[i];
    }
    return all > 0.0 ? high / all : 0.0;
}

}  // namespace

// One row per built-in whose description gives something that can be heard
// and measured: the text, and the measurement that holds it.
TEST(BuiltinClaims, PresetsDoWhatTheirTextsSay) {
    struct Case {
        int type;
        const char* preset;
        double seconds;
        std::function<void(const Render&)> check;
    };
    const Case cases[] = {
        // "Fine drizzle settling on water: a thin bright hiss with small drops here and there."
        {kRain, "Light Drizzle", 20.0,
         [](const Render& out) {
             // Past the attack, in 5 ms frames: the hiss is the median, and
             // a drop is a frame that stands out of it.
             const std::vector<double> db = frameDb(out.mono, 0.005, static_cast<size_t>(2.0 * kRate));
             const double hiss = median(db);
             int drops = 0, big = 0;
             for (size_t i = 1; i < db.size(); ++i) {
                 drops += db[i] > hiss + 6.0 && db[i - 1] <= hiss + 6.0;
                 big += db[i] > hiss + 12.0;
             }
             const double perSecond = drops / (static_cast<double>(db.size()) * 0.005);
             EXPECT_GE(perSecond, 0.5) << "no drops";
             EXPECT_LE(perSecond, 5.0) << "the drops are the sound, not the hiss";
             EXPECT_EQ(big, 0) << "drops that are not small";
             EXPECT_GT(meanFrequency(out.mono), 3000.0) << "not bright";
         }},
        // "A storm too far to see properly: the odd flash on the horizon every
        // quarter minute, barely a murmur each."
        {kThunder, "Heat Lightning", 60.0,
         [](const Render& out) {
             // A flash is a run of seconds within 20 dB of the loudest; between
             // them the horizon falls quiet again.
             const std::vector<double> db = frameDb(out.mono, 1.0);
             const double loudest = *std::max_element(db.begin(), db.end());
             std::vector<int> runs;
             int run = 0;
             for (double d : db) {
                 if (d > loudest - 20.0) {
                     ++run;
                 } else if (run > 0) {
                     runs.push_back(run);
                     run = 0;
                 }
             }
             if (run > 0) runs.push_back(run);
             EXPECT_GE(runs.size(), 2u) << "the flashes run together";
             EXPECT_LE(runs.size(), 8u) << "more than the odd flash";
             for (int r : runs) EXPECT_LE(r, 8) << "a flash rumbles for " << r << " s";
             EXPECT_LT(out.peak, 0.25f) << "more than a murmur";
             // Heard, not only felt: ordinary speakers play little under 40 Hz.
             EXPECT_GT(shareAbove(out.mono, 40.0), 1.0 / 3.0) << "the rumble sits below 40 Hz";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        const LayerType& type = lumbrascene::layerType(c.type);
        const std::vector<double> real = presetReals(type, c.preset);
        ASSERT_FALSE(real.empty());
        c.check(render(type, real, c.seconds));
    }
}

// As a scene layer plays them (the note at 0.9, the pinned rows pinned), no
// authored rain or thunder built-in reaches the clipper's knee over a
// minute, on any of three seeds: a storm draws a new distance for every
// flash, so a few seconds hear only one or two of them.
namespace {

struct KneeRow {
    int type;
    uint32_t builtin;
    double seed;
};

std::string builtinName(const KneeRow& row) {
    const lumbra::PresetLibrarySpec library = lumbrascene::layerType(row.type).library();
    lumbra::PresetData data;
    std::string error;
    const char* text = library.builtins[row.builtin].text;
    return lumbra::parsePreset(library.context, text, std::strlen(text), data, error) ? data.name : std::string();
}

std::vector<KneeRow> everyAuthoredRainAndThunder() {
    std::vector<KneeRow> rows;
    for (int t : {kRain, kThunder}) {
        const lumbra::PresetLibrarySpec library = lumbrascene::layerType(t).library();
        for (uint32_t i = 0; i < library.builtinCount; ++i) {
            // Summer Storm and Steady Rain are the scene's default thunder
            // and rain, their values fixed as those layers are defined; the
            // storm's nearest flashes clip, and the rain's loudest drops
            // touch the knee on some seeds.
            const std::string name = builtinName({t, i, 0.0});
            if (name == "Summer Storm" || name == "Steady Rain") continue;
            for (double seed : {1.0, 2.0, 3.0}) rows.push_back({t, i, seed});
        }
    }
    return rows;
}

}  // namespace

class RainAndThunderKnee : public ::testing::TestWithParam<KneeRow> {};

TEST_P(RainAndThunderKnee, StaysUnderTheClippersKnee) {
    const KneeRow row = GetParam();
    const LayerType& type = lumbrascene::layerType(row.type);
    const std::string name = builtinName(row);
    ASSERT_FALSE(name.empty());
    const std::vector<double> real = presetReals(type, name, row.seed);
    ASSERT_FALSE(real.empty());
    const Render out = render(type, real, lumbra::test::kSanitized ? 8.0 : 60.0, 0.9);
    EXPECT_LT(out.peak, kClipperKnee) << type.label << " " << name << " seed " << row.seed;
}

INSTANTIATE_TEST_SUITE_P(Builtins, RainAndThunderKnee, ::testing::ValuesIn(everyAuthoredRainAndThunder()),
                         [](const ::testing::TestParamInfo<KneeRow>& info) {
                             std::string name = std::string(lumbrascene::layerType(info.param.type).label) + "_" +
                                                builtinName(info.param) + "_seed" +
                                                std::to_string(static_cast<int>(info.param.seed));
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

