// The KindleFlicker module: clap_entry, the plugin factory and the
// preset-discovery factory.
#include "plugins/entry.h"
#include "plugins/kindleflicker/member.h"

LUMBRA_PLUGIN_ENTRY(kindleflicker, kindleflicker::Member);
