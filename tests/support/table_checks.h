// What the tables test of every instrument checks the same way over its own
// data: the kind shorthands of its expected-row table, its choice labels, the
// glue over its instrument row, and how its record is built from real values
// (the record at the defaults, the level floor of its gain fields, a table of
// conversions).
//
//   using namespace lumbra::test::kinds;                       // L P G I C
//   lumbra::test::expectChoiceLabels(kParams, {{kParamX, kXNames, {"A", "B"}}});
//   lumbra::test::expectInstrumentGlue<Instrument>({"Name", "extension", kParamCount});
//   lumbra::test::expectLevelFloor(kParams, kParamCount, engineParams,
//                                  {{kParamGain, &EngineParams::gain}, ...});
//   const EngineParams p = lumbra::test::expectDefaultRecord(kParams, kParamCount, engineParams,
//                                                            defaultEngineParams);
//   lumbra::test::expectFields(kParams, kParamCount, engineParams,
//                              {{kParamAttack, 800, &EngineParams::attack, 0.8}, ...});
//
// Test code only: everything here may allocate, and the folder check sets
// XDG_CONFIG_HOME and HOME for a moment (restoring them after). Call it from
// the test's thread.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "framework/presets/instrument.h"
#include "framework/presets/params.h"

namespace lumbra::test {

// The kinds as one letter each, so an expected-row table reads as a table.
namespace kinds {
inline constexpr uint32_t L = ParamKind::Linear, P = ParamKind::Percent, G = ParamKind::Log,
                          I = ParamKind::Integer, C = ParamKind::Choice;
}  // namespace kinds

// ---------------------------------------------------------------------------
// Choice labels

// A choice row, the name table its labels should be (null: not checked) and
// the labels in order.
struct ChoiceCase {
    uint32_t row;
    const char* const* names;
    std::vector<const char*> labels;
};

// Each case's row is a choice row holding exactly `labels`, from `names`
// when given, and typing a label back gives its index.
inline void expectChoiceLabels(const ParamDesc* table, const std::vector<ChoiceCase>& cases) {
    for (const ChoiceCase& c : cases) {
        const ParamDesc& row = table[c.row];
        SCOPED_TRACE(row.key);
        EXPECT_EQ(row.kind, ParamKind::Choice);
        if (c.names != nullptr) {
            EXPECT_EQ(row.labels, c.names);
        }
        ASSERT_EQ(row.labelCount, c.labels.size());
        for (size_t i = 0; i < c.labels.size(); ++i) {
            EXPECT_STREQ(row.labels[i], c.labels[i]);
            double stored = -1;
            ASSERT_TRUE(paramTextToValue(row, c.labels[i], &stored)) << c.labels[i];
            EXPECT_EQ(stored, static_cast<double>(i)) << c.labels[i];
        }
    }
}

// ---------------------------------------------------------------------------
// Instrument glue

struct GlueCase {
    const char* displayName;  // the preset header's and the folders' name
    const char* extension;
    uint32_t paramCount;
};

// Restores one environment variable when it goes out of scope.
class SavedEnv {
public:
    explicit SavedEnv(const char* name) : name_(name) {
        const char* v = std::getenv(name);
        had_ = v != nullptr;
        if (had_) value_ = v;
    }
    ~SavedEnv() {
        if (had_) setenv(name_, value_.c_str(), 1);
        else unsetenv(name_);
    }
    SavedEnv(const SavedEnv&) = delete;
    SavedEnv& operator=(const SavedEnv&) = delete;

private:
    const char* name_;
    bool had_ = false;
    std::string value_;
};

// The glue over an instrument row (`Glue` is its lumbra::InstrumentGlue):
// one preset context, the same from every thread, naming the instrument and
// its table; every id and every key finds its own row and nothing else finds
// one (keys compare case by case); the user folder and a preset's path follow
// XDG_CONFIG_HOME and are empty with neither it nor HOME set; a formatted
// preset starts with the instrument's header line.
template <class Glue>
void expectInstrumentGlue(const GlueCase& c) {
    SCOPED_TRACE(c.displayName);
    const ParamDesc* table = Glue::paramTable();
    ASSERT_NE(table, nullptr);

    const PresetContext* seen[2] = {nullptr, nullptr};
    std::thread a([&] { seen[0] = &Glue::presetContext(); });
    std::thread b([&] { seen[1] = &Glue::presetContext(); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], &Glue::presetContext());
    const PresetContext& ctx = Glue::presetContext();
    EXPECT_STREQ(ctx.pluginName, c.displayName);
    EXPECT_STREQ(ctx.extension, c.extension);
    EXPECT_EQ(ctx.params, table);
    EXPECT_EQ(ctx.paramCount, c.paramCount);

    for (uint32_t id = 0; id < c.paramCount; ++id) {
        EXPECT_EQ(Glue::paramById(id), &table[id]) << id;
        EXPECT_EQ(Glue::paramByKey(table[id].key), &table[id]) << table[id].key;
        std::string upper = table[id].key;
        upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
        EXPECT_EQ(Glue::paramByKey(upper.c_str()), nullptr) << upper;
    }
    EXPECT_EQ(Glue::paramById(c.paramCount), nullptr);
    EXPECT_EQ(Glue::paramById(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(Glue::paramByKey("no_such_key"), nullptr);
    EXPECT_EQ(Glue::paramByKey(""), nullptr);
    EXPECT_EQ(Glue::paramByKey(nullptr), nullptr);

    {
        SavedEnv xdg("XDG_CONFIG_HOME"), home("HOME");
        const std::string config = std::string("/tmp/") + c.extension + "-config";
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        const std::string dir = config + "/" + c.displayName + "/presets";
        EXPECT_EQ(Glue::userPresetDir(), dir);
        EXPECT_EQ(Glue::userPresetPath("Cold Front"), dir + "/Cold_Front." + c.extension);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("HOME");
        EXPECT_EQ(Glue::userPresetDir(), "");
        EXPECT_EQ(Glue::userPresetPath("Cold Front"), "");
    }

    PresetData data;
    data.name = "Test";
    data.values.push_back({c.paramCount - 1, table[c.paramCount - 1].defaultValue});
    EXPECT_EQ(Glue::formatPreset(data).rfind(std::string("# ") + c.displayName + " preset\n", 0), 0u);
}

// ---------------------------------------------------------------------------
// Building the record

// A gain field of a record and the dB row it is built from.
template <class Record>
struct LevelField {
    uint32_t row;
    float Record::*field;
};

// Each level row alone, from the defaults, at -80, -70, -60 and -59.9 dB
// gives exactly 0 in its field and from -59.89 dB up 10^(dB/20) (within four
// float steps, as float arithmetic gives it); the other level fields keep
// their values at the defaults.
template <class Record>
void expectLevelFloor(const ParamDesc* table, uint32_t count, Record (*build)(const double*),
                      const std::type_identity_t<std::vector<LevelField<Record>>>& fields) {
    std::vector<double> defaults(count);
    defaultReals(table, count, defaults.data());
    const Record start = build(defaults.data());
    for (const LevelField<Record>& f : fields) {
        for (double db : {-80.0, -70.0, -60.0, -59.9, -59.89, -59.8, -12.0, 0.0, 6.0}) {
            SCOPED_TRACE(testing::Message() << table[f.row].key << " at " << db << " dB");
            std::vector<double> real = defaults;
            real[f.row] = db;
            const Record p = build(real.data());
            const float v = p.*f.field;
            if (db <= -59.9) {
                EXPECT_EQ(v, 0.0f);
            } else {
                EXPECT_GT(v, 0.0f);
                EXPECT_FLOAT_EQ(v, std::pow(10.0f, 0.05f * static_cast<float>(db)));
            }
            for (const LevelField<Record>& other : fields) {
                if (other.row != f.row) {
                    EXPECT_EQ(p.*other.field, start.*other.field) << table[other.row].key;
                }
            }
        }
    }
}

// Where a record keeps its envelope bends: its envelope member, or the
// record itself where they are fields of its own.
template <class Record>
const auto& curveFields(const Record& p) {
    if constexpr (requires { p.envelope; }) {
        return p.envelope;
    } else {
        return p;
    }
}

// The record at the table defaults, for the instrument's own checks: its
// envelope bends, which no row feeds, are 0, and it is byte for byte the
// record `defaults` (the instrument's defaultEngineParams) gives.
template <class Record>
Record expectDefaultRecord(const ParamDesc* table, uint32_t count, Record (*build)(const double*),
                           Record (*defaults)()) {
    std::vector<double> real(count);
    defaultReals(table, count, real.data());
    const Record p = build(real.data());
    EXPECT_EQ(curveFields(p).attackCurve, 0.0f);
    EXPECT_EQ(curveFields(p).decayCurve, 0.0f);
    EXPECT_EQ(curveFields(p).releaseCurve, 0.0f);
    const Record d = defaults();
    EXPECT_EQ(std::memcmp(&d, &p, sizeof p), 0);
    return p;
}

// One field of a record, as a member or as a field of one of the record's
// field groups (its room and filter, its envelope): `{&R::gain}` or
// `{&R::envelope, &EnvelopeFields::attack}`.
template <class Record, class T>
struct FieldRef {
    FieldRef(T Record::*f) : read([f](const Record& p) { return p.*f; }) {}
    template <class Group>
    FieldRef(Group Record::*g, T Group::*f) : read([g, f](const Record& p) { return (p.*g).*f; }) {}
    T operator()(const Record& p) const { return read(p); }

    std::function<T(const Record&)> read;
};

// What a FieldCase's tolerance may say besides a plain distance.
inline constexpr double kExact = 0.0;       // the very value
inline constexpr double kFloatSteps = -1.0;  // within four float steps

// One row set to a real value (every other row at its default) and what one
// field of the record then holds: a float field within `tolerance`, or an
// integer field exactly.
template <class Record>
struct FieldCase {
    FieldCase(uint32_t row_, double real_, float Record::*f_, double expected_, double tolerance_ = kFloatSteps)
        : row(row_),
          real(real_),
          f([f_](const Record& p) { return p.*f_; }),
          expected(expected_),
          tolerance(tolerance_) {}
    FieldCase(uint32_t row_, double real_, int32_t Record::*i_, int32_t expected_)
        : row(row_), real(real_), i([i_](const Record& p) { return p.*i_; }), expected(expected_), tolerance(kExact) {}
    // A field of one of the record's field groups (its room and filter, its
    // envelope), named by the group member and the field in it.
    template <class Group>
    FieldCase(uint32_t row_, double real_, Group Record::*g, float Group::*f_, double expected_,
              double tolerance_ = kFloatSteps)
        : row(row_),
          real(real_),
          f([g, f_](const Record& p) { return (p.*g).*f_; }),
          expected(expected_),
          tolerance(tolerance_) {}
    template <class Group>
    FieldCase(uint32_t row_, double real_, Group Record::*g, int32_t Group::*i_, int32_t expected_)
        : row(row_),
          real(real_),
          i([g, i_](const Record& p) { return (p.*g).*i_; }),
          expected(expected_),
          tolerance(kExact) {}

    uint32_t row;
    double real;
    std::function<float(const Record&)> f;
    std::function<int32_t(const Record&)> i;
    double expected;
    double tolerance;
};

// Runs every case on a fresh set of defaults; in each record the envelope
// bends, which no row feeds, stay 0.
template <class Record>
void expectFields(const ParamDesc* table, uint32_t count, Record (*build)(const double*),
                  const std::type_identity_t<std::vector<FieldCase<Record>>>& cases) {
    std::vector<double> defaults(count);
    defaultReals(table, count, defaults.data());
    for (const FieldCase<Record>& c : cases) {
        SCOPED_TRACE(testing::Message() << table[c.row].key << " = " << c.real);
        std::vector<double> real = defaults;
        real[c.row] = c.real;
        const Record p = build(real.data());
        if (c.i) {
            EXPECT_EQ(c.i(p), static_cast<int32_t>(c.expected));
        } else if (c.tolerance == kFloatSteps) {
            EXPECT_FLOAT_EQ(c.f(p), static_cast<float>(c.expected));
        } else {
            EXPECT_NEAR(c.f(p), c.expected, c.tolerance);
        }
        EXPECT_EQ(curveFields(p).attackCurve, 0.0f);
        EXPECT_EQ(curveFields(p).decayCurve, 0.0f);
        EXPECT_EQ(curveFields(p).releaseCurve, 0.0f);
    }
}

}  // namespace lumbra::test
