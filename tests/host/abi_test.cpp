// Our CLAP header: the same layout from C and C++, and the exact id strings.
#include <clap/clap.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

// Checks one C header in two ways: the struct sizes a C compiler sees are compared with the ones
// the C++ compiler sees here, and the header's strings and numbers are compared with literals
// written out in tables. The C side is reached through a single function that takes a probe
// number, so the numbers passed here must stay in step with the cases of its switch. C linkage
// keeps the C++ compiler from mangling the name; without it the link to the C object would fail.
// The checks do not stop at a mismatch, so one run reports each of them.
extern "C" size_t lumbra_clap_c_sizes(int which);

namespace {

// The left side of each line was computed by the C compiler, the right side is computed here. A
// probe number the switch does not know returns 0, which no sizeof can equal, so a struct probe
// that lost its case fails instead of passing unnoticed.
TEST(HostClapHeader, CAndCxxAgreeOnLayout) {
    EXPECT_EQ(lumbra_clap_c_sizes(0), sizeof(clap_plugin_t));
    EXPECT_EQ(lumbra_clap_c_sizes(1), sizeof(clap_param_info_t));
    EXPECT_EQ(lumbra_clap_c_sizes(2), sizeof(clap_preset_discovery_indexer_t));
    // An offset depends on the size and alignment of the fields before it, so this probe checks a
    // position inside the struct and not just its total size.
    EXPECT_EQ(lumbra_clap_c_sizes(3), offsetof(clap_process_t, in_events));
}

// Factories and extensions are looked up by string at run time, so one wrong character still
// compiles and simply makes the other side answer that it has no such thing. The literals are
// repeated here so that an edit to the header cannot change both sides of the comparison.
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
        {CLAP_PORT_MONO, "mono"},
        {CLAP_PLUGIN_FEATURE_INSTRUMENT, "instrument"},
        {CLAP_PLUGIN_FEATURE_SYNTHESIZER, "synthesizer"},
        {CLAP_PLUGIN_FEATURE_STEREO, "stereo"},
    };
    // STREQ compares the characters; EXPECT_EQ on two char pointers would compare addresses, which
    // may differ for equal text.
    for (const Case& c : cases) EXPECT_STREQ(c.ours, c.published);
    // The largest 32-bit value, 4294967295, marks "no id", which leaves 0 free as an ordinary id.
    EXPECT_EQ(CLAP_INVALID_ID, 0xffffffffu);
}

