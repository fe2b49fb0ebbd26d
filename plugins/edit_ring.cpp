/*
 * Builds one CLAP event on the stack from an edit and hands it to the host's output list.
 * EditRing::drain calls it for each queued edit and checks try_push first, because nothing here
 * does.
 */
#include "plugins/edit_ring.h"

namespace lumbra {

void pushEditEvent(const clap_output_events_t* out, const GuiEdit& e) {
    if (e.kind == GuiEdit::Value) {
        clap_event_param_value_t ev{};
        ev.header.size = sizeof(ev);
        ev.header.time = 0;
        ev.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        ev.header.type = CLAP_EVENT_PARAM_VALUE;
        ev.header.flags = 0;
        ev.param_id = e.paramId;
        ev.cookie = nullptr;
        // In CLAP -1 is the wildcard, so the value addresses the whole parameter, not one voice.
        ev.note_id = -1;
        ev.port_index = -1;
        ev.channel = -1;
        ev.key = -1;
        ev.value = e.value;
        out->try_push(out, &ev.header);
    } else {
        clap_event_param_gesture_t ev{};
        ev.header.size = sizeof(ev);
        ev.header.time = 0;
        ev.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        ev.header.type = e.kind == GuiEdit::Begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END;
        ev.header.flags = 0;
        ev.param_id = e.paramId;
        out->try_push(out, &ev.header);
    }
}

}  // namespace lumbra
