// The scene's process call and what feeds it: input events, the editor's
// edit ring, the slot and effect syncs; and the main thread's effect
// buffers (ensureFx).
#include <cmath>
#include <cstring>

#include "plugins/plugin_support.h"
#include "scene/plugin/plugin.h"

namespace lumbrascene {

// Whatever is neither an effect nor a slot id falls through to the scene flag. Callers store the
// value before they call this: the process loop takes the flag first and reads the values after,
// so a flag set ahead of its value could be spent on the old one.
void LumbraScenePlugin::markDirty(uint32_t id) {
    const IdPlace place = placeOfId(id);
    if (place.kind == IdPlace::Fx)
        fxDirty[place.index].store(true);
    else if (place.kind == IdPlace::Slot)
        slotDirty[place.index].store(true);
    else
        sceneDirty.store(true);
}

// The id indexes the full table with no range check, so it has to be tested with isRealParam or
// built from the id helpers beforehand.
double LumbraScenePlugin::realValue(uint32_t id) const { return params.real(fullTable()[id]); }

// ---- editor thread ---------------------------------------------------------

void LumbraScenePlugin::setParam(uint32_t id, double value) {
    // The id test guards the table lookup below, and a NaN or infinity is dropped here before it
    // can reach the stored values.
    if (!isRealParam(id) || !std::isfinite(value)) return;
    // The host is told v, the value store returned, not the raw argument.
    const double v = params.store(fullTable()[id], value);
    markDirty(id);
    const IdPlace place = placeOfId(id);
    // Rows below kSlotParamOffset are the engine's own parameters. Those from it on (level, pan,
    // stereo, curves, shot rate) belong to the slot, so changing them leaves the layer preset
    // unedited while the scene preset is still marked.
    if (place.kind == IdPlace::Slot && place.row < kSlotParamOffset) layerPresets[place.index].edited = true;
    scenePreset.edited = true;
    // Both process and paramsFlush drain this ring; the flush request is made only when the push
    // succeeded.
    if (edits.push({id, v, lumbra::GuiEdit::Value})) lumbra::plugin::requestFlush(host);
}

// The 0.0 is filler: a gesture mark stores no value and sets no dirty flag. It goes through the
// same ring as setParam's values, so the host is told of the gesture along with them.
void LumbraScenePlugin::beginEdit(uint32_t id) {
    if (!isRealParam(id)) return;
    if (edits.push({id, 0.0, lumbra::GuiEdit::Begin})) lumbra::plugin::requestFlush(host);
}

void LumbraScenePlugin::endEdit(uint32_t id) {
    if (!isRealParam(id)) return;
    if (edits.push({id, 0.0, lumbra::GuiEdit::End})) lumbra::plugin::requestFlush(host);
}

// ---- audio thread ----------------------------------------------------------

void LumbraScenePlugin::drainGuiEdits(const clap_output_events_t* out) { edits.drain(out); }

// One bit for each channel and key. Channel 1, key 60 is bit 188, which is bit 60 of word 2. There
// is no range check, so channel must be 0 to 15 and key 0 to 127. It is a set, not a count: two
// note-ons of one key are undone by a single note-off.
void LumbraScenePlugin::holdNote(int16_t channel, int16_t key, bool on) {
    const uint32_t bit = static_cast<uint32_t>(channel) * 128u + static_cast<uint32_t>(key);
    if (on)
        heldNotes[bit >> 6] |= uint64_t(1) << (bit & 63);
    else
        heldNotes[bit >> 6] &= ~(uint64_t(1) << (bit & 63));
}

// Any pair without a negative goes straight to holdNote, so the upper limits have to be tested by
// the caller, as handleEvent does.
void LumbraScenePlugin::releaseNotes(int16_t channel, int16_t key) {
    if (channel < 0 || key < 0)
        std::memset(heldNotes, 0, sizeof(heldNotes));
    else
        holdNote(channel, key, false);
}

// Parameter events only store a value and raise a flag. The syncs run later in the process loop,
// so many changes landing on one sample cost one sync for each scene, slot or chain they touch.
void LumbraScenePlugin::handleEvent(const clap_event_header_t* ev) {
    // Type numbers have meaning only within their event space, so the space is tested along with
    // the type before any cast.
    if (!ev || ev->space_id != CLAP_CORE_EVENT_SPACE_ID || ev->type > CLAP_EVENT_MIDI) return;
    switch (ev->type) {
        case CLAP_EVENT_NOTE_ON:
        case CLAP_EVENT_NOTE_OFF:
        case CLAP_EVENT_NOTE_CHOKE: {
            // The cast holds because every CLAP event struct begins with its header.
            auto* n = reinterpret_cast<const clap_event_note_t*>(ev);
            if (ev->type == CLAP_EVENT_NOTE_ON) {
                // Tested first, as holdNote turns the channel and key directly into a word index.
                if (lumbra::plugin::noteOnAddressable(n->port_index, n->channel, n->key))
                    holdNote(n->channel, n->key, true);
            } else if (n->port_index >= -1 && n->channel <= 15 && n->key <= 127) {
                // A negative key or channel clears the whole set; a key, channel
                // or port beyond the range names nothing and is dropped.
                releaseNotes(n->channel, n->key);
            }
            return;
        }
        case CLAP_EVENT_PARAM_VALUE: {
            auto* p = reinterpret_cast<const clap_event_param_value_t*>(ev);
            if (!isRealParam(p->param_id) || !std::isfinite(p->value)) return;
            // Unlike setParam, nothing is pushed to the edit ring: the value came from the host
            // and needs no echo.
            params.storeFromHost(fullTable()[p->param_id], p->value);
            markDirty(p->param_id);
            // A layer switched on may need effect buffers, which ensureFx prepares on the main
            // thread; this thread only asks for it.
            if (isLayerActiveId(p->param_id)) requestMainThread();
            return;
        }
        case CLAP_EVENT_PARAM_MOD: {
            auto* p = reinterpret_cast<const clap_event_param_mod_t*>(ev);
            // A note_id of 0 or more aims the modulation at a single note. The scene keeps one
            // amount per parameter, so such events are dropped.
            if (p->note_id >= 0 || !isRealParam(p->param_id) || !std::isfinite(p->amount)) return;
            params.storeMod(p->param_id, p->amount);
            markDirty(p->param_id);
            return;
        }
        case CLAP_EVENT_MIDI: {
            const lumbra::plugin::MidiNote m =
                lumbra::plugin::decodeMidi(*reinterpret_cast<const clap_event_midi_t*>(ev));
            // MIDI notes share the held set with CLAP notes, so a key may be pressed by one kind
            // and released by the other.
            if (m.kind == lumbra::plugin::MidiNote::NoteOn)
                holdNote(m.channel, m.key, true);
            else if (m.kind == lumbra::plugin::MidiNote::NoteOff)
                holdNote(m.channel, m.key, false);
            else if (m.kind == lumbra::plugin::MidiNote::AllOff)
                std::memset(heldNotes, 0, sizeof(heldNotes));
            return;
        }
        default:
            return;
    }
}

// A flush carries parameter values and modulation only; notes wait for process.
void LumbraScenePlugin::paramsFlush(const clap_input_events_t* in, const clap_output_events_t* out) {
    if (in && in->size && in->get) {
        const uint32_t count = in->size(in);
        for (uint32_t i = 0; i < count; ++i) {
            const clap_event_header_t* ev = in->get(in, i);
            // Event times are ignored, as there is no block to split. The flags raised here wait
            // for the next process call to be synced.
            if (ev && (ev->type == CLAP_EVENT_PARAM_VALUE || ev->type == CLAP_EVENT_PARAM_MOD)) handleEvent(ev);
        }
    }
    // Runs even when there is no input list, so the editor's edits still reach the host.
    drainGuiEdits(out);
}

// process, stage by stage:
//   1. check the buffers, guard the floating-point state;
//   2. transport and tempo (a tempo change re-syncs every chain);
//   3. drain the editor's edits into the host's output events;
//   4. install engines the main thread handed over;
//   5. split the block at each input event (and at maxFrames): apply the
//      events, the dirty scene, slot and chain settings, render; a layer's
//      block or the output holding a sample that is not finite is silenced
//      and what made it cleared (guardSlot, guardOutput);
//   6. meters, voice and event counts.
clap_process_status LumbraScenePlugin::process(const clap_process_t* p) {
    if (!p || p->audio_outputs_count < 1 || !p->audio_outputs || p->audio_outputs[0].channel_count < 2)
        return CLAP_PROCESS_ERROR;
    lumbra::plugin::DenormalGuard fp;
    // A host that supplies only 64-bit buffers leaves data32 null, which ends in the error below.
    float** data = p->audio_outputs[0].data32;
    float* left = data ? data[0] : nullptr;
    float* right = data ? data[1] : nullptr;
    if (!left || !right) return CLAP_PROCESS_ERROR;
    // Before activation nothing is sized for a block: silence, and an error.
    if (!active.load(std::memory_order_relaxed)) {
        std::memset(left, 0, sizeof(float) * p->frames_count);
        std::memset(right, 0, sizeof(float) * p->frames_count);
        return CLAP_PROCESS_ERROR;
    }

    // Without a transport, or with one that carries no tempo, the scene goes to 120, not to the
    // last tempo known. A tempo of zero or less keeps the current one.
    double candidate = 120.0;
    if (!p->transport) {
        // With no transport the host counts as playing, so the gate that follows the transport
        // stays open.
        transportPlaying = true;
    } else {
        transportPlaying = (p->transport->flags & CLAP_TRANSPORT_IS_PLAYING) != 0;
        if (p->transport->flags & CLAP_TRANSPORT_HAS_TEMPO)
            candidate = p->transport->tempo > 0.0 ? p->transport->tempo : tempo;
    }
    // A NaN tempo already failed the test against zero above; an infinite one passes it and is
    // stopped here.
    if (candidate != tempo && std::isfinite(candidate)) {
        tempo = candidate;
        for (auto& d : fxDirty) d.store(true);
    }

    drainGuiEdits(p->out_events);
    // Done before the loop, so the slot syncs and the render below already find the new engines.
    installPending();

    const uint32_t frames = p->frames_count;
    const clap_input_events_t* in = p->in_events;
    const uint32_t count = in && in->size && in->get ? in->size(in) : 0;
    uint32_t pos = 0;
    uint32_t e = 0;
    while (pos < frames) {
        const clap_event_header_t* next = nullptr;
        while (e < count) {
            const clap_event_header_t* ev = in->get(in, e);
            // An event whose time is already past is applied at pos as well, not skipped.
            if (!ev || ev->time > pos) {
                next = ev;
                break;
            }
            handleEvent(ev);
            ++e;
        }
        uint32_t end = frames;
        if (next && next->time > pos && next->time < frames) end = next->time;
        // renderBlock fills its envelope and scratch buffers with one value per sample, so no
        // sub-block may exceed maxFrames. With 512 frames, an event at 100 and maxFrames 256, the
        // parts are 0 to 100, 100 to 356 and 356 to 512.
        if (end - pos > maxFrames) end = pos + maxFrames;

        // A flag is read before it is taken: most blocks find none set, and
        // one set after the read is taken by the next block.
        const auto take = [](std::atomic<bool>& dirty) {
            // Cleared before the sync reads the values: a change arriving during the sync raises
            // the flag again and is picked up later, where clearing afterwards would lose it.
            return dirty.load(std::memory_order_relaxed) && dirty.exchange(false);
        };
        if (take(sceneDirty)) syncScene();
        // syncSlot needs an engine, so only engaged slots are visited. The flag of another slot
        // stays set until it is engaged.
        forEngaged([&](uint32_t s) {
            if (take(slotDirty[s])) syncSlot(static_cast<int>(s));
        });
        for (uint32_t b = 0; b < kChainCount; ++b)
            if (take(fxDirty[b])) syncFx(static_cast<int>(b));

        renderBlock(left + pos, right + pos, end - pos);
        guardOutput(left + pos, right + pos, end - pos);
        pos = end;
        // A null event ends the list.
        if (!next && e < count) e = count;
    }

    meters.update(left, right, frames, sampleRate);
    // One decay for the whole host block, shared by the layer meters, however many parts it was
    // split into.
    const float d = meters.decayFor(frames, sampleRate);
    forEngaged([&](uint32_t s) {
        SlotState& slot = slots[s];
        layerMeters[s].hold(slot.blockPeakL, slot.blockPeakR, d);
        // mixSlot gathers these peaks across the sub-blocks, so they start from zero again for the
        // next host block.
        slot.blockPeakL = slot.blockPeakR = 0.0f;
        layerVoiceCount[s].store(slot.engine->voiceCount(), std::memory_order_relaxed);
        layerEventCount[s].store(slot.engine->eventCount(), std::memory_order_relaxed);
    });
    return CLAP_PROCESS_CONTINUE;
}

void LumbraScenePlugin::slotRealValues(int s, double* out) const {
    // Slots of one type lie side by side, so the division gives the type: with four instances per
    // type, slot 5 would be of type 1.
    const LayerType& type = layerType(s / static_cast<int>(kInstancesPerType));
    const lumbra::ParamDesc* table = fullTable();
    const uint32_t base = engineParamId(static_cast<uint32_t>(s), 0);
    for (uint32_t i = 0; i < type.paramCount; ++i) {
        const lumbra::ParamDesc& row = table[base + i];
        // A pinned parameter takes the type's fixed value, whatever is stored for its id. The
        // caller's array needs room for paramCount values.
        if (const ParamOverride* pin = pinnedParam(type, i))
            out[i] = lumbra::paramToReal(row, pin->value);
        else
            out[i] = realValue(base + i);
    }
}

// Turns stored values into what the render loop reads. Gain and pan are written only as targets;
// renderSlot and mixSlot glide to them, so a sync in mid-note makes no step.
void LumbraScenePlugin::syncSlot(int s) {
    SlotState& slot = slots[s];
    const LayerType& type = layerType(s / static_cast<int>(kInstancesPerType));
    const uint32_t base = engineParamId(static_cast<uint32_t>(s), 0);
    slotRealValues(s, slot.realValues.data());
    EnvelopeCurves curves;
    curves.attack = static_cast<float>(realValue(base + kSlotParamOffset + kSlotAttackCurve));
    curves.decay = static_cast<float>(realValue(base + kSlotParamOffset + kSlotDecayCurve));
    curves.release = static_cast<float>(realValue(base + kSlotParamOffset + kSlotReleaseCurve));
    slot.engine->setParams(slot.realValues.data(), curves);
    // A negative index means the type has no such parameter.
    if (type.shotLevelParam >= 0) {
        slot.shotLevel = static_cast<float>(slot.realValues[static_cast<size_t>(type.shotLevelParam)]);
        slot.shotRate = static_cast<float>(realValue(base + kSlotParamOffset + kSlotShotRate));
    }
    if (type.startRateParam >= 0)
        slot.startRate = static_cast<float>(slot.realValues[static_cast<size_t>(type.startRateParam)]);
    // A seed of 0 tells renderSlot to leave the generator running on instead of reseeding it.
    slot.seed = slot.seedIndex >= 0 ? static_cast<int32_t>(slot.realValues[static_cast<size_t>(slot.seedIndex)]) : 0;
    const double level = realValue(base + kSlotParamOffset + kSlotLevel);
    // The bottom of the range is true silence: -60 dB would otherwise leave a gain of 0.001. A
    // level of -6 gives about 0.501.
    slot.gain = level <= -59.9 ? 0.0f : static_cast<float>(std::pow(10.0, 0.05 * level));
    const double pan = realValue(base + kSlotParamOffset + kSlotPan);
    const int mode = static_cast<int>(realValue(base + kSlotParamOffset + kSlotStereo));
    // The matrix is left = m0 L + m1 R, right = m2 L + m3 R. Mode 1 sums both inputs and places
    // the sum at equal power: pan 0 gives about 0.707 throughout, pan -1 gives 1 on the left and 0
    // on the right.
    if (mode == 1) {
        const double angle = (pan + 1.0) * 0.25 * M_PI;
        const auto c = static_cast<float>(std::cos(angle));
        const auto sn = static_cast<float>(std::sin(angle));
        slot.panTarget[0] = c;
        slot.panTarget[1] = c;
        slot.panTarget[2] = sn;
        slot.panTarget[3] = sn;
    } else if (pan > 0.0) {
        // The other modes only turn down the side panned away from: pan 0.25 gives left 0.75 and
        // right 1.
        slot.panTarget[0] = static_cast<float>(1.0 - pan);
        slot.panTarget[1] = 0.0f;
        slot.panTarget[2] = 0.0f;
        slot.panTarget[3] = 1.0f;
    } else {
        // Pan 0 comes here too and gives the identity matrix.
        slot.panTarget[0] = 1.0f;
        slot.panTarget[1] = 0.0f;
        slot.panTarget[2] = 0.0f;
        slot.panTarget[3] = static_cast<float>(1.0 + pan);
    }
}

void LumbraScenePlugin::syncFx(int b) {
    double real[kFxParamCount];
    const uint32_t base = fxParamId(static_cast<uint32_t>(b), 0);
    for (uint32_t f = 0; f < kFxParamCount; ++f) real[f] = realValue(base + f);
    bool on[kFxKindCount];
    fx::switchesFromReal(real, on);
    // Settings synced to tempo never see a value of 1 or less; 120 stands in.
    const double bpm = tempo > 1.0 ? tempo : 120.0;
    const bool wanted = chains[b].sync(fx::settingsFromReal(real, bpm), on);
    // The audio thread prepares nothing itself; it asks for the main thread, where ensureFx does
    // it.
    if (wanted) requestMainThread();
}

// ---- main thread -------------------------------------------------------------

void LumbraScenePlugin::ensureFx() {
    if (!active.load()) return;
    // On the clock thread the work is put off to the main thread by a request.
    if (lumbra::plugin::onClockThread()) {
        requestMainThread();
        return;
    }
    for (uint32_t b = 0; b < kChainCount; ++b) {
        // The scene chain has no slot behind it, so it must be told apart before slotIsActive is
        // asked.
        if (b != kSceneChain && !slotIsActive(static_cast<int>(b))) continue;
        for (int k = 0; k < static_cast<int>(kFxKindCount); ++k) {
            // Kinds already prepared are passed over, so this can be called again at any time
            // without redoing work.
            if (storedValue(fxParamId(b, fxKind(k).first)) >= 0.5 && !chains[b].isReady(k))
                chains[b].prepareKind(k);
        }
    }
}

}  // namespace lumbrascene
