// A vendor CLAP extension through which a plugin tells what its preset
// reader passed over, or read otherwise than written, on its last preset
// load through clap.preset-load: a key no parameter has, a value clamped
// into its range, a line not read, a scene layer this version has no
// engine for, and the like, each by its line of the preset text. A host
// that knows the extension (lumbra-render) shows them as warnings; the load
// itself is what it is without them, and other hosts never ask.
//
// Thread rule: [main-thread]. The notes are those of the last load (a
// failed load, or one of a built-in without any, leaves none); reading them
// allocates nothing.
#pragma once

#include <clap/clap.h>

static const CLAP_CONSTEXPR char LUMBRA_EXT_PRESET_NOTES[] = "org.lumbra.preset-notes/1";

typedef struct lumbra_plugin_preset_notes {
    // How many notes the last preset load left.
    uint32_t(CLAP_ABI* count)(const clap_plugin_t* plugin);
    // Note `index`: the line of the preset text it is about (from 1) into
    // `line`, and its text into `text` (at most `size` bytes with the
    // terminator; a longer text is cut). False for an index beyond count.
    bool(CLAP_ABI* get)(const clap_plugin_t* plugin, uint32_t index, uint32_t* line, char* text, uint32_t size);
} lumbra_plugin_preset_notes_t;
