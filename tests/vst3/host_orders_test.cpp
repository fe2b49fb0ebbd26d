// The six bundles in the call orders real VST3 hosts use, one row per
// order: Ardour 7.3's preset load (a lock held around setState that its
// restartComponent takes again), setState before the component handler and
// with none, the SDK's own preset file reader, a block without output
// busses, and values handed back as the host read them. After each, the
// host reads the loaded values through getParamNormalized and the state
// as the CLAP module holds it. Then instantiate/process/release cycles of
// one bundle keep the heap (the ASan+UBSan flavour's leak checker runs the
// same cycles), and no bundle lists program names as presets.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framework/presets/preset.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "six_bundles.h"
#include "tools/host/host.h"
#include "vst3_host.h"

namespace {

namespace fs = std::filesystem;
using vst3test::BundleCase;
using vst3test::kBundles;
using namespace Steinberg;

// The state the CLAP module holds after loading the bundle's first factory
// preset (by file name), the name of its .vstpreset, and for every CLAP
// parameter the normalized value the VST3 side must answer for it.
struct Loaded {
    std::vector<uint8_t> state;
    std::string presetFile;
    std::vector<std::pair<Vst::ParamID, double>> normalized;
};

// The normalized form the wrapper gives a CLAP value: steps counted from
// the minimum for a stepped parameter, else the fraction of the range.
double normalizedOf(const clap_param_info_t& info, double v) {
    const double range = info.max_value - info.min_value;
    if (info.flags & (CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM))
        return std::floor(v - info.min_value) / static_cast<float>(static_cast<int32>(range));
    return (v - info.min_value) / range;
}

Loaded loadedPreset(const BundleCase& c) {
    Loaded out;
    std::vector<fs::path> files;
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(c.vst3) / "Contents/Resources/presets"))
        files.push_back(e.path());
    std::sort(files.begin(), files.end());
    EXPECT_FALSE(files.empty());
    if (files.empty()) return out;
    lumbra::host::Module clap;
    lumbra::host::Host host;
    std::string error, text, name;
    EXPECT_TRUE(clap.load(c.clap, error)) << error;
    EXPECT_TRUE(host.create(clap, clap.descriptors()[0]->id, error)) << error;
    EXPECT_TRUE(host.loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_FILE, files[0].string(), "", error)) << error;
    EXPECT_TRUE(host.saveState(out.state));
    EXPECT_TRUE(lumbra::readRegularFile(files[0].string(), text, error)) << error;
    lumbra::readPresetLines(
        text.data(), text.size(),
        [&](const lumbra::PresetLine& line) {
            if (name.empty() && line.key == "name") name = line.value;
        },
        error);
    out.presetFile = (fs::path(LUMBRA_VST3_PRESETS) / clap.descriptors()[0]->vendor / c.name / (name + ".vstpreset"))
                         .string();
    for (uint32_t i = 0; i < host.paramCount(); ++i) {
        clap_param_info_t info{};
        double v = 0;
        EXPECT_TRUE(host.paramInfo(i, info) && host.paramValue(info.id, v));
        out.normalized.emplace_back(info.id & 0x7FFFFFFF, normalizedOf(info, v));
    }
    host.destroy();
    return out;
}

// Every CLAP parameter answers its loaded value through the VST3 side, and
// the state reads back as loaded.
void expectLoaded(vst3test::Instance& in, const Loaded& l) {
    int wrong = 0;
    for (const auto& [id, n] : l.normalized)
        if (std::fabs(in.normalized(id) - n) > 1e-12 && wrong++ < 3)
            ADD_FAILURE() << "parameter " << id << " answers " << in.normalized(id) << ", loaded " << n;
    EXPECT_EQ(wrong, 0) << "parameters answering other than the loaded values";
    std::vector<uint8_t> back;
    ASSERT_TRUE(in.getState(back));
    EXPECT_EQ(back, l.state);
}

// The host heard every CLAP parameter's loaded value in a block's output
// parameter changes.
void expectHeard(const std::vector<std::pair<Vst::ParamID, Vst::ParamValue>>& heard, const Loaded& l) {
    int wrong = 0;
    for (const auto& [id, n] : l.normalized) {
        auto it = std::find_if(heard.begin(), heard.end(), [&](const auto& h) { return h.first == id; });
        if ((it == heard.end() || std::fabs(it->second - n) > 1e-12) && wrong++ < 3)
            ADD_FAILURE() << "parameter " << id << (it == heard.end() ? " not heard" : " heard other than loaded");
    }
    EXPECT_EQ(wrong, 0) << "parameters the host did not hear at their loaded values";
}

