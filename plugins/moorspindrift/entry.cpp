// The MoorSpindrift module: clap_entry, the plugin factory and the
// preset-discovery factory.
#include "plugins/entry.h"
#include "plugins/moorspindrift/member.h"

LUMBRA_PLUGIN_ENTRY(moorspindrift, moorspindrift::Member);
