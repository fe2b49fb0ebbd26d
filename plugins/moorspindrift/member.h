// The surf member of the plugin family: what differs from the other
// members. Its identity and tables are the instrument's row. The engine
// counts no events (the editor's counter stays 0 and the meter shows the
// wave limit) and has no one-shot trigger.
#pragma once

#include <cstdint>

#include "moorspindrift/engine_params.h"
#include "moorspindrift/instrument.h"
#include "moorspindrift/wave_engine.h"
#include "moorspindrift/window_spec.h"
#include "plugins/plugin.h"

namespace moorspindrift {

struct Member {
    using Engine = WaveEngine;
    using Instrument = moorspindrift::Instrument;
    using Page = moorspindrift::Page;
    static constexpr auto engineParams = moorspindrift::engineParams;
    // The family's shared magic, so insect, fire and surf states load into each other.
    static constexpr char kStateMagic[5] = "PTGL";
    static constexpr const char* kOutputPortName = "Surf Out";
    static constexpr uint32_t kVoiceCapacity = 16;
    static constexpr const char* kFallbackPresetName = "My Surf";
    static uint32_t voiceCount(const Engine& e) { return e.activeWaveCount(); }
};

using MoorSpindriftPlugin = lumbra::InstrumentPlugin<Member>;

}  // namespace moorspindrift
