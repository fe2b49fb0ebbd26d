/*
 * Gives the plugins their shared helpers: denormal handling for a scope, tail and meter
 * arithmetic, the byte form of saved state, a per-thread clock mark, and the calls that ask the
 * host for a flush or hand it edits. A state goes from encodeState through writeAll to the host's
 * stream and comes back through readAll inside decodeState. Numbers are stored low byte first by
 * shifting, so a record does not depend on the machine's byte order.
 */
#include "plugins/plugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace lumbra::plugin {

// The whole control register is kept before any bit is set, so the destructor can put this
// thread's floating-point settings back as they were. On other processors both do nothing.
DenormalGuard::DenormalGuard() noexcept {
#if defined(__x86_64__) || defined(__i386__)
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

uint32_t tailFrames(float seconds, double sampleRate) {
    const double t = static_cast<double>(seconds) * sampleRate;
    // Both tests must come before the cast, since converting a double outside the target's range
    // is undefined. 2 s at 48000 Hz gives 96000 frames, and an infinite tail ends at the cap.
    if (!(t >= 0.0)) return 0;  // negative (or not a number)
    if (t > 2e9) return 2000000000u;
    return static_cast<uint32_t>(t);
}

// An exponential with a time constant of 0.35 s: 480 frames at 48000 Hz last 0.01 s and give about
// 0.97. Two short blocks multiply to the same fade as one block of their joint length.
float meterDecay(uint32_t frames, double sampleRate) {
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    return static_cast<float>(std::exp(-(static_cast<double>(frames) / rate) / 0.35));
}

namespace {

void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void putF64(std::vector<uint8_t>& out, double v) {
    uint64_t bits = 0;
    // Copying the bit pattern keeps the value exact, so getF64 returns the very double that was
    // saved.
    std::memcpy(&bits, &v, sizeof(bits));
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

uint32_t getU32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

double getF64(const uint8_t* p) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= uint64_t(p[i]) << (8 * i);
    double v = 0.0;
    std::memcpy(&v, &bits, sizeof(v));
    return v;
}

constexpr uint32_t kMaxStateEntries = 4096;

}  // namespace

std::vector<uint8_t> encodeState(const char magic[4], const std::vector<std::pair<uint32_t, double>>& entries) {
    std::vector<uint8_t> out;
    // A 12-byte header (magic, the number 1, entry count), then 12 bytes per entry (id, value):
    // three entries take 48 bytes.
    out.reserve(12 + 12 * entries.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(magic[i]));
    putU32(out, 1);
    putU32(out, static_cast<uint32_t>(entries.size()));
    for (const auto& [id, value] : entries) {
        putU32(out, id);
        putF64(out, value);
    }
    return out;
}

bool writeAll(const clap_ostream_t* stream, const uint8_t* data, size_t size) {
    if (!stream || !stream->write) return false;
    size_t offset = 0;
    while (offset < size) {
        const int64_t n = stream->write(stream, data + offset, size - offset);
        // A return of 0 counts as failure too; otherwise a stream that takes nothing would keep
        // the loop running forever.
        if (n <= 0) return false;
        // The step is capped at what was left, so offset cannot pass size even if the stream
        // reports more than it was asked for.
        offset += static_cast<size_t>(n) < size - offset ? static_cast<size_t>(n) : size - offset;
    }
    return true;
}

bool readAll(const clap_istream_t* stream, uint8_t* data, size_t size) {
    if (!stream || !stream->read) return false;
    size_t offset = 0;
    while (offset < size) {
        const int64_t n = stream->read(stream, data + offset, size - offset);
        // A stream that ends early lands here, with data perhaps partly filled.
        if (n <= 0) return false;
        offset += static_cast<size_t>(n) < size - offset ? static_cast<size_t>(n) : size - offset;
    }
    return true;
}

// After a false return, entries may still hold what was read before the failure, so callers must
// use it only on true.
bool decodeState(const clap_istream_t* stream, const char magic[4],
                 std::vector<std::pair<uint32_t, double>>& entries) {
    entries.clear();
    uint8_t header[12];
    if (!readAll(stream, header, sizeof(header))) return false;
    if (std::memcmp(header, magic, 4) != 0) return false;
    if (getU32(header + 4) > 1) return false;
    const uint32_t count = getU32(header + 8);
    // The count comes from the stream, so it is bounded before it drives the loop and the growth
    // of entries.
    if (count > kMaxStateEntries) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t id[4];
        uint8_t value[8];
        if (!readAll(stream, id, sizeof(id)) || !readAll(stream, value, sizeof(value))) return false;
        const double v = getF64(value);
        if (!std::isfinite(v)) return false;
        entries.emplace_back(getU32(id), v);
    }
    return true;
}

namespace {
// One flag per thread, false until that thread marks itself; nothing here clears it again.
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

namespace lumbra {

void PeakHolds::update(const float* left, const float* right, uint32_t frames, double sampleRate) {
    if (frames == 0) return;
    float mL = 0.0f;
    float mR = 0.0f;
    for (uint32_t i = 0; i < frames; ++i) {
        const float a = std::fabs(left[i]);
        const float b = std::fabs(right[i]);
        if (a > mL) mL = a;
        if (b > mR) mR = b;
    }
    const float d = plugin::meterDecay(frames, sampleRate);
    holdL = std::max(holdL * d, mL);
    holdR = std::max(holdR * d, mR);
    peakL.store(holdL, std::memory_order_relaxed);
    peakR.store(holdR, std::memory_order_relaxed);
}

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
        // The -1 fields are CLAP's wildcards: the value applies to the parameter as a whole, not
        // to a single note or key.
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
        // Value edits took the other branch, so whatever is not Begin closes the gesture.
        ev.header.type = e.kind == GuiEdit::Begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END;
        ev.header.flags = 0;
        ev.param_id = e.paramId;
        out->try_push(out, &ev.header);
    }
}

}  // namespace lumbra
