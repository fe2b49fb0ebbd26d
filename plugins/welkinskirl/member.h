// The wind member of the plugin family: what differs from the other
// members. Its identity and tables are the instrument's row; a click on the
// window's version label fires one vent clip.
#pragma once

#include <cstdint>

#include "plugins/plugin.h"
#include "welkinskirl/engine_params.h"
#include "welkinskirl/instrument.h"
#include "welkinskirl/wind_engine.h"
#include "welkinskirl/window_spec.h"

namespace welkinskirl {

struct Member {
    using Engine = WindEngine;
    using Instrument = welkinskirl::Instrument;
    using Page = welkinskirl::Page;
    static constexpr auto engineParams = welkinskirl::engineParams;
    static constexpr char kStateMagic[5] = "WLKN";
    static constexpr const char* kOutputPortName = "Wind Out";
    static constexpr uint32_t kVoiceCapacity = 16;
    static constexpr const char* kFallbackPresetName = "My Wind";
    static uint32_t voiceCount(const Engine& e) { return e.activeGustCount(); }
    static uint32_t eventCounter(const Engine& e) { return e.eventCounter; }
    static void trigger(Engine& e) { e.triggerVent(); }
};

using WelkinSkirlPlugin = lumbra::InstrumentPlugin<Member>;

}  // namespace welkinskirl
