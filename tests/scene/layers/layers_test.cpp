// The layer type records and the lookups over them.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "engine_list/test_facts.h"
#include "framework/presets/preset.h"
#include "scene/layers/layers.h"
#include "scene/tables/table.h"

namespace {

using lumbrascene::LayerType;

// Each layer type's record against what its engine's tests say it holds
// (kLayer in tests/<namespace>/engine_facts.h).
struct RecordCase : lumbra::test::LayerFacts {
    // A function rather than a reference to the record, so the table below can be constexpr and
    // the record is fetched only when a test runs.
    const LayerType* (*record)();
};

#define LUMBRASCENE_RECORD_CASE(ns, Engine, header, Record, kind) RecordCase{ns::test_facts::kLayer, lumbrascene::ns##Layer},
// Built from the engine list, so a row's position is the engine's place in that list; the tests
// rely on it being the layer type's index too.
constexpr RecordCase kRecords[] = {LUMBRA_ENGINES(LUMBRASCENE_RECORD_CASE)};
#undef LUMBRASCENE_RECORD_CASE

// The key of engine row `index` of the type, or null for -1.
const char* keyAt(const LayerType& type, int32_t index) {
    if (index < 0) return nullptr;
    EXPECT_LT(static_cast<uint32_t>(index), type.paramCount);
    return type.params()[index].key;
}

// A null `expected` means the type must have no such parameter. The ASSERT ends only this helper,
// before a null reaches the string comparison, and the caller goes on to its next key.
void expectKey(const char* actual, const char* expected, const char* what) {
    if (expected == nullptr) {
        EXPECT_EQ(actual, nullptr) << what;
    } else {
        ASSERT_NE(actual, nullptr) << what;
        EXPECT_STREQ(actual, expected) << what;
    }
}

TEST(LayerTypes, RecordsMatchTheirTable) {
    for (int t = 0; t < lumbrascene::kLayerTypeCount; ++t) {
        const RecordCase& c = kRecords[t];
        SCOPED_TRACE(c.name);
        const LayerType& type = *c.record();
        // Compares addresses: the lookup by index and the engine's own function must give the same
        // record, not two equal ones.
        EXPECT_EQ(&lumbrascene::layerType(t), &type);
        EXPECT_EQ(type.index, t);
        EXPECT_STREQ(type.name, c.name);
        EXPECT_STREQ(type.label, c.label);
        EXPECT_DOUBLE_EQ(type.colour.r, c.r);
        EXPECT_DOUBLE_EQ(type.colour.g, c.g);
        EXPECT_DOUBLE_EQ(type.colour.b, c.b);
        EXPECT_EQ(type.paramCount, c.paramCount);
        // Row ids count from 0, so the last row's id is one less than the count; a row missing or
        // added in the table breaks this.
        EXPECT_EQ(type.params()[type.paramCount - 1].id, c.paramCount - 1);
        EXPECT_EQ(type.defaultLevelDb, c.defaultLevelDb);

        const lumbra::PresetLibrarySpec library = type.library();
        EXPECT_STREQ(library.context.pluginName, c.name);
        EXPECT_EQ(library.context.params, type.params());
        EXPECT_EQ(library.context.paramCount, type.paramCount);
        EXPECT_EQ(library.builtinCount, c.builtinCount);
        EXPECT_STREQ(type.defaultPreset, c.defaultPreset);
        bool found = false;
        for (uint32_t i = 0; i < library.builtinCount; ++i) {
            lumbra::PresetData data;
            std::string error;
            const char* text = library.builtins[i].text;
            // Every built-in has to parse, not just the default one, so the loop runs on after the
            // default has been found.
            ASSERT_TRUE(lumbra::parsePreset(library.context, text, std::strlen(text), data, error)) << error;
            found = found || data.name == c.defaultPreset;
        }
        EXPECT_TRUE(found) << "default preset among the built-ins";

        expectKey(keyAt(type, type.shotLevelParam), c.shotLevelKey, "shot level");
        expectKey(keyAt(type, type.startRateParam), c.startRateKey, "start rate");
        expectKey(keyAt(type, type.voiceLimitParam), c.voiceLimitKey, "voice limit");
        EXPECT_EQ(type.fixedVoiceLimit, c.fixedVoiceLimit);

        EXPECT_NE(type.create, nullptr);
        const lumbra::WindowSpec spec = type.windowSpec();
        EXPECT_EQ(spec.params, type.params());
        // The window spec carries no ornament of its own; createOrnament hands out a new one,
        // which the caller owns and has to delete.
        EXPECT_EQ(spec.ornament, nullptr);
        lumbra::HeaderOrnament* ornament = type.createOrnament();
        EXPECT_NE(ornament, nullptr);
        delete ornament;
    }
}

TEST(LayerTypes, OnlyThunderHasOverrides) {
    for (int t = 0; t < lumbrascene::kLayerTypeCount; ++t) {
        const LayerType& type = lumbrascene::layerType(t);
        // Type 1 is thunder, which has one default override and one pinned row, both checked after
        // the loop.
        if (t == 1) continue;
        EXPECT_EQ(type.defaultCount, 0) << type.label;
        EXPECT_EQ(type.pinnedCount, 0) << type.label;
        for (uint32_t e = 0; e < type.paramCount; ++e) EXPECT_EQ(lumbrascene::pinnedParam(type, e), nullptr);
    }
    const LayerType& thunder = *lumbrascene::pealtumbleLayer();
    ASSERT_EQ(thunder.defaultCount, 1);
    EXPECT_STREQ(keyAt(thunder, static_cast<int32_t>(thunder.defaults[0].param)), "storm_rate");
    // Overrides hold the stored value, not the real one: 0.26833 becomes about 3.0 only through
    // paramToReal with the row's own range.
    EXPECT_EQ(thunder.defaults[0].value, 0.26833);
    // About three storms a minute.
    const double rate = lumbra::paramToReal(thunder.params()[thunder.defaults[0].param], thunder.defaults[0].value);
    EXPECT_NEAR(rate, 3.0, 0.01);

    ASSERT_EQ(thunder.pinnedCount, 1);
    const int32_t mode = lumbrascene::layerParamByKey(thunder, "mode");
    const lumbrascene::ParamOverride* pin = lumbrascene::pinnedParam(thunder, static_cast<uint32_t>(mode));
    ASSERT_NE(pin, nullptr);
    // The lookup must return the record's own entry, not a copy of it.
    EXPECT_EQ(pin, &thunder.pinned[0]);
    EXPECT_EQ(pin->value, 2.0);
    EXPECT_STREQ(thunder.params()[mode].labels[2], "Storm");
    // The neighbouring row must come back null, which shows that the lookup matches the exact row.
    EXPECT_EQ(lumbrascene::pinnedParam(thunder, static_cast<uint32_t>(mode) + 1), nullptr);
}

TEST(LayerTypes, OutOfRangeTypesGiveRain) {
    // Covers both sides of the valid range, with kLayerTypeCount as the first index past the end.
    // Callers thus get a usable record for a bad index, never null.
    for (int t : {-1, lumbrascene::kLayerTypeCount, 1000, -1000}) EXPECT_EQ(&lumbrascene::layerType(t), lumbrascene::pittergladeLayer()) << t;
}

// Keys match by exact bytes, so a change of case or a trailing space finds nothing. An empty or
// null key gives -1 as well, the same answer as an unknown one.
TEST(LayerTypes, ParamKeysAreByteExact) {
    const LayerType& rain = lumbrascene::layerType(0);
    const int32_t gain = lumbrascene::layerParamByKey(rain, "gain");
    ASSERT_GE(gain, 0);
    EXPECT_STREQ(rain.params()[gain].key, "gain");
    EXPECT_EQ(lumbrascene::layerParamByKey(rain, "Gain"), -1);
    EXPECT_EQ(lumbrascene::layerParamByKey(rain, "gain "), -1);
    EXPECT_EQ(lumbrascene::layerParamByKey(rain, ""), -1);
    EXPECT_EQ(lumbrascene::layerParamByKey(rain, nullptr), -1);
}

TEST(LayerTypes, SlotRowsApplyByType) {
    using lumbrascene::kSlotDecayCurve;
    using lumbrascene::kSlotShotRate;
    for (int t = 0; t < lumbrascene::kLayerTypeCount; ++t) {
        const LayerType& type = lumbrascene::layerType(t);
        SCOPED_TRACE(type.label);
        // Runs past the eight slot rows on purpose: 8 and 9 must be refused for every type.
        for (uint32_t k = 0; k < 10; ++k) {
            bool expected = k < lumbrascene::kSlotParamCount;
            // Shot rate belongs to types 4 and 8 alone, the birds and night layers; the decay
            // curve applies to all but thunder, type 1.
            if (k == kSlotShotRate) expected = (t == 4 || t == 8);
            if (k == kSlotDecayCurve) expected = (t != 1);
            EXPECT_EQ(lumbrascene::slotParamApplies(type, k), expected) << k;
        }
    }
}

TEST(LayerTypes, VoiceLimits) {
    const LayerType& thunder = *lumbrascene::pealtumbleLayer();
    const LayerType& wind = *lumbrascene::welkinskirlLayer();
    // Real values indexed by engine row, as layerVoiceLimit reads them; the one array serves both
    // types, since each test sets the row it needs first.
    std::vector<double> values(80, 0.0);
    // Thunder reports its fixed limit whatever max_shocks says.
    values[static_cast<size_t>(lumbrascene::layerParamByKey(thunder, "max_shocks"))] = 3.0;
    EXPECT_EQ(lumbrascene::layerVoiceLimit(thunder, values.data()), 8192u);

    const size_t gusts = static_cast<size_t>(wind.voiceLimitParam);
    const lumbra::ParamDesc& row = wind.params()[gusts];
    // A row's default is a stored value, so it has to be converted before it goes among the reals.
    values[gusts] = lumbra::paramToReal(row, row.defaultValue);
    EXPECT_EQ(lumbrascene::layerVoiceLimit(wind, values.data()), 64u);
    struct Case {
        double real;
        uint32_t limit;
    };
    // The limit is the real value cut to a whole number and then held to at least 1: 12.9 gives
    // 12, while 0.4 cuts to 0 and is raised to 1, as is -3.
    for (const Case& c : {Case{12.9, 12}, Case{1.0, 1}, Case{0.0, 1}, Case{0.4, 1}, Case{-3.0, 1}}) {
        values[gusts] = c.real;
        EXPECT_EQ(lumbrascene::layerVoiceLimit(wind, values.data()), c.limit) << c.real;
    }
}

}  // namespace
