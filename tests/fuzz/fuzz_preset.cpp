// libFuzzer target for the preset text reader, the pack reader and typed
// parameter text. Every input goes through all three.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/presets/params.h"
#include "framework/presets/preset.h"

namespace {

using lumbra::ParamDesc;
using lumbra::ParamKind;

// The surface row in kRows repeats this array's length as its label count 4 and its range 0 to 3,
// so a label added here needs both changed.
const char* const kLabels[] = {"Leaf", "Stone", "Metal", "Puddle"};

// Each row's first field equals its position, and fuzzPreset uses the index a preset value carries
// to look up its row here, so keep the two in step.
const ParamDesc kRows[] = {
    {0, "drop_pitch", "Drop Pitch", "Rain", 0, 1, 0.5, ParamKind::Log, 100, 5000, "Hz", nullptr, 0, ""},
    {1, "surface", "Surface", "Rain", 0, 3, 0, ParamKind::Choice, 0, 0, "", kLabels, 4, ""},
    {2, "level", "Level", "Output", -60, 12, 0, ParamKind::Linear, 0, 0, "dB", nullptr, 0, ""},
    {3, "chirp", "Chirp", "Rain", 0, 999, 0, ParamKind::Integer, 0, 0, "", nullptr, 0, ""},
    {4, "clumping", "Clumping", "Rain", -1, 1, 0.5, ParamKind::Percent, 0, 0, "%", nullptr, 0, ""},
    {5, "hold", "Hold", "Output", 0, 10, 1, ParamKind::Linear, 0, 0, "s", nullptr, 0, ""},
    {6, "grain", "Grain", "Echo", 0, 1, 0.5, ParamKind::Log, 1, 15000, "ms", nullptr, 0, ""},
    {7, "dist", "Distance", "Rain", 0, 20, 1, ParamKind::Linear, 0, 0, "km", nullptr, 0, ""},
};
constexpr uint32_t kCount = sizeof kRows / sizeof kRows[0];
const lumbra::PresetContext kCtx = {"FuzzTest", "fuzztest", kRows, kCount};

// Unlike assert, this still acts when NDEBUG is defined, and libFuzzer reports the abort as a
// crash together with the input.
void check(bool condition) {
    if (!condition) std::abort();
}

// Infinity needs no check of its own, because the finite ends of each row shut it out.
void checkStored(const ParamDesc& row, double v) {
    check(!std::isnan(v));
    check(v >= row.min && v <= row.max);
}

void fuzzPreset(const char* data, size_t size) {
    lumbra::PresetData out;
    std::string error;
    if (!lumbra::parsePreset(kCtx, data, size, out, error)) {
        check(!error.empty());
        return;
    }
    for (const auto& pair : out.values) {
        // This has to come first: an index past the table would make the next line read outside
        // kRows.
        check(pair.first < kCount);
        checkStored(kRows[pair.first], pair.second);
    }
    // Whatever was read writes out as text that reads back, and a second
    // round settles: writing what the written text reads gives that text.
    const std::string first = lumbra::formatPreset(kCtx, out);
    lumbra::PresetData again;
    // The first text is not compared with the input or with the second, since reading may change
    // how a value is written. Only the second round has to repeat itself exactly.
    check(lumbra::parsePreset(kCtx, first.data(), first.size(), again, error));
    const std::string second = lumbra::formatPreset(kCtx, again);
    lumbra::PresetData third;
    check(lumbra::parsePreset(kCtx, second.data(), second.size(), third, error));
    check(lumbra::formatPreset(kCtx, third) == second);
}

void fuzzPack(const std::string& text) {
    std::string name;
    std::vector<lumbra::PresetPackEntry> entries;
    std::string error;
    const bool ok = lumbra::parsePresetPack(kCtx, text, name, entries, error);
    // A failed read passes whatever the error holds, so this demands one thing: success leaves the
    // error empty.
    check(ok == error.empty() || !ok);
    if (!ok) return;
    check(!entries.empty());
    for (const auto& e : entries) {
        lumbra::PresetData d;
        std::string err;
        // The result is dropped on purpose: an entry of a readable pack may still be refused as a
        // preset, as long as reading it does not crash.
        lumbra::parsePreset(kCtx, e.text.data(), e.text.size(), d, err);
    }
    const std::string written = lumbra::formatPresetPack(kCtx, name, entries);
    std::string name2;
    std::vector<lumbra::PresetPackEntry> entries2;
    check(lumbra::parsePresetPack(kCtx, written, name2, entries2, error));
    check(entries2.size() >= entries.size());
}

void fuzzTypedText(const std::string& text) {
    char buf[64];
    for (const ParamDesc& row : kRows) {
        // Starting from the default gives the two conversions below an initialised value even when
        // the text is refused.
        double v = row.defaultValue;
        if (lumbra::paramTextToValue(row, text.c_str(), &v)) checkStored(row, v);
        lumbra::paramValueToText(row, v, buf, sizeof buf);
        // The trip to real units and back may round, so the result need only stay in range, not
        // equal v.
        checkStored(row, lumbra::realToParam(row, lumbra::paramToReal(row, v)));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    fuzzPreset(text, size);
    // The fuzzer's bytes have no terminating zero. The copy adds the one that c_str() needs in
    // fuzzTypedText.
    const std::string s(text, size);
    fuzzPack(s);
    if (size <= 256) fuzzTypedText(s);
    return 0;
}
