// The bird member of the plugin family: what differs from the other
// members. Its identity and tables are the instrument's row; a click on the
// window's version label fires one shot phrase.
#pragma once

#include <cstdint>

#include "liltmarch/chirp_engine.h"
#include "liltmarch/engine_params.h"
#include "liltmarch/instrument.h"
#include "liltmarch/window_spec.h"
#include "plugins/plugin.h"

namespace liltmarch {

struct Member {
    using Engine = ChirpEngine;
    using Instrument = liltmarch::Instrument;
    using Page = liltmarch::Page;
    static constexpr auto engineParams = liltmarch::engineParams;
    static constexpr char kStateMagic[5] = "LTMR";
    static constexpr const char* kOutputPortName = "Bird Out";
    static constexpr uint32_t kVoiceCapacity = 16;
    static constexpr const char* kFallbackPresetName = "My Bird";
    // Chirps and woodpecker strikes sounding.
    static uint32_t voiceCount(const Engine& e) { return e.activeChirpCount(); }
    // Chirps started.
    static uint32_t eventCounter(const Engine& e) { return e.eventCounter; }
    static void trigger(Engine& e) { e.triggerShot(); }
};

using LiltMarchPlugin = lumbra::InstrumentPlugin<Member>;

}  // namespace liltmarch
