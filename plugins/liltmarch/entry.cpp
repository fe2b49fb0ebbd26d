// The LiltMarch module: clap_entry, the plugin factory and the
// preset-discovery factory.
#include "plugins/entry.h"
#include "plugins/liltmarch/member.h"

LUMBRA_PLUGIN_ENTRY(liltmarch, liltmarch::Member);