struct Run {
    const BundleCase& bundle;
    vst3test::Bundle& module;
    const Loaded& loaded;
};

// An instance of the run's bundle with `handler` (none when null), active
// at 48 kHz in blocks of 256, the loaded state set: "" or what failed.
std::string playing(vst3test::Instance& in, const Run& r, vst3test::Handler* handler) {
    std::string error;
    if (!in.create(r.module, error)) return error;
    if (handler && !in.setHandler(handler)) return "setComponentHandler failed";
    if (!in.activate(48000, 256)) return "activation failed";
    if (!in.setState(r.loaded.state)) return "setState failed";
    return "";
}

struct Order {
    const char* name;
    std::function<void(const Run&)> run;
};

const Order kOrders[] = {
    // Ardour 7.3's load_preset: its process lock around setState, taken
    // again by its restartComponent. A call back from inside setState hangs
    // it for ever; here the handler gives up after a second and counts it.
    {"LockedSetStateAsArdour",
     [](const Run& r) {
         vst3test::Instance in;
         vst3test::HostLock lock;
         vst3test::Handler handler;
         handler.lock = &lock;
         ASSERT_EQ(playing(in, r, &handler), "");
         EXPECT_EQ(handler.hangs, 0);
         EXPECT_EQ(handler.restartsInsideSetState, 0);
         expectLoaded(in, r.loaded);
         // Ardour 7.3 reads no value back after a state load and offers no
         // run loop without an editor: it learns the loaded values from the
         // next block's output parameter changes, and once only.
         EXPECT_EQ(in.process(256, true), kResultOk);
         expectHeard(in.heard, r.loaded);
         EXPECT_EQ(in.process(256), kResultOk);
         EXPECT_TRUE(in.heard.empty());
     }},
    // A host that restores a session sets the state before it sets its
    // handler, or sets none at all.
    {"SetStateBeforeTheHandler",
     [](const Run& r) {
         vst3test::Instance in;
         std::string error;
         ASSERT_TRUE(in.create(r.module, error)) << error;
         ASSERT_TRUE(in.setState(r.loaded.state));
         vst3test::Handler handler;
         ASSERT_TRUE(in.setHandler(&handler));
         expectLoaded(in, r.loaded);
     }},
    {"SetStateWithNoHandler",
     [](const Run& r) {
         vst3test::Instance in;
         ASSERT_EQ(playing(in, r, nullptr), "");
         for (int b = 0; b < 4; ++b) EXPECT_EQ(in.process(256, b == 0), kResultOk);
         expectLoaded(in, r.loaded);
     }},
    // The SDK's preset file reader, before a handler and then with Ardour's.
    {"PresetFileBeforeAndWithTheHandler",
     [](const Run& r) {
         vst3test::Instance in;
         std::string error;
         ASSERT_TRUE(in.create(r.module, error)) << error;
         ASSERT_TRUE(in.loadPresetFile(r.loaded.presetFile)) << r.loaded.presetFile;
         expectLoaded(in, r.loaded);
         vst3test::HostLock lock;
         vst3test::Handler handler;
         handler.lock = &lock;
         ASSERT_TRUE(in.setHandler(&handler));
         ASSERT_TRUE(lock.take(std::chrono::milliseconds(0)));
         const bool ok = in.loadPresetFile(r.loaded.presetFile);
         lock.give();
         EXPECT_TRUE(ok);
         EXPECT_EQ(handler.hangs, 0);
         EXPECT_EQ(handler.restartsInsideSetState, 0);
         expectLoaded(in, r.loaded);
     }},
    // Frames but no output bus array: the block is flushed, nothing rendered;
    // the next block with its busses plays.
    {"ProcessWithoutOutputBusses",
     [](const Run& r) {
         vst3test::Instance in;
         vst3test::Handler handler;
         ASSERT_EQ(playing(in, r, &handler), "");
         EXPECT_EQ(in.process(256, true, false), kResultOk);
         EXPECT_EQ(in.process(256, false, true), kResultOk);
     }},
    // A host that hands every value back as it read it (a session reopened
    // and its values sent again), in double and in single precision (Ardour
    // keeps them so): the state keeps its bytes.
    {"ValuesHandedBackKeepTheState",
     [](const Run& r) {
         vst3test::Instance in;
         vst3test::Handler handler;
         ASSERT_EQ(playing(in, r, &handler), "");
         for (const bool single : {false, true}) {
             SCOPED_TRACE(single ? "single precision" : "double precision");
             std::vector<std::pair<Vst::ParamID, Vst::ParamValue>> read;
             for (const auto& [id, n] : r.loaded.normalized) {
                 const double v = in.normalized(id);
                 read.emplace_back(id, single ? static_cast<double>(static_cast<float>(v)) : v);
             }
             EXPECT_EQ(in.process(256, false, true, read), kResultOk);
             std::vector<uint8_t> back;
             ASSERT_TRUE(in.getState(back));
             EXPECT_EQ(back, r.loaded.state);
         }
     }},
};

