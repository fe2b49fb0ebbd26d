/* Compiles our CLAP header as C, so its size checks hold for C code too. */
#include <clap/clap.h>
#include <stddef.h>

size_t lumbra_clap_c_sizes(int which);

size_t lumbra_clap_c_sizes(int which) {
   switch (which) {
   case 0: return sizeof(clap_plugin_t);
   case 1: return sizeof(clap_param_info_t);
   case 2: return sizeof(clap_preset_discovery_indexer_t);
   case 3: return offsetof(clap_process_t, in_events);
   default: return 0;
   }
}
