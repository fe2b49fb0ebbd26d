// The plugins' state streams: little-endian fields appended to a byte
// buffer, the host's stream written or read in full (short writes and reads
// retried), texts with a length in front, and the family's state record
// built from them.
//
//   std::vector<uint8_t> bytes;
//   plugin::putBytes(bytes, "MAGC", 4);
//   plugin::putU32(bytes, 1);
//   plugin::putF64(bytes, value);
//   plugin::putString(bytes, name, 4096);
//   ok = plugin::writeAll(stream, bytes.data(), bytes.size());
//
//   uint32_t version; double v; std::string name;
//   ok = plugin::readU32(stream, version) && plugin::readF64(stream, v) &&
//        plugin::readString(stream, name, 4096);
//
// Threads: no shared state. Everything here reads or writes a host stream
// or grows a buffer: main thread only (state save and load), never the audio
// thread.
#pragma once

#include <clap/clap.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lumbra::plugin {

// Appends a little-endian u32, an IEEE-754 double in little-endian byte
// order, or raw bytes.
void putU32(std::vector<uint8_t>& out, uint32_t v);
void putF64(std::vector<uint8_t>& out, double v);
void putBytes(std::vector<uint8_t>& out, const void* data, size_t size);
// Appends the length of `text` cut to `maxLength` as a u32, then that many
// of its bytes (no terminator).
void putString(std::vector<uint8_t>& out, const std::string& text, uint32_t maxLength);

// The little-endian u32 or double at `p`.
uint32_t getU32(const uint8_t* p);
double getF64(const uint8_t* p);

// Writes all bytes, each call to write getting the rest; false when the
// stream is missing or a write returns 0 or less.
bool writeAll(const clap_ostream_t* stream, const uint8_t* data, size_t size);
// Reads exactly `size` bytes, repeating read for the rest after a short
// read; false when the stream is missing or a read returns 0 or less first.
bool readAll(const clap_istream_t* stream, uint8_t* data, size_t size);
// One little-endian u32 or double read in full; `v` is unchanged on false.
bool readU32(const clap_istream_t* stream, uint32_t& v);
bool readF64(const clap_istream_t* stream, double& v);
// A u32 length, then that many bytes into `text`. False for a failed read
// or a length above `maxLength` (`text` is then unspecified); a length of 0
// gives the empty text.
bool readString(const clap_istream_t* stream, std::string& text, uint32_t maxLength);

// The single-instrument state record: magic, version 1, count, then
// (u32 id, f64 value) pairs.
std::vector<uint8_t> encodeState(const char magic[4], const std::vector<std::pair<uint32_t, double>>& entries);
// Reads a whole state record into `entries`. False, with `entries` in an
// unspecified state, for a short stream, a wrong magic, a version above 1,
// a count above 4096 or a value that is not a finite number.
bool decodeState(const clap_istream_t* stream, const char magic[4],
                 std::vector<std::pair<uint32_t, double>>& entries);

}  // namespace lumbra::plugin
