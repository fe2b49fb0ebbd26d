// Decoding and checking the vent recording. Playback is in wind_vents.cpp.
#include "welkinskirl/vents.h"

#include <atomic>

namespace welkinskirl {

namespace {

// Constant-initialised to null before any dynamic initialiser runs, so a recording installed from
// another unit's static initialiser is not overwritten.
std::atomic<const VentRecording*> gRecording{nullptr};

// Values of '+'..'z'; -1 marks the characters in that range that are not base64.
struct Inverse {
    // '+' is 43 and 'z' is 122, so 122 - 43 + 1 = 80 entries cover the range.
    int8_t value[80];
    constexpr Inverse() : value() {
        for (int8_t& v : value) v = -1;
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) value[alphabet[i] - '+'] = static_cast<int8_t>(i);
    }
};

constexpr Inverse kInverse;

}  // namespace

std::vector<int16_t> decodeVentText(const char* text) {
    std::vector<uint8_t> bytes;
    bytes.reserve(2485554);
    uint32_t bits = 0;
    int pending = 0;
    for (const char* p = text; p && *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < '+' || c > 'z') continue;
        const int v = kInverse.value[c - '+'];
        if (v < 0) continue;
        // Old bits shift off the top harmlessly, since only the low `pending` bits still count.
        // Over four characters `pending` goes 6, 12 to 4, 10 to 2, 8 to 0, giving three bytes.
        bits = (bits << 6) | static_cast<uint32_t>(v);
        pending += 6;
        if (pending >= 8) {
            pending -= 8;
            bytes.push_back(static_cast<uint8_t>(bits >> pending));
        }
    }
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    return samples;
}

VentClips makeVentClips(const char* text, const VentSpan* spans, uint32_t spanCount) {
    VentClips clips;
    clips.samples = decodeVentText(text);
    clips.spans = spans;
    clips.spanCount = spanCount;
    bool usable = spans && spanCount == kVentClipCount;
    const uint64_t size = clips.samples.size();
    // The sum is taken in 64 bits, because a 32-bit start plus length could wrap and pass the
    // check.
    for (uint32_t i = 0; usable && i < spanCount; ++i)
        usable = spans[i].length >= 1 && uint64_t{spans[i].start} + spans[i].length <= size;
    // `usable` is tested first, so null spans or a zero count are never indexed here.
    clips.usable = usable && uint64_t{spans[spanCount - 1].start} + spans[spanCount - 1].length == size;
    return clips;
}

void installVentRecording(const VentRecording* recording) { gRecording.store(recording); }

const VentClips& ventClips() {
    // Built once, so a recording installed after the first call has no effect.
    static const VentClips clips = [] {
        const VentRecording* r = gRecording.load();
        return r ? makeVentClips(r->base64, r->spans, r->spanCount) : VentClips{};
    }();
    return clips;
}

const std::vector<int16_t>& ventSamples() { return ventClips().samples; }

}  // namespace welkinskirl
