// Our CLAP header: the same layout from C and C++, and the exact id strings.
#include <clap/clap.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

extern "C" size_t lumbra_clap_c_sizes(int which);

namespace {

TEST(HostClapHeader, CAndCxxAgreeOnLayout) {
    EXPECT_EQ(lumbra_clap_c_sizes(0), sizeof(clap_plugin_t));
    EXPECT_EQ(lumbra_clap_c_sizes(1), sizeof(clap_param_info_t));
    EXPECT_EQ(lumbra_clap_c_sizes(2), sizeof(clap_preset_discovery_indexer_t));
    EXPECT_EQ(lumbra_clap_c_sizes(3), offsetof(clap_process_t, in_events));
}

TEST(HostClapHeader, IdStringsAreThePublishedOnes) {
    struct Case {
        const char* ours;
        const char* published;
    } cases[] = {
        {CLAP_PLUGIN_FACTORY_ID, "clap.plugin-factory"},
        {CLAP_PRESET_DISCOVERY_FACTORY_ID, "clap.preset-discovery-factory/2"},
        {CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT, "clap.preset-discovery-factory/draft-2"},
        {CLAP_EXT_PARAMS, "clap.params"},
        {CLAP_EXT_AUDIO_PORTS, "clap.audio-ports"},
        {CLAP_EXT_NOTE_PORTS, "clap.note-ports"},
        {CLAP_EXT_STATE, "clap.state"},
        {CLAP_EXT_TAIL, "clap.tail"},
        {CLAP_EXT_VOICE_INFO, "clap.voice-info"},
        {CLAP_EXT_PRESET_LOAD, "clap.preset-load/2"},
        {CLAP_EXT_PRESET_LOAD_COMPAT, "clap.preset-load.draft/2"},
        {CLAP_EXT_GUI, "clap.gui"},
        {CLAP_EXT_TIMER_SUPPORT, "clap.timer-support"},
        {CLAP_EXT_LOG, "clap.log"},
        {CLAP_EXT_THREAD_CHECK, "clap.thread-check"},
        {CLAP_WINDOW_API_X11, "x11"},
        {CLAP_PORT_STEREO, "stereo"},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.ours, c.published);
    EXPECT_EQ(CLAP_INVALID_ID, 0xffffffffu);
    EXPECT_EQ(CLAP_EVENT_MIDI, 10);
    EXPECT_EQ(CLAP_PROCESS_SLEEP, 4);
}

}  // namespace
