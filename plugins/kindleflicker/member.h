// The fire member of the plugin family: what differs from the other
// members. Its identity and tables are the instrument's row. It has no
// one-shot, so a click on the window's version label does nothing.
#pragma once

#include <cstdint>

#include "kindleflicker/engine_params.h"
#include "kindleflicker/fire_engine.h"
#include "kindleflicker/instrument.h"
#include "kindleflicker/window_spec.h"
#include "plugins/plugin.h"

namespace kindleflicker {

struct Member {
    using Engine = FireEngine;
    using Instrument = kindleflicker::Instrument;
    using Page = kindleflicker::Page;
    static constexpr auto engineParams = kindleflicker::engineParams;
    static constexpr char kStateMagic[5] = "PTGL";
    static constexpr const char* kOutputPortName = "Fire Out";
    static constexpr uint32_t kVoiceCapacity = 8;
    static constexpr const char* kFallbackPresetName = "My Fire";
    // The meter counts sounding crackles, sizzles and settles; the counter
    // moves once per crackle or sizzle spawn (a burst counts once).
    static uint32_t voiceCount(const Engine& e) { return e.activeEventCount(); }
    static uint32_t eventCounter(const Engine& e) { return e.eventCounter; }
};

using KindleFlickerPlugin = lumbra::InstrumentPlugin<Member>;

}  // namespace kindleflicker
