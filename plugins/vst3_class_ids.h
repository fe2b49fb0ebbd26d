// The VST3 class id of each deliverable, by its CLAP plugin id. A host
// stores the class id in every saved session and finds the plugin by it, so
// these never change. They are the ids the wrapper made from the plugin ids
// in the first builds (a name-based SHA-1 UUID), pinned here so that no
// version of the wrapper can move them. The bytes are in the order the
// wrapper takes a component id (it swaps the first three groups into the
// SDK's byte order: the class id A0492C05-E6A7-55CA-... reads 05 2C 49 A0
// A7 E6 CA 55 ... here).
//
// Threads: constant data.
#pragma once

#include <cstdint>
#include <cstring>

namespace lumbra {

struct Vst3ClassId {
    const char* pluginId;
    uint8_t bytes[16];
};

inline constexpr Vst3ClassId kVst3ClassIds[] = {
    {"org.fennick.whirrcoppice",
     {0x05, 0x2C, 0x49, 0xA0, 0xA7, 0xE6, 0xCA, 0x55, 0xA2, 0x7A, 0xB4, 0xED, 0x0F, 0xE6, 0x7E, 0x46}},
    {"org.fennick.welkinskirl",
     {0xAF, 0x31, 0x1B, 0x07, 0x8E, 0xCA, 0xC9, 0x58, 0xB6, 0x8F, 0xFE, 0x28, 0xE9, 0x78, 0xE3, 0x0E}},
    {"org.fennick.kindleflicker",
     {0xE6, 0xAF, 0xD4, 0xA0, 0x55, 0xD1, 0x0F, 0x5B, 0x86, 0x31, 0x5C, 0x32, 0xB5, 0x88, 0xE6, 0xAF}},
    {"org.fennick.liltmarch",
     {0xC2, 0xBD, 0x78, 0xC1, 0xFC, 0x35, 0x84, 0x5F, 0xAA, 0xCE, 0x2C, 0x2C, 0x1E, 0xBC, 0xA6, 0xBE}},
    {"org.fennick.moorspindrift",
     {0x20, 0xA6, 0x5C, 0x2A, 0xBE, 0x39, 0x74, 0x51, 0xA1, 0x75, 0x6B, 0x83, 0x23, 0xAF, 0x9D, 0x7C}},
    {"org.fennick.lumbrascene",
     {0x1C, 0x69, 0x28, 0x57, 0xFC, 0x2F, 0x2E, 0x58, 0xB3, 0x1D, 0xC3, 0xE0, 0x9A, 0x9C, 0x22, 0x37}},
};

// The row of `pluginId`, null for a plugin without one (the wrapper then
// makes the id from the plugin id itself).
inline const Vst3ClassId* vst3ClassId(const char* pluginId) {
    for (const Vst3ClassId& row : kVst3ClassIds)
        if (std::strcmp(row.pluginId, pluginId) == 0) return &row;
    return nullptr;
}

}  // namespace lumbra