class Vst3HostOrders : public testing::TestWithParam<BundleCase> {};

TEST_P(Vst3HostOrders, EachOrderLoadsTheStateTheHostReadsBack) {
    const BundleCase& c = GetParam();
    const Loaded loaded = loadedPreset(c);
    ASSERT_FALSE(loaded.state.empty());
    vst3test::Bundle module;
    std::string error;
    ASSERT_TRUE(module.load(c.vst3, error)) << error;
    for (const Order& order : kOrders) {
        SCOPED_TRACE(order.name);
        order.run({c, module, loaded});
    }
}

// The wrapper's MIDI-controller proxies come with no program lists and no
// program-change parameter: a host lists no "Program 1".."Program 128" as
// the plugin's presets (from a list's names, or one per step of the
// parameter).
TEST_P(Vst3HostOrders, ListsNoProgramsAsPresets) {
    vst3test::Bundle module;
    std::string error;
    ASSERT_TRUE(module.load(GetParam().vst3, error)) << error;
    vst3test::Instance in;
    ASSERT_TRUE(in.create(module, error)) << error;
    FUnknownPtr<Vst::IUnitInfo> units(in.component);
    ASSERT_TRUE(units);
    EXPECT_EQ(units->getProgramListCount(), 0);
    for (int32 u = 0; u < units->getUnitCount(); ++u) {
        Vst::UnitInfo info{};
        ASSERT_EQ(units->getUnitInfo(u, info), kResultOk);
        EXPECT_EQ(info.programListId, Vst::kNoProgramListId) << "unit " << u;
    }
    for (int32 i = 0; i < in.controller->getParameterCount(); ++i) {
        Vst::ParameterInfo info{};
        ASSERT_EQ(in.controller->getParameterInfo(i, info), kResultOk);
        EXPECT_EQ(info.flags & Vst::ParameterInfo::kIsProgramChange, 0) << "parameter " << info.id;
    }
}

INSTANTIATE_TEST_SUITE_P(Vst3, Vst3HostOrders, testing::ValuesIn(kBundles),
                         [](const testing::TestParamInfo<BundleCase>& info) { return info.param.name; });

// Instantiate, process and release cycles of the scene, the bundle with the
// most parameters: after two cycles to settle, the heap grows by less than
// 50 KB a cycle (every parameter leaked would be 5.7 MB). Under the ASan
// flavour the heap is the sanitizer's, and its leak checker at exit is the
// measure of the same cycles.
TEST(Vst3HostCycles, InstantiateProcessReleaseKeepsTheHeap) {
    vst3test::Bundle module;
    std::string error;
    ASSERT_TRUE(module.load(LUMBRASCENE_VST3, error)) << error;
    vst3test::Handler handler;
    auto heap = [] {
        const struct mallinfo2 m = ::mallinfo2();
        return static_cast<double>(m.uordblks + m.hblkhd);
    };
    [[maybe_unused]] double settled = 0;
    constexpr int kCycles = 20;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        vst3test::Instance in;
        ASSERT_TRUE(in.create(module, error)) << error;
        ASSERT_TRUE(in.setHandler(&handler));
        ASSERT_TRUE(in.activate(48000, 512));
        for (int b = 0; b < 8; ++b) EXPECT_EQ(in.process(512, b == 0), kResultOk);
        in.destroy();
        if (cycle == 1) settled = heap();
    }
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT((heap() - settled) / (kCycles - 2), 50.0 * 1024) << "bytes a cycle";
#endif
}

}  // namespace
