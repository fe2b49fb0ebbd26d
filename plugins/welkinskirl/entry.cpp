// The WelkinSkirl module: clap_entry, the plugin factory and the
// preset-discovery factory.
#include "plugins/entry.h"
#include "plugins/welkinskirl/member.h"

LUMBRA_PLUGIN_ENTRY(welkinskirl, welkinskirl::Member);
