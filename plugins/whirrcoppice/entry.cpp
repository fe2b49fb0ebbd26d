// The WhirrCoppice module: clap_entry, the plugin factory and the
// preset-discovery factory.
#include "plugins/entry.h"
#include "plugins/whirrcoppice/member.h"

LUMBRA_PLUGIN_ENTRY(whirrcoppice, whirrcoppice::Member);
