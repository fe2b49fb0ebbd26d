// Construction, lifecycle and the engine hand-off of the scene plugin; its
// CLAP entry points and extension table are the family's (ClapGlue).
#include "scene/plugin/plugin.h"

#include <cstring>

#include "plugins/clap_glue.h"
#include "plugins/plugin_support.h"
#include "scene/document/builtin_scenes.h"

namespace lumbrascene {

namespace {

const char* const kFeatures[] = {"instrument", "synthesizer", "stereo", "ambient", "texture", "noise", nullptr};

}  // namespace

const clap_plugin_descriptor_t kDescriptor{
    CLAP_VERSION,
    kPluginId,
    kPluginName,
    kFactoryPresetRow.vendor,
    "",
    "",
    "",
    kPluginVersion,
    "Nature scenes from every Lumbra instrument at once: rain, thunder, waves, wind, birds, rivers, fire, "
    "insects and the night, layered and mixed. No samples.",
    kFeatures,
};

namespace {

// The slot's render state (and its meter's holds) as an empty or freshly
// installed slot has it.
void clearSlotRender(SlotState& s, lumbra::PeakHolds& meter) {
    s.held = false;
    s.releasing = false;
    s.tailSeconds = 0.0;
    s.startCountdown = -1.0;
    s.shotCountdown = -1.0;
    for (float& m : s.panCurrent) m = 0.0f;
    s.mixGain = 0.0f;
    s.blockPeakL = s.blockPeakR = 0.0f;
    meter.holdL = meter.holdR = 0.0f;
}

// Every tail of a chain cut, as a retired or reset slot leaves it.
void cutChain(fx::Chain& chain) { chain.reset(); }

}  // namespace

LumbraScenePlugin::LumbraScenePlugin(const clap_host_t* h)
    : host(h),
      params(fullTable(), kHostParamCount),
      editor(h) {
    const auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this));
    for (uint32_t s = 0; s < kSlotCount; ++s) {
        SlotState& slot = slots[s];
        const LayerType& type = layerType(static_cast<int>(s / kInstancesPerType));
        slot.realValues.assign(type.paramCount, 0.0);
        const lumbra::ParamDesc* rows = type.params();
        for (uint32_t e = 0; e < type.paramCount; ++e)
            if (rows[e].key && std::strcmp(rows[e].key, "seed") == 0) slot.seedIndex = static_cast<int32_t>(e);
        slot.rng.reseed(address + (s + 1) * 0x9E3779B9u);
        slotDirty[s].store(true);
        pending[s].store(nullptr);
        retired[s].store(nullptr);
        installed[s].store(false);
        muted[s].store(false);
        soloed[s].store(false);
        layerVoiceCount[s].store(0);
        layerEventCount[s].store(0);
    }
    for (auto& d : fxDirty) d.store(true);
    envelope.sustain = 1.0f;
    envelope.attackCoef = envelope.decayCoef = envelope.releaseCoef = 0.01f;

    lumbra::ClapGlue<LumbraScenePlugin>::fill(plugin, &kDescriptor, this);
}

// The editor goes first (its clock thread calls into the fields below),
// then the engines.
LumbraScenePlugin::~LumbraScenePlugin() {
    editor.close();
    deleteEngines();
}

// Main thread, audio thread not processing: every engine of every slot.
void LumbraScenePlugin::deleteEngines() {
    for (uint32_t s = 0; s < kSlotCount; ++s) {
        SlotState& slot = slots[s];
        delete slot.engine;
        slot.engine = nullptr;
        engaged &= ~(uint64_t(1) << s);
        delete slot.surplus;
        slot.surplus = nullptr;
        delete pending[s].exchange(nullptr);
        delete retired[s].exchange(nullptr);
        installed[s].store(false);
    }
}

bool LumbraScenePlugin::activate(double rate, uint32_t, uint32_t frames) {
    if (!lumbra::plugin::sampleRateAccepted(rate)) return false;
    sampleRate = lumbra::plugin::engineSampleRate(rate);
    maxFrames = frames == 0 ? 1 : frames;
    glideCoef = 1.0f - std::exp(-1.0f / (0.015f * static_cast<float>(sampleRate)));
    scratchL.assign(maxFrames, 0.0f);
    scratchR.assign(maxFrames, 0.0f);
    envelopeBuffer.assign(maxFrames, 0.0f);
    deleteEngines();
    for (uint32_t s = 0; s < kSlotCount; ++s) {
        SlotState& slot = slots[s];
        clearSlotRender(slot, layerMeters[s]);
        if (!slotIsActive(static_cast<int>(s))) continue;
        // The audio thread is not running: the engine goes straight in.
        LayerEngine* engine = preparedEngine(static_cast<int>(s));
        slot.engine = engine;
        engaged |= uint64_t(1) << s;
        installed[s].store(true);
    }
    for (uint32_t b = 0; b < kChainCount; ++b) {
        chains[b].activate(static_cast<float>(sampleRate), maxFrames, chainDry);
        fxDirty[b].store(true);
    }
    active.store(true);
    ensureFx();
    for (auto& d : slotDirty) d.store(true);
    sceneDirty.store(true);
    clearGate();
    clearTone();
    gainCurrent = -1.0f;
    return true;
}

