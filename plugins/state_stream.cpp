/*
 * Packs numbers into bytes by shifting, so the layout is the same whatever the machine's byte
 * order, and unpacks them the same way. The put functions only grow a buffer, which writeAll then
 * hands to the host; the read functions pull a known number of bytes through readAll and decode
 * the numbers with getU32 and getF64. encodeState and decodeState join these into one record and
 * must agree on its field order and sizes.
 */
#include "plugins/state_stream.h"

#include <cmath>
#include <cstring>

namespace lumbra::plugin {

namespace {
// Bounds the loop in decodeState, whose count comes from the stream: at 12 bytes an entry, at most
// 49152 bytes are read after the header.
constexpr uint32_t kMaxStateEntries = 4096;
}  // namespace

void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void putF64(std::vector<uint8_t>& out, double v) {
    uint64_t bits = 0;
    // Shifts need an integer, so the double's bits are copied into one; memcpy does that without
    // breaking the aliasing rules.
    std::memcpy(&bits, &v, sizeof(bits));
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

void putBytes(std::vector<uint8_t>& out, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}

void putString(std::vector<uint8_t>& out, const std::string& text, uint32_t maxLength) {
    // The lengths are compared before narrowing, so a text too long for 32 bits is cut, not
    // wrapped.
    const uint32_t n = text.size() > maxLength ? maxLength : static_cast<uint32_t>(text.size());
    putU32(out, n);
    putBytes(out, text.data(), n);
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

bool writeAll(const clap_ostream_t* stream, const uint8_t* data, size_t size) {
    if (!stream || !stream->write) return false;
    size_t offset = 0;
    while (offset < size) {
        const int64_t n = stream->write(stream, data + offset, size - offset);
        if (n <= 0) return false;
        // The step is held to what is left even if the host reports more, so offset never passes
        // size and size - offset cannot wrap.
        offset += static_cast<size_t>(n) < size - offset ? static_cast<size_t>(n) : size - offset;
    }
    return true;
}

bool readAll(const clap_istream_t* stream, uint8_t* data, size_t size) {
    if (!stream || !stream->read) return false;
    size_t offset = 0;
    while (offset < size) {
        const int64_t n = stream->read(stream, data + offset, size - offset);
        if (n <= 0) return false;
        offset += static_cast<size_t>(n) < size - offset ? static_cast<size_t>(n) : size - offset;
    }
    return true;
}

bool readU32(const clap_istream_t* stream, uint32_t& v) {
    uint8_t b[4];
    if (!readAll(stream, b, sizeof(b))) return false;
    v = getU32(b);
    return true;
}

bool readF64(const clap_istream_t* stream, double& v) {
    uint8_t b[8];
    if (!readAll(stream, b, sizeof(b))) return false;
    v = getF64(b);
    return true;
}

bool readString(const clap_istream_t* stream, std::string& text, uint32_t maxLength) {
    uint32_t n = 0;
    if (!readU32(stream, n) || n > maxLength) return false;
    text.assign(n, '\0');
    return n == 0 || readAll(stream, reinterpret_cast<uint8_t*>(text.data()), n);
}

std::vector<uint8_t> encodeState(const char magic[4], const std::vector<std::pair<uint32_t, double>>& entries) {
    std::vector<uint8_t> out;
    // 12 header bytes, then 12 an entry (4 for the id, 8 for the value): three entries take 48.
    out.reserve(12 + 12 * entries.size());
    putBytes(out, magic, 4);
    putU32(out, 1);
    putU32(out, static_cast<uint32_t>(entries.size()));
    for (const auto& [id, value] : entries) {
        putU32(out, id);
        putF64(out, value);
    }
    return out;
}

bool decodeState(const clap_istream_t* stream, const char magic[4],
                 std::vector<std::pair<uint32_t, double>>& entries) {
    entries.clear();
    uint8_t header[12];
    if (!readAll(stream, header, sizeof(header))) return false;
    if (std::memcmp(header, magic, 4) != 0) return false;
    if (getU32(header + 4) > 1) return false;
    const uint32_t count = getU32(header + 8);
    if (count > kMaxStateEntries) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t id[4];
        uint8_t value[8];
        if (!readAll(stream, id, sizeof(id)) || !readAll(stream, value, sizeof(value))) return false;
        const double v = getF64(value);
        // Infinity and NaN are refused before the pair is stored; pairs read earlier stay in
        // entries.
        if (!std::isfinite(v)) return false;
        entries.emplace_back(getU32(id), v);
    }
    return true;
}

}  // namespace lumbra::plugin
