// Small helpers shared by the plugins: the floating-point guard of process,
// clamping, the supported sample rates, the guards on what a host sends and
// on what reaches it, tail and meter arithmetic, the port descriptions, MIDI
// note decoding, the clock-thread mark and the flush request; the state
// stream helpers (plugins/state_stream.h) come with them.
//
// Threads: every function here is free of shared state except the clock
// mark, which is thread-local. DenormalGuard, clampTo, noteVelocity,
// noteOnAddressable, blockFinite, tailFrames, meterDecay and decodeMidi are
// real-time safe; requestFlush calls the host, which CLAP allows from any
// thread.
#pragma once

#include <clap/clap.h>

#include <cmath>
#include <cstdint>

#include "framework/presets/params.h"
#include "plugins/state_stream.h"

namespace lumbra::plugin {

// Switches flush-to-zero and denormals-are-zero on for its lifetime and
// restores the previous floating-point control state afterwards.
class DenormalGuard {
public:
    DenormalGuard() noexcept;
    ~DenormalGuard();
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
    uint64_t saved_ = 0;
};

// The host's view of a parameter row: the whole record zeroed, then id,
// name and module (the row's group, both cut to their fields), range and
// default in stored terms, no cookie; flags automatable and modulatable,
// plus stepped for an integer row and stepped and enum for a choice row.
void describeParam(const ParamDesc& row, clap_param_info_t* info);

// Value clamped to [lo, hi]: below lo gives lo, else the smaller of hi and v.
inline double clampTo(double v, double lo, double hi) {
    const double a = v < lo ? lo : v;
    return a < hi ? a : hi;
}

// The sample rates the engines are designed for. Below the floor some of
// their band limits would have to sit above the Nyquist frequency; the
// ceiling bounds what the rate-sized buffers may take.
inline constexpr double kMinSampleRate = 8000.0;
inline constexpr double kMaxSampleRate = 768000.0;
// Whether activate answers true: any positive, finite rate. A rate that is
// zero, negative, infinite or not a number is refused.
inline bool sampleRateAccepted(double rate) { return rate > 0.0 && std::isfinite(rate); }
// The rate a plugin runs its engines at for an accepted host rate: the rate
// itself inside kMinSampleRate..kMaxSampleRate, else the nearer bound. Outside
// the designed range the engines play their frames as at that bound (the
// sound moves in pitch and time with the host's rate), so the output stays
// as finite and bounded as at a designed rate, and the tail and meter decay,
// counted in frames, stay true.
inline double engineSampleRate(double rate) { return clampTo(rate, kMinSampleRate, kMaxSampleRate); }

// A host's note velocity as an engine takes it: 0..1, where a value that is
// not finite counts as 0 (an engine would spread it into every later block).
inline double noteVelocity(double v) { return std::isfinite(v) ? clampTo(v, 0.0, 1.0) : 0.0; }

// Whether a note-on names one key an engine can play: key 0..127, channel
// 0..15 and a port of 0 or more. Wildcards (-1) belong to note-offs and
// chokes; a note-on carrying one, or a value out of range, is dropped.
inline bool noteOnAddressable(int16_t port, int16_t channel, int16_t key) {
    return port >= 0 && channel >= 0 && channel <= 15 && key >= 0 && key <= 127;
}

// True when every sample of both channels is finite (no infinity, no NaN).
// The last guard of the audio path: a block that fails it is not given to
// the host. frames = 0 gives true.
bool blockFinite(const float* left, const float* right, uint32_t frames);

// Tail in frames: seconds x rate, clamped to 0..2e9 and cut toward zero.
uint32_t tailFrames(float seconds, double sampleRate);

// Peak-hold decay factor for a block of `frames` at `sampleRate`.
float meterDecay(uint32_t frames, double sampleRate);

// The port of a plugin with one stereo output (audio) or one note input
// (notes): index 0 in that direction, id 0, the given name; the output is the
// main port with no in-place pair, the input takes CLAP and MIDI notes and
// prefers CLAP. False for another index or direction or a null info.
bool stereoOutputPort(uint32_t index, bool isInput, const char* name, clap_audio_port_info_t* info);
bool noteInputPort(uint32_t index, bool isInput, const char* name, clap_note_port_info_t* info);

// What a MIDI event asks of a plugin's notes: status s, data d1 and d2 give
// channel s & 0x0F, key d1 & 0x7F and velocity (d2 & 0x7F) / 127; the port
// is the event's port index cut to 0..32767 (never a negative wildcard). Note on
// (0x90) with a velocity above 0 is NoteOn; note off (0x80), or note on with
// velocity 0, is NoteOff; controller (0xB0) 120 or 123, whatever its value,
// is AllOff; anything else is Ignored. Real-time safe.
struct MidiNote {
    enum Kind : uint8_t { Ignored = 0, NoteOn, NoteOff, AllOff };
    Kind kind = Ignored;
    int16_t port = 0;
    int16_t channel = 0;
    int16_t key = 0;
    double velocity = 0.0;
};
MidiNote decodeMidi(const clap_event_midi_t& event);

// True on a thread that a plugin started to tick its window.
bool onClockThread();
void markClockThread();

// Asks the host for a parameter flush (clap.params request_flush), when it
// offers one. Any thread.
void requestFlush(const clap_host_t* host);

}  // namespace lumbra::plugin
