/*
 * Fills records for the host, decodes raw MIDI, tests and measures audio blocks, and sets the
 * floating-point mode they run in. The record-filling functions write through a pointer the caller
 * owns and keep no copy of it. State outlives a call in two places: the guard, which holds a saved
 * control register until its destructor runs, and a per-thread flag that one function sets and
 * another reads. The flush request is the one function here that calls into the host.
 */
#include "plugins/plugin_support.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace lumbra::plugin {

DenormalGuard::DenormalGuard() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    // The control register belongs to the running thread, so a guard has to be destroyed on the
    // thread that built it. Nested guards must end in reverse order, since each restores what it
    // found.
    const unsigned csr = _mm_getcsr();
    saved_ = csr;
    _mm_setcsr(csr | 0x8040u);  // flush-to-zero (bit 15) and denormals-are-zero (bit 6)
#elif defined(__aarch64__)
    uint64_t fpcr = 0;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
    saved_ = fpcr;
    __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr | (uint64_t(1) << 24)));  // FZ
#endif
}

DenormalGuard::~DenormalGuard() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_setcsr(static_cast<unsigned>(saved_));
#elif defined(__aarch64__)
    __asm__ __volatile__("msr fpcr, %0" : : "r"(saved_));
#endif
}

void describeParam(const ParamDesc& row, clap_param_info_t* info) {
    std::memset(info, 0, sizeof(*info));
    info->id = row.id;
    uint32_t flags = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_MODULATABLE;
    if (row.kind == ParamKind::Integer) flags |= CLAP_PARAM_IS_STEPPED;
    if (row.kind == ParamKind::Choice) flags |= CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM;
    info->flags = flags;
    info->cookie = nullptr;
    // A long name is cut to the field and still terminated; null is replaced because %s needs a
    // real string.
    std::snprintf(info->name, sizeof(info->name), "%s", row.name ? row.name : "");
    std::snprintf(info->module, sizeof(info->module), "%s", row.group ? row.group : "");
    info->min_value = row.min;
    info->max_value = row.max;
    info->default_value = row.defaultValue;
}

bool blockFinite(const float* left, const float* right, uint32_t frames) {
    // Compared as bits: with the sign cleared, a float is infinite or NaN
    // exactly when it is at least the bits of infinity. The integer maximum
    // vectorises where a float test would not.
    uint32_t top = 0;
    for (uint32_t i = 0; i < frames; ++i) {
        uint32_t l = 0, r = 0;
        std::memcpy(&l, left + i, sizeof l);
        std::memcpy(&r, right + i, sizeof r);
        // Minus infinity, 0xff800000, becomes 0x7f800000 here and fails the final test, while the
        // largest finite float, 0x7f7fffff, passes.
        l &= 0x7fffffffu;
        r &= 0x7fffffffu;
        top = l > top ? l : top;
        top = r > top ? r : top;
    }
    return top < 0x7f800000u;
}

uint32_t tailFrames(float seconds, double sampleRate) {
    const double t = static_cast<double>(seconds) * sampleRate;
    if (!(t >= 0.0)) return 0;  // negative (or not a number)
    // The cap comes before the cast, because converting a double beyond the range of uint32_t is
    // undefined; infinity ends here too.
    if (t > 2e9) return 2000000000u;
    return static_cast<uint32_t>(t);
}

float meterDecay(uint32_t frames, double sampleRate) {
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    // Exponential decay with a time constant of 0.35 seconds: 480 frames at 48000 Hz last 0.01 s
    // and give about 0.972. Factors of successive blocks multiply to the factor of their total
    // length, so the fall does not depend on block size.
    return static_cast<float>(std::exp(-(static_cast<double>(frames) / rate) / 0.35));
}

bool stereoOutputPort(uint32_t index, bool isInput, const char* name, clap_audio_port_info_t* info) {
    if (index != 0 || isInput || !info) return false;
    std::memset(info, 0, sizeof(*info));
    info->id = 0;
    std::snprintf(info->name, sizeof(info->name), "%s", name);
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}

bool noteInputPort(uint32_t index, bool isInput, const char* name, clap_note_port_info_t* info) {
    if (index != 0 || !isInput || !info) return false;
    std::memset(info, 0, sizeof(*info));
    info->id = 0;
    info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
    info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
    std::snprintf(info->name, sizeof(info->name), "%s", name);
    return true;
}

MidiNote decodeMidi(const clap_event_midi_t& event) {
    MidiNote note;
    const uint8_t status = event.data[0];
    note.port = static_cast<int16_t>(event.port_index & 0x7FFF);
    note.channel = status & 0x0F;
    note.key = event.data[1] & 0x7F;
    const int velocity = event.data[2] & 0x7F;
    note.velocity = velocity / 127.0;
    const uint8_t high = status & 0xF0;
    // The velocity test has to come first, as the next branch also takes 0x90. Bytes 0x93, 60, 0
    // thus give a NoteOff for channel 3, key 60.
    if (high == 0x90 && velocity > 0)
        note.kind = MidiNote::NoteOn;
    else if (high == 0x80 || high == 0x90)
        note.kind = MidiNote::NoteOff;
    else if (high == 0xB0 && (event.data[1] == 120 || event.data[1] == 123))
        note.kind = MidiNote::AllOff;
    return note;
}

namespace {
// Starts false in each new thread, so a thread has to mark itself before the query answers true
// there.
thread_local bool tClockThread = false;
}

bool onClockThread() { return tClockThread; }
void markClockThread() { tClockThread = true; }

void requestFlush(const clap_host_t* host) {
    if (!host || !host->get_extension) return;
    auto* params = static_cast<const clap_host_params_t*>(host->get_extension(host, CLAP_EXT_PARAMS));
    if (params && params->request_flush) params->request_flush(host);
}

}  // namespace lumbra::plugin