// The host sends no note-off for a key held across a deactivation: the held
// keys go with it, so the next activation starts with the gate closed.
void LumbraScenePlugin::deactivate() {
    active.store(false);
    deleteEngines();
    for (fx::Chain& chain : chains) chain.deactivate();
    clearGate();
}

// Every voice ends, as CLAP's reset asks, the held keys with them.
void LumbraScenePlugin::reset() {
    for (uint32_t s = 0; s < kSlotCount; ++s) {
        if (slots[s].engine) slots[s].engine->reset();
        clearSlotRender(slots[s], layerMeters[s]);
    }
    for (fx::Chain& chain : chains) cutChain(chain);
    clearGate();
    clearTone();
}

void LumbraScenePlugin::clearGate() {
    std::memset(heldNotes, 0, sizeof(heldNotes));
    envelope.level = 0.0f;
    envelope.stage = lumbra::Adsr::Idle;
    envelope.bendActive = 0;
    gateOpen = false;
}

void LumbraScenePlugin::clearTone() {
    for (lumbra::OnePole& hp : highpass) hp.state = 0.0f;
    for (lumbra::Svf& f : svf) f.clear();
}

void LumbraScenePlugin::onMainThread() {
    callbackRequested.store(false);
    deleteRetired();
    ensureEngines();
    ensureFx();
    editor.onMainThread();
}

void LumbraScenePlugin::deleteRetired() {
    if (lumbra::plugin::onClockThread()) return;
    for (auto& r : retired) delete r.exchange(nullptr);
}

void LumbraScenePlugin::ensureEngines() {
    if (!active.load()) return;
    // Engines are made and deleted on the main thread only; the clock
    // thread leaves the work to the next on_main_thread.
    if (lumbra::plugin::onClockThread()) {
        requestMainThread();
        return;
    }
    for (uint32_t s = 0; s < kSlotCount; ++s) {
        if (!slotIsActive(static_cast<int>(s))) {
            delete pending[s].exchange(nullptr);
            continue;
        }
        if (installed[s].load() || pending[s].load() != nullptr) continue;
        LayerEngine* engine = preparedEngine(static_cast<int>(s));
        LayerEngine* expected = nullptr;
        if (!pending[s].compare_exchange_strong(expected, engine)) delete engine;
    }
}

LayerEngine* LumbraScenePlugin::preparedEngine(int slot) const {
    LayerEngine* engine = makeEngine(slot / static_cast<int>(kInstancesPerType));
    engine->prepare(sampleRate, maxFrames);
    return engine;
}

LayerEngine* LumbraScenePlugin::makeEngine(int type) const {
    return engineMaker ? engineMaker(type) : layerType(type).create();
}

void LumbraScenePlugin::requestMainThread() {
    if (host && !callbackRequested.exchange(true) && host->request_callback) host->request_callback(host);
}

bool LumbraScenePlugin::retire(int s) {
    SlotState& slot = slots[s];
    LayerEngine* expected = nullptr;
    if (!retired[s].compare_exchange_strong(expected, slot.engine)) {
        requestMainThread();
        return false;
    }
    slot.engine = nullptr;
    engaged &= ~(uint64_t(1) << s);
    clearSlotRender(slot, layerMeters[s]);
    cutChain(chains[s]);
    installed[s].store(false);
    layerMeters[s].clear();
    layerVoiceCount[s].store(0, std::memory_order_relaxed);
    requestMainThread();
    return true;
}

// A surplus engine goes back to the main thread through `retired`, or to
// `pending` when that is busy; when both are busy it stays with the slot
// (never played) until a later block.
void LumbraScenePlugin::handOffSurplus(uint32_t s, LayerEngine* engine) {
    SlotState& slot = slots[s];
    if (!engine) {
        engine = slot.surplus;
        slot.surplus = nullptr;
    }
    LayerEngine* expected = nullptr;
    if (!retired[s].compare_exchange_strong(expected, engine)) {
        expected = nullptr;
        if (!pending[s].compare_exchange_strong(expected, engine)) slot.surplus = engine;
    }
    requestMainThread();
}

void LumbraScenePlugin::installPending() {
    bool missing = false;
    for (uint32_t s = 0; s < kSlotCount; ++s) {
        SlotState& slot = slots[s];
        // Most blocks find nothing: a plain load first spares the exchange.
        LayerEngine* engine = pending[s].load(std::memory_order_relaxed) ? pending[s].exchange(nullptr) : nullptr;
        if (engine && !slot.engine) {
            slot.engine = engine;
            engaged |= uint64_t(1) << s;
            clearSlotRender(slot, layerMeters[s]);
            slotDirty[s].store(true);
            installed[s].store(true);
        } else if (engine) {
            // A second engine made while the first was being installed.
            handOffSurplus(s, engine);
        }
        if (slot.surplus) handOffSurplus(s, nullptr);
        if (!slot.engine && slotIsActive(static_cast<int>(s)) && pending[s].load() == nullptr) missing = true;
    }
    if (missing) requestMainThread();
}

}  // namespace lumbrascene
