// A vendor CLAP extension through which a plugin names the preset-file key of
// each parameter ("count", "rate_shift"), which clap_param_info_t has no
// field for: its name is the display name and its module the group path.
// Hosts that know the extension (lumbra-render) accept a key wherever they
// accept a parameter name; others never ask for it.
//
// Thread rule: [thread-safe]. get_key reads constant tables only; it never
// allocates, locks or blocks.
#pragma once

#include <clap/clap.h>

static const CLAP_CONSTEXPR char LUMBRA_EXT_PARAM_KEYS[] = "org.lumbra.param-keys/1";

typedef struct lumbra_plugin_param_keys {
    // Copies the key of the parameter with this id into `key` (at most
    // `size` bytes with the terminator). False when there is no such
    // parameter, it has no key (a read-only value no preset holds), or the
    // key does not fit.
    bool(CLAP_ABI* get_key)(const clap_plugin_t* plugin, clap_id param_id, char* key, uint32_t size);
} lumbra_plugin_param_keys_t;
