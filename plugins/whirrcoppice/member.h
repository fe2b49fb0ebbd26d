// The insect member of the plugin family: what differs from the other
// members. Its identity and tables are the instrument's row.
#pragma once

#include <cstdint>

#include "plugins/plugin.h"
#include "whirrcoppice/engine_params.h"
#include "whirrcoppice/instrument.h"
#include "whirrcoppice/swarm_engine.h"
#include "whirrcoppice/window_spec.h"

namespace whirrcoppice {

struct Member {
    using Engine = SwarmEngine;
    using Instrument = whirrcoppice::Instrument;
    using Page = whirrcoppice::Page;
    static constexpr auto engineParams = whirrcoppice::engineParams;
    static constexpr char kStateMagic[5] = "PTGL";
    static constexpr const char* kOutputPortName = "Insects Out";
    static constexpr uint32_t kVoiceCapacity = 4;
    static constexpr const char* kFallbackPresetName = "My Swarm";
    static uint32_t voiceCount(const Engine& e) { return e.activeEventCount(); }
    static uint32_t eventCounter(const Engine& e) { return e.eventCounter; }
};

using WhirrCoppicePlugin = lumbra::InstrumentPlugin<Member>;

}  // namespace whirrcoppice
