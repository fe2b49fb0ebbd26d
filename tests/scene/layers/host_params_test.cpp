// The scene's host parameter space: layout, texts, which ids are real and
// the host order.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "scene/layers/host_params.h"
#include "scene/layers/layers.h"
#include "scene/tables/table.h"

namespace {

using lumbrascene::kSceneChain;

// The host ids of the 36 slots the first layout holds, all below 14016; the
// slots of an engine joining the list follow them, from 14016 on.
constexpr uint32_t kLaidOutHostIds = 4484;
// Counts only ids in the space of the first 36 slots, so the totals compared with 4484 stay the
// same when an engine joining the list adds ids from 14016 on.
size_t laidOutIds(const std::vector<uint32_t>& ids) {
    return std::count_if(ids.begin(), ids.end(), [](uint32_t id) { return id < lumbrascene::kFirstAddedSlotId; });
}

// First in the file so that, run alone, its two threads make the first call.
TEST(HostParams, FirstCallFromTwoThreadsBuildsOneTable) {
    // The two threads ask for the table and the id list in opposite order, so either one may be
    // built first. Each thread writes its own array elements, and the results are read only after
    // both joins.
    const lumbra::ParamDesc* tables[2] = {};
    const std::vector<uint32_t>* ids[2] = {};
    std::thread a([&] {
        tables[0] = lumbrascene::fullTable();
        ids[0] = &lumbrascene::hostParamIds();
    });
    std::thread b([&] {
        ids[1] = &lumbrascene::hostParamIds();
        tables[1] = lumbrascene::fullTable();
    });
    a.join();
    b.join();
    EXPECT_EQ(tables[0], tables[1]);
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_EQ(laidOutIds(*ids[0]), kLaidOutHostIds);
}

// A slot's ids start at 64 + 256 * slot, with its own rows from offset 200, and its effect chain
// starts at 9280 + 128 * slot. So 9098 is 64 + 256 * 35 + 74, engine row 74 of slot 35, and 4364
// is 64 + 256 * 16 + 204, slot row 4 of slot 16.
TEST(HostParams, WorkedExamples) {
    struct Case {
        uint32_t id;
        const char* key;
        const char* name;
        const char* group;
    };
    const Case cases[] = {
        {0, "gate", "Gate", "Envelope"},
        {64, "rain1_gain", "Rain 1 Output Gain", "Rain 1/Output"},
        {264, "rain1_layer_active", "Rain 1 Active", "Rain 1/Mixer"},
        {9281, "rain1_fx_reverb_mix", "Rain 1 Reverb Mix", "Rain 1/Reverb"},
        {13888, "scene_fx_reverb_on", "Scene Reverb On", "Scene/Reverb"},
        {9098, "night4_seed", "Night 4 Random Seed", "Night 4/Output"},
        {1121, "thunder1_mode", nullptr, nullptr},
        {4185, "birds1_shot_level", nullptr, nullptr},
        {4364, "birds1_layer_shot_rate", nullptr, nullptr},
        {8460, "night1_layer_shot_rate", nullptr, nullptr},
        {13820, "night4_fx_autopan_shape", nullptr, nullptr},
    };
    const lumbra::ParamDesc* rows = lumbrascene::fullTable();
    for (const Case& c : cases) {
        const lumbra::ParamDesc& row = rows[c.id];
        EXPECT_EQ(row.id, c.id);
        EXPECT_STREQ(row.key, c.key) << c.id;
        // A null name or group in a case means that only the id and key are held for that row.
        if (c.name) {
            EXPECT_STREQ(row.name, c.name) << c.id;
        }
        if (c.group) {
            EXPECT_STREQ(row.group, c.group) << c.id;
        }
    }
}

// Key, name and group are left out of the comparison because the host table gives them a layer or
// scene prefix; the range, kind, labels and texts must come through unchanged.
TEST(HostParams, FilledRowsCopyTheirSourceRow) {
    const lumbra::ParamDesc* rows = lumbrascene::fullTable();
    struct Case {
        uint32_t id;
        const lumbra::ParamDesc& source;
    };
    const lumbrascene::LayerType& night = lumbrascene::layerType(8);
    const Case cases[] = {
        {lumbrascene::kSceneGain, lumbrascene::kScene[lumbrascene::kSceneGain]},
        {lumbrascene::engineParamId(35, 74), night.params()[74]},
        {lumbrascene::slotParamId(35, lumbrascene::kSlotLevel), lumbrascene::kSlot[lumbrascene::kSlotLevel]},
        {lumbrascene::fxParamId(17, lumbrascene::kFxDelayNote), lumbrascene::kFx[lumbrascene::kFxDelayNote]},
        {lumbrascene::fxParamId(kSceneChain, lumbrascene::kFxPhaserMix), lumbrascene::kFx[lumbrascene::kFxPhaserMix]},
    };
    for (const Case& c : cases) {
        const lumbra::ParamDesc& row = rows[c.id];
        SCOPED_TRACE(row.key);
        EXPECT_EQ(row.min, c.source.min);
        EXPECT_EQ(row.max, c.source.max);
        EXPECT_EQ(row.defaultValue, c.source.defaultValue);
        EXPECT_EQ(row.kind, c.source.kind);
        EXPECT_EQ(row.logMin, c.source.logMin);
        EXPECT_EQ(row.logMax, c.source.logMax);
        // On C strings EXPECT_EQ compares addresses, so the unit and description must be the
        // source row's own pointers, not equal copies.
        EXPECT_EQ(row.unit, c.source.unit);
        EXPECT_EQ(row.labels, c.source.labels);
        EXPECT_EQ(row.labelCount, c.source.labelCount);
        EXPECT_EQ(row.description, c.source.description);
    }
}

// Hosts keep automation and state by id, so an engine joining the list must
// move no id: its slots take blocks past the space the 36 slots had, and
// every id of every layout stands for one place only.
TEST(HostParams, EnginesJoiningTheListMoveNoId) {
    using lumbrascene::IdPlace;
    const auto same = [](IdPlace a, IdPlace b) { return a.kind == b.kind && a.index == b.index && a.row == b.row; };
    using lumbrascene::kLaidOutSlots;
    // The first layout, one slot more, four more and the current count are each checked, so the id
    // arithmetic is held for growth as well as for today's list.
    for (const uint32_t slots : {kLaidOutSlots, kLaidOutSlots + 1, kLaidOutSlots + 4, lumbrascene::kSlotCount}) {
        SCOPED_TRACE(slots);
        const uint32_t count = lumbrascene::hostParamCount(slots);
        // With 36 slots this is 64 + 9216 + 4736 = 14016; each further slot adds 256 + 128 = 384
        // ids.
        EXPECT_EQ(count, 64 + 256 * slots + 128 * (slots + 1));
        std::vector<bool> seen(count);
        // Marks an id as taken and checks that placeOfId leads back to where it came from. The
        // ASSERT leaves only this lambda, but it does so before an id past the end could index
        // `seen`.
        const auto place = [&](uint32_t id, IdPlace where) {
            ASSERT_LT(id, count);
            EXPECT_FALSE(seen[id]) << id;
            seen[id] = true;
            EXPECT_TRUE(same(lumbrascene::placeOfId(id, slots), where)) << id;
        };
        for (uint32_t s = 0; s < slots; ++s) {
            for (uint32_t r = 0; r < 256; ++r) place(lumbrascene::slotBaseId(s) + r, {IdPlace::Slot, s, r});
            EXPECT_EQ(lumbrascene::engineParamId(s, 3), lumbrascene::slotBaseId(s) + 3);
            EXPECT_EQ(lumbrascene::slotParamId(s, 2), lumbrascene::slotBaseId(s) + 202);
        }
        // The bound is inclusive because there is one chain more than there are slots: chain
        // number `slots` is the scene's own.
        for (uint32_t b = 0; b <= slots; ++b)
            for (uint32_t f = 0; f < 128; ++f) place(lumbrascene::fxParamId(b, f, slots), {IdPlace::Fx, b, f});
        // Slots and chains together must fill every id except 0 to 63, so a gap in the layout
        // shows up here just as an overlap does in `place`.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 64);  // the scene's block
        // The ids the 36 slots have always had.
        EXPECT_EQ(lumbrascene::engineParamId(0, 0), 64u);
        EXPECT_EQ(lumbrascene::slotParamId(35, 0), 9224u);
        EXPECT_EQ(lumbrascene::fxParamId(0, 1, slots), 9281u);
        EXPECT_EQ(lumbrascene::fxParamId(35, 0, slots), 13760u);
        // The scene's chain is asked for by a number that grows with the slot count, yet its id
        // must stay 13888.
        EXPECT_EQ(lumbrascene::fxParamId(slots, 0, slots), 13888u);
        if (slots > kLaidOutSlots) {
            // Slot 36 cannot continue the 256 step of the earlier slots: 64 + 256 * 36 is 9280,
            // where the first slot's chain already lies.
            EXPECT_EQ(lumbrascene::engineParamId(kLaidOutSlots, 0), 14016u);
        }
    }
}

TEST(HostParams, RealIdsAndBlankRows) {
    struct Case {
        uint32_t id;
        bool real;
    };
    // Most cases sit at the edge of a block: 14 and 113 are the last scene and rain engine rows,
    // and 13948 is the last row of the scene's chain. 268 and 1292 are shot rate rows of types
    // without one, and 1294 is thunder's decay curve row.
    const Case cases[] = {
        {15, false},    {63, false},    {114, false},  {268, false},  {1292, false}, {1294, false},
        {13949, false}, {14015, false}, {0xFFFFFFFFu, false},         {1121, true},  {4185, true},  {4364, true},
        {8460, true},   {264, true},    {265, true},   {266, true},   {267, true},   {269, true},   {270, true},
        {271, true},    {14, true},     {113, true},   {13948, true}, {lumbrascene::kHostParamCount, false},
    };
    for (const Case& c : cases) EXPECT_EQ(lumbrascene::isRealParam(c.id), c.real) << c.id;

    const lumbra::ParamDesc* rows = lumbrascene::fullTable();
    uint32_t real = 0;
    for (uint32_t id = 0; id < lumbrascene::kHostParamCount; ++id) {
        const lumbra::ParamDesc& row = rows[id];
        ASSERT_EQ(row.id, id);
        ASSERT_NE(row.key, nullptr);
        ASSERT_NE(row.name, nullptr);
        ASSERT_NE(row.group, nullptr);
        ASSERT_NE(row.unit, nullptr);
        ASSERT_NE(row.description, nullptr);
        if (lumbrascene::isRealParam(id)) {
            // Ids from 14016 on get the same row checks but stay out of the sum, which would
            // otherwise change with every engine added.
            real += id < lumbrascene::kFirstAddedSlotId;
            continue;
        }
        SCOPED_TRACE(id);
        EXPECT_STREQ(row.name, "");
        EXPECT_STREQ(row.group, "");
        EXPECT_STREQ(row.unit, "");
        EXPECT_STREQ(row.description, "");
        EXPECT_EQ(row.min, 0.0);
        EXPECT_EQ(row.max, 0.0);
        EXPECT_EQ(row.defaultValue, 0.0);
        EXPECT_EQ(row.logMin, 0.0);
        EXPECT_EQ(row.logMax, 0.0);
        EXPECT_EQ(row.kind, 0u);
        EXPECT_EQ(row.labels, nullptr);
        EXPECT_EQ(row.labelCount, 0u);
    }
    // Below 14016, the host's 4484 and the four pinned thunder modes.
    EXPECT_EQ(real, 4488u);
}

TEST(HostParams, HostOrder) {
    const std::vector<uint32_t>& ids = lumbrascene::hostParamIds();
    ASSERT_EQ(laidOutIds(ids), kLaidOutHostIds);
    // Keeps the iterator range and the index into the list below within bounds.
    ASSERT_GE(ids.size(), kLaidOutHostIds);
    EXPECT_EQ(&ids, &lumbrascene::hostParamIds());
    EXPECT_EQ(std::set<uint32_t>(ids.begin(), ids.end()).size(), ids.size());
    const auto indexOf = [&](uint32_t id) { return std::find(ids.begin(), ids.end(), id) - ids.begin(); };
    EXPECT_EQ(indexOf(0), 0);
    EXPECT_EQ(indexOf(13888), 15);
    // The scene's 15 rows take positions 0 to 14 and its chain's 61 rows take 15 to 75, so the
    // first slot begins at 76.
    EXPECT_EQ(indexOf(64), 76);
    // The 36 slots' ids come first, night 4's chain last among them.
    EXPECT_TRUE(std::all_of(ids.begin(), ids.begin() + kLaidOutHostIds,
                            [](uint32_t id) { return id < lumbrascene::kFirstAddedSlotId; }));
    EXPECT_EQ(ids[kLaidOutHostIds - 1], 13820u);
    for (uint32_t id : ids) EXPECT_TRUE(lumbrascene::isRealParam(id)) << id;
    // Pinned thunder modes are real but never shown.
    for (uint32_t s = 4; s < 8; ++s) {
        // Slots 4 to 7 are the four thunder layers and 33 is the engine row of their mode; for
        // slot 4 the id is 64 + 1024 + 33 = 1121.
        const uint32_t mode = lumbrascene::engineParamId(s, 33);
        EXPECT_TRUE(lumbrascene::isRealParam(mode));
        EXPECT_EQ(std::find(ids.begin(), ids.end(), mode), ids.end()) << mode;
    }
    // Within a slot: engine ids, then slot rows with layer_active first, then the chain.
    const auto first = static_cast<size_t>(indexOf(64));
    EXPECT_EQ(ids[first + 49], lumbrascene::engineParamId(0, 49));
    EXPECT_EQ(ids[first + 50], lumbrascene::slotParamId(0, lumbrascene::kSlotActive));
    // Rain has 50 engine rows and seven of the eight slot rows, as shot rate does not apply to it,
    // so its chain starts 57 places in.
    EXPECT_EQ(ids[first + 57], lumbrascene::fxParamId(0, 0));
}

}  // namespace
