/*
 * Drives the state stream helpers through fake host streams that move few bytes per call or stop
 * early. Fields are put into a byte buffer, written out through one `Stream`, then read back from
 * the same object after its position is rewound. The second test feeds a stored string through
 * streams with different limits, then tries a refusing writer and null streams.
 */
#include "plugins/state_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace plugin = lumbra::plugin;

// A host stream over a byte buffer that moves at most `chunk` bytes a call
// and refuses (returns 0) once `limit` bytes have gone through.
struct Stream {
    // Reads and writes share `pos`, so a test that writes and then reads must set it back to 0 in
    // between.
    std::vector<uint8_t> bytes;
    size_t pos = 0;
    size_t chunk = 1;
    size_t limit = static_cast<size_t>(-1);
    // Both host structs hold `this` as their context, so a copied `Stream` would still act on the
    // original object.
    clap_istream_t in{this, read};
    clap_ostream_t out{this, write};

    // Gives the smallest of what was asked, the chunk, the bytes left and the allowance left. At
    // the end of the data that is 0, not a negative error code.
    static int64_t read(const clap_istream_t* s, void* buffer, uint64_t size) {
        auto* self = static_cast<Stream*>(s->ctx);
        // Taking the smaller of `limit` and `pos` first keeps the unsigned subtraction from
        // wrapping once `pos` is past `limit`.
        const size_t n = std::min({static_cast<size_t>(size), self->chunk, self->bytes.size() - self->pos,
                                   self->limit - std::min(self->limit, self->pos)});
        std::memcpy(buffer, self->bytes.data() + self->pos, n);
        self->pos += n;
        return static_cast<int64_t>(n);
    }
    static int64_t write(const clap_ostream_t* s, const void* buffer, uint64_t size) {
        auto* self = static_cast<Stream*>(s->ctx);
        const size_t n = std::min({static_cast<size_t>(size), self->chunk, self->limit - std::min(self->limit, self->pos)});
        const auto* p = static_cast<const uint8_t*>(buffer);
        self->bytes.insert(self->bytes.end(), p, p + n);
        self->pos += n;
        return static_cast<int64_t>(n);
    }
};

TEST(StateStream, FieldsRoundTripThroughShortReadsAndWrites) {
    std::vector<uint8_t> buf;
    plugin::putBytes(buf, "LSCN", 4);
    plugin::putU32(buf, 0x01020304u);
    plugin::putF64(buf, -2.5);
    plugin::putString(buf, "", 4096);
    plugin::putString(buf, std::string(5000, 'x'), 4096);  // cut to its first 4096 bytes
    // Magic 4, integer 4, double 8, then a 4-byte length for the empty string, and a 4-byte length
    // plus 4096 bytes for the cut one: 4120 in all.
    EXPECT_EQ(buf.size(), 4u + 4 + 8 + 4 + 4 + 4096);
    EXPECT_EQ(buf[4], 0x04);  // little-endian
    EXPECT_EQ(plugin::getU32(buf.data() + 4), 0x01020304u);
    EXPECT_EQ(plugin::getF64(buf.data() + 8), -2.5);

    Stream s;
    // Three is smaller than every fixed field, so even a 4-byte integer needs two calls and the
    // helpers must loop.
    s.chunk = 3;  // every call moves at most three bytes
    ASSERT_TRUE(plugin::writeAll(&s.out, buf.data(), buf.size()));
    EXPECT_EQ(s.bytes, buf);

    s.pos = 0;
    uint8_t magic[4];
    uint32_t u = 0;
    double d = 0.0;
    // Starts with text in it, to show that reading a zero-length string clears the target.
    std::string empty = "old", text;
    ASSERT_TRUE(plugin::readAll(&s.in, magic, 4));
    ASSERT_TRUE(plugin::readU32(&s.in, u));
    ASSERT_TRUE(plugin::readF64(&s.in, d));
    ASSERT_TRUE(plugin::readString(&s.in, empty, 4096));
    ASSERT_TRUE(plugin::readString(&s.in, text, 4096));
    EXPECT_EQ(std::memcmp(magic, "LSCN", 4), 0);
    EXPECT_EQ(u, 0x01020304u);
    EXPECT_EQ(d, -2.5);
    EXPECT_EQ(empty, "");
    EXPECT_EQ(text, std::string(4096, 'x'));
    EXPECT_FALSE(plugin::readU32(&s.in, u));  // the stream has ended
    // A failed read leaves the caller's value as it was.
    EXPECT_EQ(u, 0x01020304u);
}

TEST(StateStream, RefusalsAndLimits) {
    std::vector<uint8_t> buf;
    plugin::putString(buf, "abcdef", 4096);
    struct Case {
        const char* what;
        size_t limit;      // bytes the stream gives before refusing
        uint32_t maxLength;
        bool ok;
    };
    // The stored text takes 10 bytes: a 4-byte length and 6 letters. A maximum of 6 is therefore
    // still accepted, a limit of 7 leaves 3 letters, and a limit of 2 cuts the length itself.
    const Case cases[] = {
        {"whole text", 10, 6, true},
        {"length above the limit", 10, 5, false},
        {"stream ends inside the text", 7, 6, false},
        {"stream ends inside the length", 2, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stream s;
        s.bytes = buf;
        s.chunk = 4;
        s.limit = c.limit;
        std::string text;
        EXPECT_EQ(plugin::readString(&s.in, text, c.maxLength), c.ok);
        if (c.ok) {
            EXPECT_EQ(text, "abcdef");
        }
    }

    Stream refusing;
    // With the default chunk of 1, five single bytes go through and the sixth call returns 0,
    // which must end the write as a failure.
    refusing.limit = 5;
    const uint8_t bytes[8] = {};
    EXPECT_FALSE(plugin::writeAll(&refusing.out, bytes, sizeof bytes));
    // The stream is already used up here, yet writing nothing still counts as success.
    EXPECT_TRUE(plugin::writeAll(&refusing.out, bytes, 0));
    EXPECT_FALSE(plugin::writeAll(nullptr, bytes, 1));
    uint8_t into[1];
    EXPECT_FALSE(plugin::readAll(nullptr, into, 1));
}

}  // namespace
