// The six modules in a host that set its locale from a German or French
// desktop, as Qt and GTK hosts do: every factory preset loads to the same
// state bytes and plays the same samples as in the C locale, every
// parameter shows and reads the same value texts, and a typed decimal comma
// reads as the point.
#include <gtest/gtest.h>

#include <clap/clap.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/process_locale.h"
#include "tools/host/discovery.h"
#include "tools/host/host.h"
#include "six_modules.h"

using lumbra::host::EventList;
using lumbra::host::Host;
using lumbra::host::Module;
using lumbra::test::kHostLocales;
using lumbra::test::ProcessLocale;
using moduletest::kModules;
using moduletest::ModuleCase;

namespace {

class HostLocale : public testing::TestWithParam<ModuleCase> {};

struct FactoryPreset {
    uint32_t kind;
    std::string location, loadKey;
};

// The factory presets every provider of the module offers, as a host
// finds them.
std::vector<FactoryPreset> factoryPresets(const Module& module) {
    std::vector<FactoryPreset> out;
    const clap_preset_discovery_factory_t* factory = module.presetDiscoveryFactory();
    if (factory == nullptr) return out;
    for (uint32_t i = 0; i < factory->count(factory); ++i) {
        const clap_preset_discovery_provider_descriptor_t* d = factory->get_descriptor(factory, i);
        lumbra::host::DiscoveryResult found;
        std::string error;
        EXPECT_TRUE(lumbra::host::discoverPresets(module, d->id, found, error, /*factoryOnly=*/true)) << error;
        for (const auto& p : found.receiver.presets) {
            if (p.hasLoadKey && !p.loadKey.empty())
                out.push_back({CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "", p.loadKey});
            else
                out.push_back({CLAP_PRESET_DISCOVERY_LOCATION_FILE, p.location, ""});
        }
    }
    return out;
}

// What a loaded preset saves and plays: the state, and a hash of the bits
// of the first quarter second of a held note with every seed at 7.
struct Heard {
    std::vector<uint8_t> state;
    uint64_t samples = 0;
};

constexpr uint32_t kFrames = 512;
constexpr int kBlocks = 24;

Heard loadAndPlay(const Module& module, const FactoryPreset& preset) {
    Heard heard;
    Host host;
    std::string error;
    EXPECT_TRUE(host.create(module, "", error)) << error;
    EXPECT_TRUE(host.loadPreset(preset.kind, preset.location, preset.loadKey, error)) << error;
    EventList seeds;
    for (uint32_t i = 0; i < host.paramCount(); ++i) {
        clap_param_info_t info{};
        std::string key;
        if (host.paramInfo(i, info) && host.paramKey(info.id, key) && key.size() >= 4 &&
            key.compare(key.size() - 4, 4, "seed") == 0)
            seeds.paramValue(0, info.id, 7.0);
    }
    EXPECT_TRUE(host.flushParams(&seeds));
    EXPECT_TRUE(host.saveState(heard.state));
    EXPECT_TRUE(host.activate(48000, 1, kFrames));
    EXPECT_TRUE(host.startProcessing());
    EventList note;
    note.noteOn(0, 60, 0.8);
    uint64_t h = 1469598103934665603ull;  // FNV-1a over the sample bits
    for (int b = 0; b < kBlocks; ++b) {
        host.process(kFrames, b == 0 ? &note : nullptr);
        for (uint32_t c = 0; c < host.outputChannels(); ++c)
            for (uint32_t i = 0; i < kFrames; ++i) {
                uint32_t bits = 0;
                std::memcpy(&bits, &host.output(c)[i], sizeof bits);
                h = (h ^ bits) * 1099511628211ull;
            }
    }
    heard.samples = h;
    host.destroy();
    return heard;
}

TEST_P(HostLocale, EveryFactoryPresetLoadsAndPlaysAsInTheCLocale) {
    const ModuleCase& m = GetParam();
    Module module;
    std::string error;
    ASSERT_TRUE(module.load(m.clap, error)) << error;
    const std::vector<FactoryPreset> presets = factoryPresets(module);
    ASSERT_FALSE(presets.empty());

    std::vector<Heard> inC;
    for (const FactoryPreset& p : presets) inC.push_back(loadAndPlay(module, p));
    for (const char* name : kHostLocales) {
        if (std::strcmp(name, "C") == 0) continue;  // the reference itself
        SCOPED_TRACE(name);
        ProcessLocale locale(name);
        ASSERT_TRUE(locale.ok());
        for (size_t i = 0; i < presets.size(); ++i) {
            SCOPED_TRACE(presets[i].loadKey + presets[i].location);
            const Heard here = loadAndPlay(module, presets[i]);
            EXPECT_EQ(here.state, inC[i].state);
            EXPECT_EQ(here.samples, inC[i].samples);
        }
    }
}

// The module's own value_to_text and text_to_value, at each parameter's
// ends, default and a point between.
struct Texts {
    std::vector<std::string> shown;
    std::vector<double> read;
    std::vector<std::string> again;  // the text of what was read
};

Texts valueTexts(const Host& host) {
    Texts t;
    const auto* params = host.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    for (uint32_t i = 0; i < host.paramCount(); ++i) {
        clap_param_info_t info{};
        EXPECT_TRUE(host.paramInfo(i, info));
        const double between = info.min_value + 0.37 * (info.max_value - info.min_value);
        for (double v : {info.min_value, info.default_value, between, info.max_value}) {
            char shown[256] = {};
            EXPECT_TRUE(params->value_to_text(host.plugin(), info.id, v, shown, sizeof shown)) << info.name;
            double read = std::nan("");
            EXPECT_TRUE(params->text_to_value(host.plugin(), info.id, shown, &read)) << info.name << " " << shown;
            char again[256] = {};
            params->value_to_text(host.plugin(), info.id, read, again, sizeof again);
            t.shown.emplace_back(shown);
            t.read.push_back(read);
            t.again.emplace_back(again);
        }
    }
    return t;
}

TEST_P(HostLocale, EveryValueTextRoundTripsAsInTheCLocale) {
    const ModuleCase& m = GetParam();
    Module module;
    std::string error;
    ASSERT_TRUE(module.load(m.clap, error)) << error;
    Host host;
    ASSERT_TRUE(host.create(module, "", error)) << error;
    const Texts inC = valueTexts(host);
    for (size_t i = 0; i < inC.shown.size(); ++i) EXPECT_EQ(inC.again[i], inC.shown[i]);
    for (const char* name : kHostLocales) {
        if (std::strcmp(name, "C") == 0) continue;
        SCOPED_TRACE(name);
        ProcessLocale locale(name);
        ASSERT_TRUE(locale.ok());
        const Texts here = valueTexts(host);
        ASSERT_EQ(here.shown.size(), inC.shown.size());
        for (size_t i = 0; i < here.shown.size(); ++i) {
            SCOPED_TRACE(inC.shown[i]);
            EXPECT_EQ(here.shown[i], inC.shown[i]);
            EXPECT_EQ(here.read[i], inC.read[i]);
            EXPECT_EQ(here.again[i], inC.again[i]);
        }
    }
}

// A decimal comma typed into the module's own text_to_value, as a German
// or French keypad types it: at each parameter's ends, default and a point
// between, its shown text with the point made a comma, with its unit and
// without, reads as the text with the point does; a number holding a point
// and a comma, or two commas, is refused and the value left as it was; and
// every shown text reads back to itself. In each host locale.
TEST_P(HostLocale, ADecimalCommaReadsAsThePointInEveryUnitShown) {
    const ModuleCase& m = GetParam();
    Module module;
    std::string error;
    ASSERT_TRUE(module.load(m.clap, error)) << error;
    Host host;
    ASSERT_TRUE(host.create(module, "", error)) << error;
    const auto* params = host.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    const auto read = [&](clap_id id, const std::string& text, double& out) {
        return params->text_to_value(host.plugin(), id, text.c_str(), &out);
    };
    for (const char* name : kHostLocales) {
        SCOPED_TRACE(name);
        ProcessLocale locale(name);
        ASSERT_TRUE(locale.ok());
        size_t commas = 0;
        for (uint32_t i = 0; i < host.paramCount(); ++i) {
            clap_param_info_t info{};
            ASSERT_TRUE(host.paramInfo(i, info));
            if (info.flags & CLAP_PARAM_IS_ENUM) continue;
            const double between = info.min_value + 0.37 * (info.max_value - info.min_value);
            for (double v : {info.min_value, info.default_value, between, info.max_value}) {
                char shown[256] = {};
                if (!params->value_to_text(host.plugin(), info.id, v, shown, sizeof shown)) continue;
                const std::string text = shown;
                SCOPED_TRACE(std::string(info.name) + " '" + text + "'");
                double value = std::nan("");
                ASSERT_TRUE(read(info.id, text, value));
                char again[256] = {};
                params->value_to_text(host.plugin(), info.id, value, again, sizeof again);
                EXPECT_EQ(again, text);
                const size_t point = text.find('.');
                if (point == std::string::npos) continue;
                const size_t numberEnd = text.find(' ');
                const std::string unit = numberEnd == std::string::npos ? "" : text.substr(numberEnd);
                const std::string number = text.substr(0, numberEnd);
                std::string comma = text;
                comma[point] = ',';
                double withComma = std::nan(""), bare = std::nan(""), bareComma = std::nan("");
                EXPECT_TRUE(read(info.id, comma, withComma)) << comma;
                EXPECT_EQ(withComma, value) << comma;
                ASSERT_TRUE(read(info.id, number, bare));
                EXPECT_TRUE(read(info.id, comma.substr(0, numberEnd), bareComma)) << comma.substr(0, numberEnd);
                EXPECT_EQ(bareComma, bare) << comma.substr(0, numberEnd);
                for (const std::string& refused : {"1.000,5" + unit, "1,000,5" + unit}) {
                    double untouched = -12345.0;
                    EXPECT_FALSE(read(info.id, refused, untouched)) << refused;
                    EXPECT_EQ(untouched, -12345.0) << refused;
                }
                ++commas;
            }
        }
        EXPECT_GT(commas, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, HostLocale, testing::ValuesIn(kModules),
                         [](const testing::TestParamInfo<ModuleCase>& info) { return info.param.name; });

}  // namespace