// Both sides of the module boundary share this header, so a wrong value here
// would only show with another host or plugin: check against the published ones.
TEST(HostClapHeader, ConstantsAreThePublishedOnes) {
    // The name is carried as text because a failure would otherwise show two bare numbers and not
    // say which constant they belong to.
    struct Case {
        const char* name;
        // long long holds the signed and the unsigned 32-bit constants unchanged, so one table and
        // one comparison serve them all. Flags are written as shifts to show the bit: 1 << 4 is
        // 16, 1 << 10 is 1024.
        long long ours, published;
    } cases[] = {
        {"CLAP_VERSION_MAJOR", CLAP_VERSION.major, 1},
        {"CLAP_VERSION_MINOR", CLAP_VERSION.minor, 2},
        {"CLAP_NAME_SIZE", CLAP_NAME_SIZE, 256},
        {"CLAP_PATH_SIZE", CLAP_PATH_SIZE, 1024},
        {"CLAP_CORE_EVENT_SPACE_ID", CLAP_CORE_EVENT_SPACE_ID, 0},
        {"CLAP_EVENT_IS_LIVE", CLAP_EVENT_IS_LIVE, 1},
        {"CLAP_EVENT_DONT_RECORD", CLAP_EVENT_DONT_RECORD, 2},
        {"CLAP_EVENT_NOTE_ON", CLAP_EVENT_NOTE_ON, 0},
        {"CLAP_EVENT_NOTE_OFF", CLAP_EVENT_NOTE_OFF, 1},
        {"CLAP_EVENT_NOTE_CHOKE", CLAP_EVENT_NOTE_CHOKE, 2},
        {"CLAP_EVENT_NOTE_END", CLAP_EVENT_NOTE_END, 3},
        {"CLAP_EVENT_NOTE_EXPRESSION", CLAP_EVENT_NOTE_EXPRESSION, 4},
        {"CLAP_EVENT_PARAM_VALUE", CLAP_EVENT_PARAM_VALUE, 5},
        {"CLAP_EVENT_PARAM_MOD", CLAP_EVENT_PARAM_MOD, 6},
        {"CLAP_EVENT_PARAM_GESTURE_BEGIN", CLAP_EVENT_PARAM_GESTURE_BEGIN, 7},
        {"CLAP_EVENT_PARAM_GESTURE_END", CLAP_EVENT_PARAM_GESTURE_END, 8},
        {"CLAP_EVENT_TRANSPORT", CLAP_EVENT_TRANSPORT, 9},
        {"CLAP_EVENT_MIDI", CLAP_EVENT_MIDI, 10},
        {"CLAP_EVENT_MIDI_SYSEX", CLAP_EVENT_MIDI_SYSEX, 11},
        {"CLAP_EVENT_MIDI2", CLAP_EVENT_MIDI2, 12},
        {"CLAP_TRANSPORT_IS_PLAYING", CLAP_TRANSPORT_IS_PLAYING, 1 << 4},
        {"CLAP_PROCESS_ERROR", CLAP_PROCESS_ERROR, 0},
        {"CLAP_PROCESS_CONTINUE", CLAP_PROCESS_CONTINUE, 1},
        {"CLAP_PROCESS_CONTINUE_IF_NOT_QUIET", CLAP_PROCESS_CONTINUE_IF_NOT_QUIET, 2},
        {"CLAP_PROCESS_TAIL", CLAP_PROCESS_TAIL, 3},
        {"CLAP_PROCESS_SLEEP", CLAP_PROCESS_SLEEP, 4},
        {"CLAP_PARAM_IS_STEPPED", CLAP_PARAM_IS_STEPPED, 1 << 0},
        {"CLAP_PARAM_IS_HIDDEN", CLAP_PARAM_IS_HIDDEN, 1 << 2},
        {"CLAP_PARAM_IS_READONLY", CLAP_PARAM_IS_READONLY, 1 << 3},
        {"CLAP_PARAM_IS_AUTOMATABLE", CLAP_PARAM_IS_AUTOMATABLE, 1 << 5},
        {"CLAP_PARAM_IS_MODULATABLE", CLAP_PARAM_IS_MODULATABLE, 1 << 10},
        {"CLAP_PARAM_REQUIRES_PROCESS", CLAP_PARAM_REQUIRES_PROCESS, 1 << 15},
        {"CLAP_PARAM_IS_ENUM", CLAP_PARAM_IS_ENUM, 1 << 16},
        {"CLAP_PARAM_RESCAN_VALUES", CLAP_PARAM_RESCAN_VALUES, 1 << 0},
        {"CLAP_PARAM_RESCAN_TEXT", CLAP_PARAM_RESCAN_TEXT, 1 << 1},
        {"CLAP_PARAM_RESCAN_INFO", CLAP_PARAM_RESCAN_INFO, 1 << 2},
        {"CLAP_PARAM_RESCAN_ALL", CLAP_PARAM_RESCAN_ALL, 1 << 3},
        {"CLAP_PARAM_CLEAR_ALL", CLAP_PARAM_CLEAR_ALL, 1 << 0},
        {"CLAP_AUDIO_PORT_IS_MAIN", CLAP_AUDIO_PORT_IS_MAIN, 1 << 0},
        {"CLAP_NOTE_DIALECT_CLAP", CLAP_NOTE_DIALECT_CLAP, 1 << 0},
        {"CLAP_NOTE_DIALECT_MIDI", CLAP_NOTE_DIALECT_MIDI, 1 << 1},
        {"CLAP_NOTE_DIALECT_MIDI_MPE", CLAP_NOTE_DIALECT_MIDI_MPE, 1 << 2},
        {"CLAP_NOTE_DIALECT_MIDI2", CLAP_NOTE_DIALECT_MIDI2, 1 << 3},
        {"CLAP_LOG_DEBUG", CLAP_LOG_DEBUG, 0},
        {"CLAP_LOG_INFO", CLAP_LOG_INFO, 1},
        {"CLAP_LOG_WARNING", CLAP_LOG_WARNING, 2},
        {"CLAP_LOG_ERROR", CLAP_LOG_ERROR, 3},
        {"CLAP_LOG_FATAL", CLAP_LOG_FATAL, 4},
        {"CLAP_LOG_HOST_MISBEHAVING", CLAP_LOG_HOST_MISBEHAVING, 5},
        {"CLAP_LOG_PLUGIN_MISBEHAVING", CLAP_LOG_PLUGIN_MISBEHAVING, 6},
        {"CLAP_VOICE_INFO_SUPPORTS_OVERLAPPING_NOTES", CLAP_VOICE_INFO_SUPPORTS_OVERLAPPING_NOTES, 1},
        {"CLAP_PRESET_DISCOVERY_LOCATION_FILE", CLAP_PRESET_DISCOVERY_LOCATION_FILE, 0},
        {"CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN", CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, 1},
        {"CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT", CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT, 1 << 0},
        {"CLAP_PRESET_DISCOVERY_IS_USER_CONTENT", CLAP_PRESET_DISCOVERY_IS_USER_CONTENT, 1 << 1},
        {"CLAP_PRESET_DISCOVERY_IS_DEMO_CONTENT", CLAP_PRESET_DISCOVERY_IS_DEMO_CONTENT, 1 << 2},
        {"CLAP_PRESET_DISCOVERY_IS_FAVORITE", CLAP_PRESET_DISCOVERY_IS_FAVORITE, 1 << 3},
    };
    for (const Case& c : cases) EXPECT_EQ(c.ours, c.published) << c.name;
}

}  // namespace
