// The one adapter over every engine, and the record builder that takes a
// type's identity from its instrument row and page. Each type's unit
// instantiates both privately with its own engine and counters; its facts
// are its row of kSceneFacts (scene/layers/layer_facts.h), which the engine keeps in
// instruments/<namespace>/scene_facts.h.
//
// Engine-facing rules: notes address key 60 on port 0, channel 0 with note
// id -1, so a second noteOn takes another voice by the engine's own rules;
// setParams builds the engine record on the stack and writes the layer's
// curves over the record's own.
#pragma once

#include <cstdint>
#include <type_traits>

#include "framework/engine/engine_contract.h"
#include "gui/instrument_page.h"
#include "scene/layers/layer_facts.h"
#include "scene/layers/layers.h"

namespace lumbrascene::detail {

// Engine: the class held by value. Params: its engineParams. Voices: the
// member function that counts its sounding voices. Events: a u32 data
// member counting events, or nullptr for none. Shot: the member function
// that fires a shot phrase, or nullptr for none.
template <class Engine, auto Params, auto Voices, auto Events, auto Shot>
    requires lumbra::EngineContract<Engine, lumbra::RecordOf<Params>>
class LayerAdapter final : public LayerEngine {
public:
    static LayerEngine* create() { return new LayerAdapter(); }

    void prepare(double sampleRate, uint32_t maxFrames) override { engine.prepare(sampleRate, maxFrames); }
    void reset() override { engine.reset(); }
    void setParams(const double* realValues, const EnvelopeCurves& curves) override {
        auto record = Params(realValues);
        if constexpr (requires { record.envelope; }) {
            writeCurves(record.envelope, curves);
        } else {
            writeCurves(record, curves);
        }
        engine.setParams(record);
    }
    void noteOn(double velocity) override { engine.noteOn(0, 0, kKey, -1, velocity); }
    void noteOff() override { engine.noteOff(0, 0, kKey, -1); }
    void allSoundOff() override { engine.allSoundOff(); }
    void fireShot() override {
        if constexpr (!std::is_same_v<decltype(Shot), std::nullptr_t>) (engine.*Shot)();
    }
    void process(float* left, float* right, uint32_t frames) override { engine.process(left, right, frames); }
    bool isSilent() const override { return engine.isSilent(); }
    uint32_t voiceCount() const override { return static_cast<uint32_t>((engine.*Voices)()); }
    uint32_t eventCount() const override {
        if constexpr (std::is_same_v<decltype(Events), std::nullptr_t>) {
            return 0;
        } else {
            return engine.*Events;
        }
    }

private:
    // Records hold their curves in an envelope member, or (the thunder's,
    // whose envelope has no decay or sustain rows) as fields of their own.
    template <class Fields>
    static void writeCurves(Fields& f, const EnvelopeCurves& curves) {
        f.attackCurve = curves.attack;
        f.decayCurve = curves.decay;
        f.releaseCurve = curves.release;
    }

    static constexpr int16_t kKey = 60;
    Engine engine;
};

// The page a lumbra::InstrumentPage was made over, for its palette.
template <class PageGlue>
struct PageOf;
template <const lumbra::InstrumentRow& Row, const lumbra::WindowSpec& Page, class Ornament>
struct PageOf<lumbra::InstrumentPage<Row, Page, Ornament>> {
    static constexpr const lumbra::WindowSpec& kPage = Page;
};

// The record of type `index`, from its row of kSceneFacts.
template <class Glue, class PageGlue, class Adapter>
constexpr LayerType layerRecord(int32_t index) {
    const SceneFacts& f = kSceneFacts[index];
    return LayerType{
        index,
        Glue::kRow.displayName,
        f.label,
        PageOf<PageGlue>::kPage.palette[lumbra::kAccent],  // the instrument's accent is the layer's colour
        &Glue::paramTable,
        Glue::kRow.paramCount,
        &Glue::librarySpec,
        f.defaultPreset,
        f.defaultLevelDb,
        f.defaults,
        f.defaultCount,
        f.pinned,
        f.pinnedCount,
        f.shotLevelParam,
        f.startRateParam,
        f.fixedVoiceLimit != 0 ? -1 : static_cast<int32_t>(Glue::kRow.voiceLimitRow),
        f.fixedVoiceLimit,
        &Adapter::create,
        &PageGlue::windowSpec,
        &PageGlue::createOrnament,
    };
}

}  // namespace lumbrascene::detail
