/*
 * lumbra's own declaration of the subset of the CLAP 1.2 C ABI that the
 * instruments, the headless host and the tests use.
 *
 * Names, constants, id strings and struct layouts follow the published
 * CLAP ABI, so code written against this header builds unchanged against an
 * installed CLAP SDK (CMake option LUMBRA_CLAP_INCLUDE_DIR).  Code includes
 * only <clap/clap.h> and never depends on how the declarations are split.
 *
 * Every struct carries a size check for x86-64 Linux.
 */
#ifndef LUMBRA_CLAP_CLAP_H
#define LUMBRA_CLAP_CLAP_H

#include <stddef.h>
#include <stdint.h>
#if !defined(__cplusplus)
#include <stdbool.h>
#endif

/* ------------------------------------------------------------------ macros */

#if defined(_WIN32)
#define CLAP_EXPORT __declspec(dllexport)
#else
/* Default visibility keeps a marked symbol in the module's dynamic symbol table even when the
   build hides symbols with -fvisibility=hidden; without it a host could not look up clap_entry by
   name. */
#define CLAP_EXPORT __attribute__((visibility("default")))
#endif

#if !defined(CLAP_ABI)
#if defined(_WIN32)
/* The calling convention is part of each function pointer's type, so host and plugin agree on it
   even if one side is compiled with a different default convention. */
#define CLAP_ABI __cdecl
#else
#define CLAP_ABI
#endif
#endif

#if defined(__cplusplus) && __cplusplus >= 201103L
#define CLAP_HAS_CXX11
/* Constants declared with this become compile-time constants in C++11 and later; in C, and in
   older C++, the macro is empty and they remain plain const objects. */
#define CLAP_CONSTEXPR constexpr
#else
#define CLAP_CONSTEXPR
#endif

#if defined(__cplusplus) && __cplusplus >= 201703L
#define CLAP_HAS_CXX17
/* The attribute is standard from C++17 on, so older modes and C get an empty macro instead of an
   unknown-attribute warning. */
#define CLAP_NODISCARD [[nodiscard]]
#else
#define CLAP_NODISCARD
#endif

#if defined(__cplusplus)
/* A mismatch stops the build, because a struct whose size differs from the other side's would have
   its fields read at wrong places at run time. The expected numbers assume 8-byte pointers. */
#define LUMBRA_CLAP_SIZE_CHECK(type, bytes) static_assert(sizeof(type) == (bytes), #type " size")
/* The offset check catches what the size check cannot: two fields swapped, or padding moved, with
   the total left unchanged. */
#define LUMBRA_CLAP_OFFSET_CHECK(type, field, bytes) \
   static_assert(offsetof(type, field) == (bytes), #type "." #field " offset")
#else
/* C spells the same check _Static_assert (C11), so a C file including this header is held to the
   same layout as a C++ one. */
#define LUMBRA_CLAP_SIZE_CHECK(type, bytes) _Static_assert(sizeof(type) == (bytes), #type " size")
#define LUMBRA_CLAP_OFFSET_CHECK(type, field, bytes) \
   _Static_assert(offsetof(type, field) == (bytes), #type "." #field " offset")
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ----------------------------------------------------------------- version */

typedef struct clap_version {
   /* Three unpadded 32-bit words. In the larger structs that begin with a version, the 12 bytes
      are followed by 4 bytes of padding, because a pointer comes next. */
   uint32_t major;
   uint32_t minor;
   uint32_t revision;
} clap_version_t;

/* These are plain integer macros so that the comparisons below also work in #if lines, where a
   typed constant could not be used. */
#define CLAP_VERSION_MAJOR 1
#define CLAP_VERSION_MINOR 2
#define CLAP_VERSION_REVISION 2

/* This expands to a braced list, so it can initialise a clap_version_t, including one nested in a
   larger static struct, but it is not an expression that can be assigned or passed as it stands. */
#define CLAP_VERSION_INIT                                                                          \
   { (uint32_t)CLAP_VERSION_MAJOR, (uint32_t)CLAP_VERSION_MINOR, (uint32_t)CLAP_VERSION_REVISION }

/* Compares major, then minor, then revision, each later part counting only when the earlier ones
   are equal. With 1.2.2 here, LT(1, 2, 3) fails on major and minor and is true through 2 < 3,
   while LT(1, 1, 9) is false because minor 2 is not below 1. */
#define CLAP_VERSION_LT(maj, min, rev)                                                             \
   ((CLAP_VERSION_MAJOR < (maj)) ||                                                                \
    ((maj) == CLAP_VERSION_MAJOR && CLAP_VERSION_MINOR < (min)) ||                                 \
    ((maj) == CLAP_VERSION_MAJOR && (min) == CLAP_VERSION_MINOR && CLAP_VERSION_REVISION < (rev)))
#define CLAP_VERSION_EQ(maj, min, rev)                                                             \
   (((maj) == CLAP_VERSION_MAJOR) && ((min) == CLAP_VERSION_MINOR) && ((rev) == CLAP_VERSION_REVISION))
/* Defined as the negation of LT, so exactly one of the two holds for a given version: GE(1, 2, 2)
   is true because LT(1, 2, 2) is false. */
#define CLAP_VERSION_GE(maj, min, rev) (!CLAP_VERSION_LT(maj, min, rev))

/* Internal linkage gives each translation unit its own copy, so defining the constant in a header
   causes no duplicate symbols at link time. */
static const CLAP_CONSTEXPR clap_version_t CLAP_VERSION = CLAP_VERSION_INIT;

/* Looks at major alone: 1.0.0 and 2.0.0 both pass, and 0.26.0 does not. The body stays a single
   return statement so that it remains a valid constexpr function in C++11. */
CLAP_NODISCARD static inline CLAP_CONSTEXPR bool clap_version_is_compatible(const clap_version_t v) {
   /* versions 0.x.y were pre-releases */
   return v.major >= 1;
}

LUMBRA_CLAP_SIZE_CHECK(clap_version_t, 12);

/* ------------------------------------------------- string sizes, ids, time */

enum {
   /* Capacities of the fixed char arrays in the info structs, terminating zero included: a name
      holds at most 255 bytes of text. Changing either number moves the fields behind those arrays
      and breaks the ABI. */
   CLAP_NAME_SIZE = 256,
   CLAP_PATH_SIZE = 1024,
};

/* A 32-bit key chosen by the side that declares the object, unlike an index, which is just a
   position in a list. */
typedef uint32_t clap_id;
/* The largest 32-bit value is reserved to mean "no id", so no real parameter, port or timer may
   use it. */
static const CLAP_CONSTEXPR clap_id CLAP_INVALID_ID = UINT32_MAX;

/* Beat positions are fixed point with 31 fractional bits: 1.5 beats is stored as 1.5 * 2147483648
   = 3221225472. Divide by the factor as a double to get beats back, since integer division would
   drop the fraction. The LL suffix matters because shifting a 32-bit int by 31 does not fit its
   positive range. */
static const CLAP_CONSTEXPR int64_t CLAP_BEATTIME_FACTOR = 1LL << 31;
/* Seconds use the same scale as beats, but the two types are both int64_t aliases, so the compiler
   does not notice when one is passed for the other. */
static const CLAP_CONSTEXPR int64_t CLAP_SECTIME_FACTOR = 1LL << 31;
typedef int64_t clap_beattime;
typedef int64_t clap_sectime;

/* seconds since the UNIX epoch; 0 means unknown */
typedef uint64_t clap_timestamp;
static const CLAP_CONSTEXPR clap_timestamp CLAP_TIMESTAMP_UNKNOWN = 0;

typedef struct clap_universal_plugin_id {
   /* The abi string tells in which plugin format the id is to be understood, so two ids match only
      if both strings match. */
   const char *abi; /* "clap", "vst3", ... */
   const char *id;
} clap_universal_plugin_id_t;

LUMBRA_CLAP_SIZE_CHECK(clap_universal_plugin_id_t, 16);

/* ------------------------------------------------------------------ events */

typedef struct clap_event_header {
   /* A receiver can copy or step over an event of unknown type by this many bytes. It therefore
      has to be the size of the whole concrete struct, for example 40 for clap_event_note_t, not
      16. */
   uint32_t size;     /* event size including this header */
   uint32_t time;     /* sample offset within the buffer */
   /* Type numbers have a meaning only within their space, so compare this with
      CLAP_CORE_EVENT_SPACE_ID before looking at type. */
   uint16_t space_id; /* event space */
   uint16_t type;     /* event type */
   uint32_t flags;    /* clap_event_flags */
} clap_event_header_t;

/* 4 + 4 + 2 + 2 + 4 = 16 bytes with no padding; the event structs below begin their own fields at
   offset 16. */
LUMBRA_CLAP_SIZE_CHECK(clap_event_header_t, 16);

/* The numbers CLAP_EVENT_NOTE_ON to CLAP_EVENT_MIDI2 belong to this space. An event from another
   space may carry the same type number with an entirely different struct behind it. */
static const CLAP_CONSTEXPR uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

/* Bits of the header's flags field, to be combined with | and tested with &. */
enum clap_event_flags {
   CLAP_EVENT_IS_LIVE = 1 << 0,
   CLAP_EVENT_DONT_RECORD = 1 << 1,
};

/* The type decides which struct the header pointer may be cast to: 0 to 3 are clap_event_note, 4
   is the note expression, 5 and 6 are the parameter value and modulation, 7 and 8 share the
   gesture struct, 9 is the transport, and 10 to 12 are the three MIDI forms. */
enum {
   CLAP_EVENT_NOTE_ON = 0,
   CLAP_EVENT_NOTE_OFF = 1,
   CLAP_EVENT_NOTE_CHOKE = 2,
   /* Travels from plugin to host to report that a voice has finished, which can be long after the
      note off because of its release; the host can then drop modulation tied to that note. */
   CLAP_EVENT_NOTE_END = 3,
   CLAP_EVENT_NOTE_EXPRESSION = 4,
   CLAP_EVENT_PARAM_VALUE = 5,
   CLAP_EVENT_PARAM_MOD = 6,
   CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
   CLAP_EVENT_PARAM_GESTURE_END = 8,
   CLAP_EVENT_TRANSPORT = 9,
   CLAP_EVENT_MIDI = 10,
   CLAP_EVENT_MIDI_SYSEX = 11,
   CLAP_EVENT_MIDI2 = 12,
};

/* note on, off, choke and end; -1 in a field means "any" (wildcard) */
typedef struct clap_event_note {
   /* The header has to stay the first member: the event lists hand out clap_event_header_t
      pointers, and the receiver casts them back to the concrete event, which works only if both
      share one address. */
   clap_event_header_t header;
   /* The four address fields are signed so that -1 can act as the wildcard. A note off with
      note_id -1, channel 0 and key 60 addresses the notes on that channel and key whatever their
      id. */
   int32_t note_id;
   int16_t port_index;
   int16_t channel;
   int16_t key;
   double velocity; /* 0..1 */
} clap_event_note_t;

/* The fields up to key end at 16 + 4 + 2 + 2 + 2 = 26; the double needs 8-byte alignment, so
   velocity starts at 32 and the struct ends at 40. */
LUMBRA_CLAP_SIZE_CHECK(clap_event_note_t, 40);
LUMBRA_CLAP_OFFSET_CHECK(clap_event_note_t, velocity, 32);

/* The id selects how the event's value is to be read, so a value has no meaning without it;
   tuning, for instance, is a pitch offset in semitones and not a 0..1 amount. */
enum {
   CLAP_NOTE_EXPRESSION_VOLUME = 0,
   CLAP_NOTE_EXPRESSION_PAN = 1,
   CLAP_NOTE_EXPRESSION_TUNING = 2,
   CLAP_NOTE_EXPRESSION_VIBRATO = 3,
   CLAP_NOTE_EXPRESSION_EXPRESSION = 4,
   CLAP_NOTE_EXPRESSION_BRIGHTNESS = 5,
   CLAP_NOTE_EXPRESSION_PRESSURE = 6,
};
/* A fixed-width alias is used in the structs instead of an enum type, whose size a compiler is
   free to choose. */
typedef int32_t clap_note_expression;

typedef struct clap_event_note_expression {
   clap_event_header_t header;
   clap_note_expression expression_id;
   /* Chooses the sounding notes the expression applies to, with the same -1 wildcards as in a note
      event. */
   int32_t note_id;
   int16_t port_index;
   int16_t channel;
   int16_t key;
   double value;
} clap_event_note_expression_t;

/* One 4-byte field more than a note event, yet also 40 bytes: key ends at 30 and the double still
   starts at 32, so the extra field uses up padding. */
LUMBRA_CLAP_SIZE_CHECK(clap_event_note_expression_t, 40);

/* Sets a parameter to an absolute value. The same struct serves both directions: the host sends
   automation in, and the plugin reports changes made in its own window out. */
typedef struct clap_event_param_value {
   clap_event_header_t header;
   clap_id param_id;
   /* The pointer the plugin itself put in clap_param_info.cookie, handed back so that it can reach
      the parameter without a search. It may be null, in which case the lookup has to go through
      param_id. */
   void *cookie;
   /* With -1 in the four address fields the value is for the whole plugin; specific values narrow
      it to matching voices, which makes sense only for parameters that announce a PER_ flag. */
   int32_t note_id;
   int16_t port_index;
   int16_t channel;
   int16_t key;
   double value;
} clap_event_param_value_t;

/* The 4-byte param_id at 16 is followed by 4 bytes of padding so that cookie sits at 24; key ends
   at 42, and value is aligned up to 48, giving 56. */
LUMBRA_CLAP_SIZE_CHECK(clap_event_param_value_t, 56);
LUMBRA_CLAP_OFFSET_CHECK(clap_event_param_value_t, value, 48);

/* Shifts a parameter temporarily without changing its stored value, so the plugin has to keep the
   offset apart from the value it saves or reports. */
typedef struct clap_event_param_mod {
   clap_event_header_t header;
   clap_id param_id;
   void *cookie;
   int32_t note_id;
   int16_t port_index;
   int16_t channel;
   int16_t key;
   /* The offset is added to the parameter value: with a value of 500 and an amount of 200 the
      sound uses 700, while a saved state still holds 500. A new amount replaces the previous one
      and does not add to it. */
   double amount; /* modulation amount, in the parameter's plain units */
} clap_event_param_mod_t;

/* Field for field the same layout as the value event, so only header.type tells the two apart;
   reading a modulation as a value would overwrite the parameter. */
LUMBRA_CLAP_SIZE_CHECK(clap_event_param_mod_t, 56);
LUMBRA_CLAP_OFFSET_CHECK(clap_event_param_mod_t, amount, 48);

/* Begin and end share this struct and differ in header.type. They bracket the value events of one
   user movement, such as a knob drag, so that a host can record it as one edit; each begin needs
   its matching end. */
typedef struct clap_event_param_gesture {
   clap_event_header_t header;
   clap_id param_id;
} clap_event_param_gesture_t;

/* With no pointer or double inside, the alignment is 4 and the struct ends at 16 + 4 = 20 without
   tail padding. */
LUMBRA_CLAP_SIZE_CHECK(clap_event_param_gesture_t, 20);

/* The HAS_ bits say which transport fields hold real data. Test CLAP_TRANSPORT_HAS_TEMPO before
   using tempo, for example, or a meaningless number may reach a tempo-synced calculation. */
enum clap_transport_flags {
   CLAP_TRANSPORT_HAS_TEMPO = 1 << 0,
   CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1 << 1,
   CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1 << 2,
   CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1 << 3,
   CLAP_TRANSPORT_IS_PLAYING = 1 << 4,
   CLAP_TRANSPORT_IS_RECORDING = 1 << 5,
   CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1 << 6,
   CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1 << 7,
};

typedef struct clap_event_transport {
   clap_event_header_t header;
   /* Separate from header.flags, which has its own bit meanings: bit 0 is HAS_TEMPO here but
      IS_LIVE in the header. */
   uint32_t flags; /* clap_transport_flags */
   /* Fixed point, scaled by CLAP_BEATTIME_FACTOR; the clap_sectime fields use CLAP_SECTIME_FACTOR. */
   clap_beattime song_pos_beats;
   clap_sectime song_pos_seconds;
   double tempo;     /* bpm */
   /* Allows a tempo ramp inside a block: starting at 120 with an increment of 0.001, the tempo
      1000 samples later is 121. It applies until the next transport event. */
   double tempo_inc; /* tempo increment per sample */
   clap_beattime loop_start_beats;
   clap_beattime loop_end_beats;
   clap_sectime loop_start_seconds;
   clap_sectime loop_end_seconds;
   /* The beat position where the current bar begins, so song_pos_beats minus bar_start is the
      position inside the bar: in 4/4 at beat 9.5 the bar starts at 8 and the position is 1.5. */
   clap_beattime bar_start;
   int32_t bar_number;
   uint16_t tsig_num;
   uint16_t tsig_denom;
} clap_event_transport_t;

/* flags ends at 20 and is padded to 24; nine 8-byte fields reach 96, and the bar number with the
   two time signature halves fills the last 8 bytes, giving 104. */
LUMBRA_CLAP_SIZE_CHECK(clap_event_transport_t, 104);

typedef struct clap_event_midi {
   clap_event_header_t header;
   uint16_t port_index;
   /* Holds one short MIDI message, status byte first. Messages of one or two bytes leave the rest
      unused, so the status byte decides how many bytes count. */
   uint8_t data[3];
} clap_event_midi_t;

/* The data ends at 16 + 2 + 3 = 21 and is rounded up to 24 by the header's 4-byte alignment. */
LUMBRA_CLAP_SIZE_CHECK(clap_event_midi_t, 24);

typedef struct clap_event_midi_sysex {
   clap_event_header_t header;
   uint16_t port_index;
   /* Points outside the event. Copying header.size bytes copies this pointer and not the message,
      so code that keeps the event for later must copy the bytes as well. */
   const uint8_t *buffer;
   /* Length of the message in buffer; header.size is the size of this struct, 40, whatever the
      message length. */
   uint32_t size;
} clap_event_midi_sysex_t;

LUMBRA_CLAP_SIZE_CHECK(clap_event_midi_sysex_t, 40);

typedef struct clap_event_midi2 {
   clap_event_header_t header;
   uint16_t port_index;
   /* Four 32-bit words make room for the longest Universal MIDI Packet, 128 bits; shorter packets
      use just the first words. */
   uint32_t data[4];
} clap_event_midi2_t;

LUMBRA_CLAP_SIZE_CHECK(clap_event_midi2_t, 36);

/* input event list, sorted by time; owned by the host */
typedef struct clap_input_events {
   /* Private to the host that built the list. The callbacks receive the list pointer as first
      argument and find their own state through this field. */
   void *ctx;
   /* A number of events, not bytes: valid indices for get run from 0 to size - 1, and an empty
      list returns 0. */
   uint32_t(CLAP_ABI *size)(const struct clap_input_events *list);
   /* does not transfer ownership; valid until process returns */
   const clap_event_header_t *(CLAP_ABI *get)(const struct clap_input_events *list, uint32_t index);
} clap_input_events_t;

LUMBRA_CLAP_SIZE_CHECK(clap_input_events_t, 24);

/* output event list; events must be pushed in time order */
typedef struct clap_output_events {
   /* The list owner's own state, as in the input list; a plugin passes the list pointer back and
      leaves this field alone. */
   void *ctx;
   /* pushes a copy of the event; false when the event could not be pushed */
   bool(CLAP_ABI *try_push)(const struct clap_output_events *list, const clap_event_header_t *event);
} clap_output_events_t;

LUMBRA_CLAP_SIZE_CHECK(clap_output_events_t, 16);

/* ---------------------------------------------------------- audio buffers */

typedef struct clap_audio_buffer {
   /* either data32 or data64 is set, never both */
   float **data32;
   /* Both arrays are indexed by channel first and frame second, as in data32[channel][frame]. The
      64-bit form is for ports that announced CLAP_AUDIO_PORT_SUPPORTS_64BITS. */
   double **data64;
   uint32_t channel_count;
   uint32_t latency;
   /* Bit n set means that channel n has one value for the whole block: a mask of 2 marks channel 1
      as constant and channel 0 as varying. It is a hint for skipping work, so the samples must
      still be filled in. An output mask left over from an earlier block would make a varying
      channel look constant. */
   uint64_t constant_mask;
} clap_audio_buffer_t;

LUMBRA_CLAP_SIZE_CHECK(clap_audio_buffer_t, 32);

/* ----------------------------------------------------------------- process */

enum {
   /* Zero is the error status, so a result variable that merely starts at zero reports a failure
      and not success. */
   CLAP_PROCESS_ERROR = 0,
   CLAP_PROCESS_CONTINUE = 1,
   /* The three statuses from here on let a host stop calling process: once the output is quiet,
      once the length given by the tail extension has passed, or at once until a new event or input
      arrives. */
   CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
   CLAP_PROCESS_TAIL = 3,
   CLAP_PROCESS_SLEEP = 4,
};
typedef int32_t clap_process_status;

typedef struct clap_process {
   /* A running sample counter that goes on while the song position stops or jumps, so it can
      measure elapsed time between blocks. */
   int64_t steady_time; /* -1 when not available */
   /* Samples per channel in this call. It may differ from call to call within the limits given to
      activate, and event times are offsets below it. */
   uint32_t frames_count;
   const clap_event_transport_t *transport; /* null when free-running */
   /* The const covers the buffer descriptions but not the samples: data32 is still a float **, so
      the compiler accepts a write into an input channel. */
   const clap_audio_buffer_t *audio_inputs;
   clap_audio_buffer_t *audio_outputs;
   /* Both counts are numbers of ports, that is, of clap_audio_buffer entries. The channels of each
      port are in its own channel_count. */
   uint32_t audio_inputs_count;
   uint32_t audio_outputs_count;
   const clap_input_events_t *in_events;
   const clap_output_events_t *out_events;
} clap_process_t;

/* frames_count ends at 12 and is padded to 16, three pointers reach 40, the two counts fill the
   gap to 48, and the two event lists end at 64. */
LUMBRA_CLAP_SIZE_CHECK(clap_process_t, 64);
LUMBRA_CLAP_OFFSET_CHECK(clap_process_t, in_events, 48);

/* -------------------------------------------------------------------- host */

typedef struct clap_host {
   clap_version_t clap_version;
   /* Belongs to the host; a plugin passes the host pointer back in each call and does not touch
      this field. */
   void *host_data;
   const char *name;
   const char *vendor;
   const char *url;
   const char *version;
   /* [thread-safe] */
   const void *(CLAP_ABI *get_extension)(const struct clap_host *host, const char *extension_id);
   /* [thread-safe] the plugin asks for deactivate + activate */
   void(CLAP_ABI *request_restart)(const struct clap_host *host);
   /* [thread-safe] the plugin asks to be activated and processed */
   void(CLAP_ABI *request_process)(const struct clap_host *host);
   /* [thread-safe] the plugin asks for a call to on_main_thread */
   void(CLAP_ABI *request_callback)(const struct clap_host *host);
} clap_host_t;

/* The 12-byte version is padded to 16; then come host_data, four strings and four functions, nine
   pointers in all: 16 + 72 = 88. */
LUMBRA_CLAP_SIZE_CHECK(clap_host_t, 88);

/* ------------------------------------------------------------------ plugin */

typedef struct clap_plugin_descriptor {
   clap_version_t clap_version;
   /* The key a host stores in its projects and passes to create_plugin, so changing it makes saved
      projects lose the plugin. The name can change without that effect. */
   const char *id;
   const char *name;
   const char *vendor;
   const char *url;
   const char *manual_url;
   const char *support_url;
   const char *version;
   const char *description;
   /* A reader walks the array until the null entry, since no count is given; leaving the null out
      makes it run past the end. */
   const char *const *features; /* null-terminated array */
} clap_plugin_descriptor_t;

/* The version is padded to 16, and nine pointers follow: 16 + 72 = 88. */
LUMBRA_CLAP_SIZE_CHECK(clap_plugin_descriptor_t, 88);

typedef struct clap_plugin {
   const clap_plugin_descriptor_t *desc;
   /* Where the plugin keeps its own object; the functions receive only the clap_plugin pointer and
      reach their state through this field. The state tags below give the order of a life: init,
      activate, start_processing, any number of process calls, stop_processing, deactivate,
      destroy. */
   void *plugin_data;
   /* [main-thread] */
   bool(CLAP_ABI *init)(const struct clap_plugin *plugin);
   /* [main-thread & !active] */
   void(CLAP_ABI *destroy)(const struct clap_plugin *plugin);
   /* [main-thread & !active] */
   bool(CLAP_ABI *activate)(const struct clap_plugin *plugin, double sample_rate,
                            uint32_t min_frames_count, uint32_t max_frames_count);
   /* [main-thread & active] */
   void(CLAP_ABI *deactivate)(const struct clap_plugin *plugin);
   /* [audio-thread & active & !processing] */
   bool(CLAP_ABI *start_processing)(const struct clap_plugin *plugin);
   /* [audio-thread & active & processing] */
   void(CLAP_ABI *stop_processing)(const struct clap_plugin *plugin);
   /* [audio-thread & active] */
   void(CLAP_ABI *reset)(const struct clap_plugin *plugin);
   /* [audio-thread & active & processing] */
   clap_process_status(CLAP_ABI *process)(const struct clap_plugin *plugin, const clap_process_t *process);
   /* [thread-safe] */
   const void *(CLAP_ABI *get_extension)(const struct clap_plugin *plugin, const char *id);
   /* [main-thread] */
   void(CLAP_ABI *on_main_thread)(const struct clap_plugin *plugin);
} clap_plugin_t;

/* Two data pointers and ten function pointers: 12 * 8 = 96. A function moved or inserted among
   them would make a host call the wrong one. */
LUMBRA_CLAP_SIZE_CHECK(clap_plugin_t, 96);

/* plugin features (descriptor feature strings) */
#define CLAP_PLUGIN_FEATURE_INSTRUMENT "instrument"
/* Feature strings are macros so that they can fill a static features array directly. Compare them
   by content, because equal text in host and plugin has different addresses. */
#define CLAP_PLUGIN_FEATURE_AUDIO_EFFECT "audio-effect"
#define CLAP_PLUGIN_FEATURE_NOTE_EFFECT "note-effect"
#define CLAP_PLUGIN_FEATURE_NOTE_DETECTOR "note-detector"
#define CLAP_PLUGIN_FEATURE_ANALYZER "analyzer"
#define CLAP_PLUGIN_FEATURE_SYNTHESIZER "synthesizer"
#define CLAP_PLUGIN_FEATURE_SAMPLER "sampler"
#define CLAP_PLUGIN_FEATURE_DRUM "drum"
#define CLAP_PLUGIN_FEATURE_DRUM_MACHINE "drum-machine"
#define CLAP_PLUGIN_FEATURE_FILTER "filter"
#define CLAP_PLUGIN_FEATURE_REVERB "reverb"
#define CLAP_PLUGIN_FEATURE_DELAY "delay"
#define CLAP_PLUGIN_FEATURE_CHORUS "chorus"
#define CLAP_PLUGIN_FEATURE_UTILITY "utility"
#define CLAP_PLUGIN_FEATURE_MIXING "mixing"
/* This string and the three after it describe the channel layout and not the kind of plugin, so
   they stand in the same list beside a kind: "instrument", "synthesizer", "stereo". */
#define CLAP_PLUGIN_FEATURE_MONO "mono"
#define CLAP_PLUGIN_FEATURE_STEREO "stereo"
#define CLAP_PLUGIN_FEATURE_SURROUND "surround"
#define CLAP_PLUGIN_FEATURE_AMBISONIC "ambisonic"

/* ----------------------------------------------------------- plugin factory */

static CLAP_CONSTEXPR const char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

/* Obtained from clap_entry.get_factory with CLAP_PLUGIN_FACTORY_ID. A host walks the descriptors
   from 0 to the count minus 1, picks an id and passes it to create_plugin; the new plugin still
   needs its init call before other use. */
typedef struct clap_plugin_factory {
   /* [thread-safe] */
   uint32_t(CLAP_ABI *get_plugin_count)(const struct clap_plugin_factory *factory);
   /* [thread-safe] */
   const clap_plugin_descriptor_t *(CLAP_ABI *get_plugin_descriptor)(
      const struct clap_plugin_factory *factory, uint32_t index);
   /* [thread-safe] null when the id is unknown */
   const clap_plugin_t *(CLAP_ABI *create_plugin)(const struct clap_plugin_factory *factory,
                                                   const clap_host_t *host, const char *plugin_id);
} clap_plugin_factory_t;

LUMBRA_CLAP_SIZE_CHECK(clap_plugin_factory_t, 24);

/* ------------------------------------------------------------------- entry */

typedef struct clap_plugin_entry {
   /* Read by the host before it calls the functions below, with the same test as
      clap_version_is_compatible. */
   clap_version_t clap_version;
   /* Comes before any get_factory call; on false the host must not use the module further. */
   bool(CLAP_ABI *init)(const char *plugin_path);
   void(CLAP_ABI *deinit)(void);
   /* Returns an untyped pointer that the caller casts according to the id it asked for, or null
      when the module does not offer that factory. */
   const void *(CLAP_ABI *get_factory)(const char *factory_id);
} clap_plugin_entry_t;

LUMBRA_CLAP_SIZE_CHECK(clap_plugin_entry_t, 40);

/* every module exports one clap_entry symbol */
CLAP_EXPORT extern const clap_plugin_entry_t clap_entry;

/* ------------------------------------------------------------------ stream */

typedef struct clap_istream {
   /* The stream owner's state, reached through the stream pointer. A read may deliver less than
      was asked for, so a reader loops: for 100 bytes it may get 60, then 40, then 0 at the end. */
   void *ctx;
   /* bytes read, 0 at end of file, -1 on error */
   int64_t(CLAP_ABI *read)(const struct clap_istream *stream, void *buffer, uint64_t size);
} clap_istream_t;

LUMBRA_CLAP_SIZE_CHECK(clap_istream_t, 16);

typedef struct clap_ostream {
   /* As with reading, one write may take only part of the data: if 60 of 100 bytes are accepted,
      the caller goes on at buffer + 60 with the remaining 40. */
   void *ctx;
   /* bytes written, -1 on error */
   int64_t(CLAP_ABI *write)(const struct clap_ostream *stream, const void *buffer, uint64_t size);
} clap_ostream_t;

LUMBRA_CLAP_SIZE_CHECK(clap_ostream_t, 16);

/* ------------------------------------------------------------- ext: params */

static CLAP_CONSTEXPR const char CLAP_EXT_PARAMS[] = "clap.params";

enum {
   /* Values are whole numbers passed as doubles; the receiver converts them to an integer. */
   CLAP_PARAM_IS_STEPPED = 1 << 0,
   CLAP_PARAM_IS_PERIODIC = 1 << 1,
   CLAP_PARAM_IS_HIDDEN = 1 << 2,
   CLAP_PARAM_IS_READONLY = 1 << 3,
   CLAP_PARAM_IS_BYPASS = 1 << 4,
   CLAP_PARAM_IS_AUTOMATABLE = 1 << 5,
   /* The four PER_ flags refine CLAP_PARAM_IS_AUTOMATABLE and are set together with it. They name
      the address fields of a value event that the plugin honours; the modulation flags below work
      the same way. */
   CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1 << 6,
   CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1 << 7,
   CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1 << 8,
   CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1 << 9,
   CLAP_PARAM_IS_MODULATABLE = 1 << 10,
   CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1 << 11,
   CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1 << 12,
   CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1 << 13,
   CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1 << 14,
   /* Tells the host that a change has to arrive through process and not through flush alone, so it
      must wake a sleeping plugin. */
   CLAP_PARAM_REQUIRES_PROCESS = 1 << 15,
   /* Goes together with CLAP_PARAM_IS_STEPPED: each whole number stands for a named choice, whose
      text value_to_text supplies. Being bit 16, it would be lost in a 16-bit variable. */
   CLAP_PARAM_IS_ENUM = 1 << 16,
};
typedef uint32_t clap_param_info_flags;

typedef struct clap_param_info {
   /* Identifies the parameter in events, automation and saved projects, so it must not change
      between versions of a plugin; the index given to get_info may. */
   clap_id id;
   clap_param_info_flags flags;
   /* Chosen by the plugin and returned by the host in parameter events; the host does not look
      inside. */
   void *cookie;
   char name[CLAP_NAME_SIZE];
   char module[CLAP_PATH_SIZE]; /* e.g. "oscillators/wt1" */
   /* Limits and default are in plain units, the same as in value events, so nothing has to be
      rescaled from 0..1. */
   double min_value;
   double max_value;
   double default_value;
} clap_param_info_t;

/* 4 + 4 + 8 = 16 bytes precede the name, which ends at 16 + 256 = 272; module ends at 272 + 1024 =
   1296, and three doubles bring the total to 1320. */
LUMBRA_CLAP_SIZE_CHECK(clap_param_info_t, 1320);
LUMBRA_CLAP_OFFSET_CHECK(clap_param_info_t, module, 272);
LUMBRA_CLAP_OFFSET_CHECK(clap_param_info_t, min_value, 1296);

typedef struct clap_plugin_params {
   /* [main-thread] */
   uint32_t(CLAP_ABI *count)(const clap_plugin_t *plugin);
   /* [main-thread] */
   bool(CLAP_ABI *get_info)(const clap_plugin_t *plugin, uint32_t param_index, clap_param_info_t *param_info);
   /* [main-thread] */
   bool(CLAP_ABI *get_value)(const clap_plugin_t *plugin, clap_id param_id, double *out_value);
   /* [main-thread] */
   bool(CLAP_ABI *value_to_text)(const clap_plugin_t *plugin, clap_id param_id, double value,
                                 char *out_buffer, uint32_t out_buffer_capacity);
   /* [main-thread] */
   bool(CLAP_ABI *text_to_value)(const clap_plugin_t *plugin, clap_id param_id,
                                 const char *param_value_text, double *out_value);
   /* [active ? audio-thread : main-thread] */
   void(CLAP_ABI *flush)(const clap_plugin_t *plugin, const clap_input_events_t *in,
                         const clap_output_events_t *out);
} clap_plugin_params_t;

/* Six function pointers. get_info is the one that takes an index; the value and text functions
   take the id it returned. flush carries parameter events while process is not running, so the two
   must not run at the same time. */
LUMBRA_CLAP_SIZE_CHECK(clap_plugin_params_t, 48);

/* Each bit names what the host has to read again. ALL is a bit of its own and not the union of the
   others: CLAP_PARAM_RESCAN_ALL & CLAP_PARAM_RESCAN_VALUES is 8 & 1 = 0, so it needs its own test. */
enum {
   CLAP_PARAM_RESCAN_VALUES = 1 << 0,
   CLAP_PARAM_RESCAN_TEXT = 1 << 1,
   CLAP_PARAM_RESCAN_INFO = 1 << 2,
   CLAP_PARAM_RESCAN_ALL = 1 << 3,
};
typedef uint32_t clap_param_rescan_flags;

/* As with rescan, ALL is a separate bit: 1 & 4 is 0, so testing just for MODULATIONS misses a
   request to clear everything. */
enum {
   CLAP_PARAM_CLEAR_ALL = 1 << 0,
   CLAP_PARAM_CLEAR_AUTOMATIONS = 1 << 1,
   CLAP_PARAM_CLEAR_MODULATIONS = 1 << 2,
};
typedef uint32_t clap_param_clear_flags;

typedef struct clap_host_params {
   /* [main-thread] */
   void(CLAP_ABI *rescan)(const clap_host_t *host, clap_param_rescan_flags flags);
   /* [main-thread] */
   void(CLAP_ABI *clear)(const clap_host_t *host, clap_id param_id, clap_param_clear_flags flags);
   /* [thread-safe, !audio-thread] */
   void(CLAP_ABI *request_flush)(const clap_host_t *host);
} clap_host_params_t;

LUMBRA_CLAP_SIZE_CHECK(clap_host_params_t, 24);

/* -------------------------------------------------------- ext: audio-ports */

static CLAP_CONSTEXPR const char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
/* Port types are compared by content, and a port with such a type must have the matching
   channel_count, 1 for mono and 2 for stereo. */
static CLAP_CONSTEXPR const char CLAP_PORT_MONO[] = "mono";
static CLAP_CONSTEXPR const char CLAP_PORT_STEREO[] = "stereo";

enum {
   CLAP_AUDIO_PORT_IS_MAIN = 1 << 0,
   /* SUPPORTS permits the host to pass data64; PREFERS only expresses a wish on top of it, so
      process must still handle data32. */
   CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1 << 1,
   CLAP_AUDIO_PORT_PREFERS_64BITS = 1 << 2,
   CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1 << 3,
};

typedef struct clap_audio_port_info {
   /* Names the port independently of its position, so that in_place_pair and a host's saved
      routing can refer to it. */
   clap_id id;
   char name[CLAP_NAME_SIZE];
   uint32_t flags;
   uint32_t channel_count;
   const char *port_type; /* "mono", "stereo", or null */
   /* The id of a port in the opposite direction that may share its buffer with this one, or
      CLAP_INVALID_ID for none. With a shared buffer, writing an output sample destroys the input
      at that position, so it must be read first. */
   clap_id in_place_pair;
} clap_audio_port_info_t;

/* name starts at 4 and ends at 260, flags and channel_count reach 268, and padding puts port_type
   at 272. The final id ends at 284 and is rounded up to 288. */
LUMBRA_CLAP_SIZE_CHECK(clap_audio_port_info_t, 288);
LUMBRA_CLAP_OFFSET_CHECK(clap_audio_port_info_t, port_type, 272);

typedef struct clap_plugin_audio_ports {
   /* [main-thread] */
   uint32_t(CLAP_ABI *count)(const clap_plugin_t *plugin, bool is_input);
   /* [main-thread] */
   bool(CLAP_ABI *get)(const clap_plugin_t *plugin, uint32_t index, bool is_input,
                       clap_audio_port_info_t *info);
} clap_plugin_audio_ports_t;

/* Inputs and outputs are numbered separately: index 0 with is_input true and index 0 with is_input
   false are two different ports. */
LUMBRA_CLAP_SIZE_CHECK(clap_plugin_audio_ports_t, 16);

/* One bit per property that changed, so a host can refresh just that part; a host is asked through
   is_rescan_flag_supported before a flag is used. */
enum {
   CLAP_AUDIO_PORTS_RESCAN_NAMES = 1 << 0,
   CLAP_AUDIO_PORTS_RESCAN_FLAGS = 1 << 1,
   CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT = 1 << 2,
   CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE = 1 << 3,
   CLAP_AUDIO_PORTS_RESCAN_IN_PLACE_PAIR = 1 << 4,
   CLAP_AUDIO_PORTS_RESCAN_LIST = 1 << 5,
};

typedef struct clap_host_audio_ports {
   /* [main-thread] */
   bool(CLAP_ABI *is_rescan_flag_supported)(const clap_host_t *host, uint32_t flag);
   /* [main-thread] */
   void(CLAP_ABI *rescan)(const clap_host_t *host, uint32_t flags);
} clap_host_audio_ports_t;

LUMBRA_CLAP_SIZE_CHECK(clap_host_audio_ports_t, 16);

/* --------------------------------------------------------- ext: note-ports */

static CLAP_CONSTEXPR const char CLAP_EXT_NOTE_PORTS[] = "clap.note-ports";

/* Powers of two, because supported_dialects holds several at once: CLAP and MIDI together are 1 |
   2 = 3. */
enum clap_note_dialect {
   CLAP_NOTE_DIALECT_CLAP = 1 << 0,
   CLAP_NOTE_DIALECT_MIDI = 1 << 1,
   CLAP_NOTE_DIALECT_MIDI_MPE = 1 << 2,
   CLAP_NOTE_DIALECT_MIDI2 = 1 << 3,
};

typedef struct clap_note_port_info {
   clap_id id;
   uint32_t supported_dialects; /* bitfield of clap_note_dialect */
   /* A single dialect and not a mask; it should also be set in supported_dialects, for example 1
      beside a mask of 3. */
   uint32_t preferred_dialect;
   char name[CLAP_NAME_SIZE];
} clap_note_port_info_t;

/* Three 32-bit fields and 256 characters, 12 + 256 = 268, with no padding. */
LUMBRA_CLAP_SIZE_CHECK(clap_note_port_info_t, 268);

typedef struct clap_plugin_note_ports {
   /* [main-thread] */
   uint32_t(CLAP_ABI *count)(const clap_plugin_t *plugin, bool is_input);
   /* [main-thread] */
   bool(CLAP_ABI *get)(const clap_plugin_t *plugin, uint32_t index, bool is_input,
                       clap_note_port_info_t *info);
} clap_plugin_note_ports_t;

LUMBRA_CLAP_SIZE_CHECK(clap_plugin_note_ports_t, 16);

/* The numbering differs from the parameter rescan flags: ALL is bit 0 here and bit 3 there, so the
   two sets cannot be interchanged. */
enum {
   CLAP_NOTE_PORTS_RESCAN_ALL = 1 << 0,
   CLAP_NOTE_PORTS_RESCAN_NAMES = 1 << 1,
};

typedef struct clap_host_note_ports {
   /* [main-thread] */
   uint32_t(CLAP_ABI *supported_dialects)(const clap_host_t *host);
   /* [main-thread] */
   void(CLAP_ABI *rescan)(const clap_host_t *host, uint32_t flags);
} clap_host_note_ports_t;

LUMBRA_CLAP_SIZE_CHECK(clap_host_note_ports_t, 16);

/* -------------------------------------------------------------- ext: state */

static CLAP_CONSTEXPR const char CLAP_EXT_STATE[] = "clap.state";

/* The byte format is the plugin's own affair: load has to understand what save wrote, including
   states written by older versions of the plugin. Both work through the stream callbacks and
   report failure by returning false. */
typedef struct clap_plugin_state {
   /* [main-thread] */
   bool(CLAP_ABI *save)(const clap_plugin_t *plugin, const clap_ostream_t *stream);
   /* [main-thread] */
   bool(CLAP_ABI *load)(const clap_plugin_t *plugin, const clap_istream_t *stream);
} clap_plugin_state_t;

LUMBRA_CLAP_SIZE_CHECK(clap_plugin_state_t, 16);

/* Tells the host that the state has changed and should be saved again. Parameter changes sent as
   events are already known to the host, so this is for state that has no parameter. */
typedef struct clap_host_state {
   /* [main-thread] */
   void(CLAP_ABI *mark_dirty)(const clap_host_t *host);
} clap_host_state_t;

LUMBRA_CLAP_SIZE_CHECK(clap_host_state_t, 8);

/* --------------------------------------------------------------- ext: tail */

static CLAP_CONSTEXPR const char CLAP_EXT_TAIL[] = "clap.tail";

/* The length is counted in samples, so it depends on the sample rate: a two-second tail at 48000
   Hz is 96000. The infinite mark is the signed maximum, 2147483647, although the type is unsigned. */
typedef struct clap_plugin_tail {
   /* [main-thread, audio-thread] tail in frames; INT32_MAX means infinite */
   uint32_t(CLAP_ABI *get)(const clap_plugin_t *plugin);
} clap_plugin_tail_t;

LUMBRA_CLAP_SIZE_CHECK(clap_plugin_tail_t, 8);

typedef struct clap_host_tail {
   /* [audio-thread] */
   void(CLAP_ABI *changed)(const clap_host_t *host);
} clap_host_tail_t;

LUMBRA_CLAP_SIZE_CHECK(clap_host_tail_t, 8);

/* --------------------------------------------------------- ext: voice-info */

static CLAP_CONSTEXPR const char CLAP_EXT_VOICE_INFO[] = "clap.voice-info";

/* Says that two notes may sound on the same key and channel at once, told apart by note_id. */
enum {
   CLAP_VOICE_INFO_SUPPORTS_OVERLAPPING_NOTES = 1 << 0,
};

typedef struct clap_voice_info {
   /* The number of voices the current patch can use, not the number sounding. It does not exceed
      voice_capacity, the number allocated: a 16-voice instrument set to mono reports 1 and 16. */
   uint32_t voice_count;
   uint32_t voice_capacity;
   uint64_t flags;
} clap_voice_info_t;

LUMBRA_CLAP_SIZE_CHECK(clap_voice_info_t, 16);

typedef struct clap_plugin_voice_info {
   /* [main-thread && active] */
   bool(CLAP_ABI *get)(const clap_plugin_t *plugin, clap_voice_info_t *info);
} clap_plugin_voice_info_t;

LUMBRA_CLAP_SIZE_CHECK(clap_plugin_voice_info_t, 8);

/* The plugin calls this after its voice numbers change, so that the host asks for clap_voice_info
   again. */
typedef struct clap_host_voice_info {
   /* [main-thread] */
   void(CLAP_ABI *changed)(const clap_host_t *host);
} clap_host_voice_info_t;

LUMBRA_CLAP_SIZE_CHECK(clap_host_voice_info_t, 8);

/* ------------------------------------------------------ ext: timer-support */

static CLAP_CONSTEXPR const char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";

/* The id is the one register_timer stored through its pointer, so a plugin with several timers
   compares it to find out which one fired. */
typedef struct clap_plugin_timer_support {
   /* [main-thread] */
   void(CLAP_ABI *on_timer)(const clap_plugin_t *plugin, clap_id timer_id);
} clap_plugin_timer_support_t;

LUMBRA_CLAP_SIZE_CHECK(clap_plugin_timer_support_t, 8);

/* The id written by register_timer is usable only if the call returned true. Keep it, since
   unregister_timer needs it, and a timer left running would go on calling into a closed window. */
typedef struct clap_host_timer_support {
   /* [main-thread] */
   bool(CLAP_ABI *register_timer)(const clap_host_t *host, uint32_t period_ms, clap_id *timer_id);
   /* [main-thread] */
   bool(CLAP_ABI *unregister_timer)(const clap_host_t *host, clap_id timer_id);
} clap_host_timer_support_t;

LUMBRA_CLAP_SIZE_CHECK(clap_host_timer_support_t, 16);

/* ---------------------------------------------------------------- ext: log */

static CLAP_CONSTEXPR const char CLAP_EXT_LOG[] = "clap.log";

/* 0 to 4 rise in severity, while 5 and 6 say which side broke the rules. A filter of the form
   severity >= CLAP_LOG_ERROR therefore lets them through too. */
enum {
   CLAP_LOG_DEBUG = 0,
   CLAP_LOG_INFO = 1,
   CLAP_LOG_WARNING = 2,
   CLAP_LOG_ERROR = 3,
   CLAP_LOG_FATAL = 4,
   CLAP_LOG_HOST_MISBEHAVING = 5,
   CLAP_LOG_PLUGIN_MISBEHAVING = 6,
};
typedef int32_t clap_log_severity;

typedef struct clap_host_log {
   /* [thread-safe] */
   void(CLAP_ABI *log)(const clap_host_t *host, clap_log_severity severity, const char *msg);
} clap_host_log_t;

LUMBRA_CLAP_SIZE_CHECK(clap_host_log_t, 8);

/* -------------------------------------------------------- ext: thread-check */

static CLAP_CONSTEXPR const char CLAP_EXT_THREAD_CHECK[] = "clap.thread-check";

/* Both questions concern the calling thread. They allow the thread tags in this header to be
   asserted at run time, at the start of a callback for instance. */
typedef struct clap_host_thread_check {
   /* [thread-safe] */
   bool(CLAP_ABI *is_main_thread)(const clap_host_t *host);
   /* [thread-safe] */
   bool(CLAP_ABI *is_audio_thread)(const clap_host_t *host);
} clap_host_thread_check_t;

LUMBRA_CLAP_SIZE_CHECK(clap_host_thread_check_t, 16);

/* ---------------------------------------------------------------- ext: gui */

static CLAP_CONSTEXPR const char CLAP_EXT_GUI[] = "clap.gui";

/* The strings are matched by content and decide which member of clap_window's union is filled. */
static CLAP_CONSTEXPR const char CLAP_WINDOW_API_WIN32[] = "win32";
static CLAP_CONSTEXPR const char CLAP_WINDOW_API_COCOA[] = "cocoa";
static CLAP_CONSTEXPR const char CLAP_WINDOW_API_X11[] = "x11";
static CLAP_CONSTEXPR const char CLAP_WINDOW_API_WAYLAND[] = "wayland";

/* Declared as plain types so that this header needs no platform headers; clap_xwnd is unsigned
   long because an Xlib Window is one too. */
typedef void *clap_hwnd;
typedef void *clap_nsview;
typedef unsigned long clap_xwnd;

typedef struct clap_window {
   const char *api; /* one of CLAP_WINDOW_API_* */
   /* The members share the same 8 bytes, so read only the one that api names. On 64-bit Linux each
      is 8 bytes wide, and the struct is 8 + 8 = 16. */
   union {
      clap_nsview cocoa;
      clap_xwnd x11;
      clap_hwnd win32;
      void *ptr;
   };
} clap_window_t;

LUMBRA_CLAP_SIZE_CHECK(clap_window_t, 16);

typedef struct clap_gui_resize_hints {
   bool can_resize_horizontally;
   bool can_resize_vertically;
   /* The two ratio numbers count only while this is true: with 16 and 9, a width of 1600 goes with
      a height of 900. */
   bool preserve_aspect_ratio;
   uint32_t aspect_ratio_width;
   uint32_t aspect_ratio_height;
} clap_gui_resize_hints_t;

/* Three one-byte bools and one byte of padding, then two 32-bit numbers: 4 + 8 = 12. */
LUMBRA_CLAP_SIZE_CHECK(clap_gui_resize_hints_t, 12);

/* every call is [main-thread] */
typedef struct clap_plugin_gui {
   bool(CLAP_ABI *is_api_supported)(const clap_plugin_t *plugin, const char *api, bool is_floating);
   /* Both results come back through pointers; the api string remains the plugin's, so the host
      does not free it. */
   bool(CLAP_ABI *get_preferred_api)(const clap_plugin_t *plugin, const char **api, bool *is_floating);
   /* The other window calls need this one first. An embedded window then goes through scale, size,
      set_parent and show; a floating one uses set_transient and suggest_title in place of
      set_parent. */
   bool(CLAP_ABI *create)(const clap_plugin_t *plugin, const char *api, bool is_floating);
   /* Ends the window alone; the plugin lives on and create may be called again. It is not the
      destroy of clap_plugin. */
   void(CLAP_ABI *destroy)(const clap_plugin_t *plugin);
   bool(CLAP_ABI *set_scale)(const clap_plugin_t *plugin, double scale);
   bool(CLAP_ABI *get_size)(const clap_plugin_t *plugin, uint32_t *width, uint32_t *height);
   bool(CLAP_ABI *can_resize)(const clap_plugin_t *plugin);
   bool(CLAP_ABI *get_resize_hints)(const clap_plugin_t *plugin, clap_gui_resize_hints_t *hints);
   /* Width and height are read and written: the plugin replaces the proposed size by the nearest
      one it can show, without resizing. The host then passes the result to set_size. */
   bool(CLAP_ABI *adjust_size)(const clap_plugin_t *plugin, uint32_t *width, uint32_t *height);
   bool(CLAP_ABI *set_size)(const clap_plugin_t *plugin, uint32_t width, uint32_t height);
   bool(CLAP_ABI *set_parent)(const clap_plugin_t *plugin, const clap_window_t *window);
   bool(CLAP_ABI *set_transient)(const clap_plugin_t *plugin, const clap_window_t *window);
   void(CLAP_ABI *suggest_title)(const clap_plugin_t *plugin, const char *title);
   bool(CLAP_ABI *show)(const clap_plugin_t *plugin);
   bool(CLAP_ABI *hide)(const clap_plugin_t *plugin);
} clap_plugin_gui_t;

/* Fifteen function pointers, 15 * 8 = 120. */
LUMBRA_CLAP_SIZE_CHECK(clap_plugin_gui_t, 120);

typedef struct clap_host_gui {
   /* [thread-safe & !floating] */
   void(CLAP_ABI *resize_hints_changed)(const clap_host_t *host);
   /* [thread-safe & !floating] */
   bool(CLAP_ABI *request_resize)(const clap_host_t *host, uint32_t width, uint32_t height);
   /* [thread-safe] */
   bool(CLAP_ABI *request_show)(const clap_host_t *host);
   /* [thread-safe] */
   bool(CLAP_ABI *request_hide)(const clap_host_t *host);
   /* [thread-safe] */
   void(CLAP_ABI *closed)(const clap_host_t *host, bool was_destroyed);
} clap_host_gui_t;

/* Five function pointers. When closed reports was_destroyed as true, the host answers with the gui
   destroy call, so the plugin's own cleanup must cope with a window that has already gone. */
LUMBRA_CLAP_SIZE_CHECK(clap_host_gui_t, 40);

/* ---------------------------------------------- preset discovery (shared) */

enum clap_preset_discovery_location_kind {
   /* the location is a path to a file or a folder */
   CLAP_PRESET_DISCOVERY_LOCATION_FILE = 0,
   /* the preset is bundled inside the plugin; the location is null */
   CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN = 1,
};

/* Bits that can be combined; a location's flags describe the presets in it unless the metadata of
   a single preset sets its own. */
enum clap_preset_discovery_flags {
   CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT = 1 << 0,
   CLAP_PRESET_DISCOVERY_IS_USER_CONTENT = 1 << 1,
   CLAP_PRESET_DISCOVERY_IS_DEMO_CONTENT = 1 << 2,
   CLAP_PRESET_DISCOVERY_IS_FAVORITE = 1 << 3,
};

/* -------------------------------------------------------- ext: preset-load */

static CLAP_CONSTEXPR const char CLAP_EXT_PRESET_LOAD[] = "clap.preset-load/2";
/* the draft id, still offered by plugins and hosts that predate 1.2 */
static CLAP_CONSTEXPR const char CLAP_EXT_PRESET_LOAD_COMPAT[] = "clap.preset-load.draft/2";

/* location_kind decides how to read the rest: for a file, location is its path and load_key picks
   one preset in a file that holds several; for a bundled preset, location is null and load_key
   alone identifies it. */
typedef struct clap_plugin_preset_load {
   /* [main-thread] loads a preset; location_kind is a clap_preset_discovery_location_kind */
   bool(CLAP_ABI *from_location)(const clap_plugin_t *plugin, uint32_t location_kind,
                                 const char *location, const char *load_key);
} clap_plugin_preset_load_t;

LUMBRA_CLAP_SIZE_CHECK(clap_plugin_preset_load_t, 8);

/* The answer to from_location: the plugin repeats the same kind, location and key, so the host can
   tell which preset was loaded or failed. */
typedef struct clap_host_preset_load {
   /* [main-thread] os_error is the system error, 0 when not applicable */
   void(CLAP_ABI *on_error)(const clap_host_t *host, uint32_t location_kind, const char *location,
                            const char *load_key, int32_t os_error, const char *msg);
   /* [main-thread] */
   void(CLAP_ABI *loaded)(const clap_host_t *host, uint32_t location_kind, const char *location,
                          const char *load_key);
} clap_host_preset_load_t;

LUMBRA_CLAP_SIZE_CHECK(clap_host_preset_load_t, 16);

/* ------------------------------------------------ preset-discovery factory */

static CLAP_CONSTEXPR const char CLAP_PRESET_DISCOVERY_FACTORY_ID[] = "clap.preset-discovery-factory/2";
/* the draft id, still asked for by hosts that predate 1.2 */
static CLAP_CONSTEXPR const char CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT[] =
   "clap.preset-discovery-factory/draft-2";

/* receives the metadata of the presets of one location; owned by the host */
typedef struct clap_preset_discovery_metadata_receiver {
   /* The host's own state. The calls form a stream: begin_preset opens a preset, and the add_ and
      set_ calls after it describe that one until the next begin_preset, so calling them in another
      order attaches data to the wrong preset. */
   void *receiver_data;
   /* [main-thread] */
   void(CLAP_ABI *on_error)(const struct clap_preset_discovery_metadata_receiver *receiver,
                            int32_t os_error, const char *error_message);
   /* [main-thread] starts a preset; false means the host wants no more presets */
   bool(CLAP_ABI *begin_preset)(const struct clap_preset_discovery_metadata_receiver *receiver,
                                const char *name, const char *load_key);
   /* [main-thread] */
   void(CLAP_ABI *add_plugin_id)(const struct clap_preset_discovery_metadata_receiver *receiver,
                                 const clap_universal_plugin_id_t *plugin_id);
   /* [main-thread] */
   void(CLAP_ABI *set_soundpack_id)(const struct clap_preset_discovery_metadata_receiver *receiver,
                                    const char *soundpack_id);
   /* [main-thread] clap_preset_discovery_flags */
   void(CLAP_ABI *set_flags)(const struct clap_preset_discovery_metadata_receiver *receiver, uint32_t flags);
   /* [main-thread] */
   void(CLAP_ABI *add_creator)(const struct clap_preset_discovery_metadata_receiver *receiver,
                               const char *creator);
   /* [main-thread] */
   void(CLAP_ABI *set_description)(const struct clap_preset_discovery_metadata_receiver *receiver,
                                   const char *description);
   /* [main-thread] */
   void(CLAP_ABI *set_timestamps)(const struct clap_preset_discovery_metadata_receiver *receiver,
                                  clap_timestamp creation_time, clap_timestamp modification_time);
   /* [main-thread] */
   void(CLAP_ABI *add_feature)(const struct clap_preset_discovery_metadata_receiver *receiver,
                               const char *feature);
   /* [main-thread] */
   void(CLAP_ABI *add_extra_info)(const struct clap_preset_discovery_metadata_receiver *receiver,
                                  const char *key, const char *value);
} clap_preset_discovery_metadata_receiver_t;

LUMBRA_CLAP_SIZE_CHECK(clap_preset_discovery_metadata_receiver_t, 88);

/* Declared to the indexer so that the host, which does the folder scan, knows which files to hand
   to get_metadata. */
typedef struct clap_preset_discovery_filetype {
   const char *name;
   const char *description;    /* optional */
   const char *file_extension; /* without the dot; empty or null matches every file */
} clap_preset_discovery_filetype_t;

LUMBRA_CLAP_SIZE_CHECK(clap_preset_discovery_filetype_t, 24);

/* Tells the host where to look. For a FILE location it scans the folder or file itself and then
   calls get_metadata for the files that match a declared type. */
typedef struct clap_preset_discovery_location {
   uint32_t flags; /* clap_preset_discovery_flags */
   const char *name;
   uint32_t kind;        /* clap_preset_discovery_location_kind */
   const char *location; /* path, or null for CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN */
} clap_preset_discovery_location_t;

/* Each 32-bit field stands before a pointer and is padded to 8 bytes, so the four fields take 4 *
   8 = 32. */
LUMBRA_CLAP_SIZE_CHECK(clap_preset_discovery_location_t, 32);

typedef struct clap_preset_discovery_soundpack {
   uint32_t flags;
   /* The id that set_soundpack_id uses to attach a preset to this pack; the two strings must be
      equal. */
   const char *id;
   const char *name;
   const char *description;
   const char *homepage_url;
   const char *vendor;
   const char *image_path;
   clap_timestamp release_timestamp;
} clap_preset_discovery_soundpack_t;

/* flags is padded to 8, six strings reach 56, and the 64-bit timestamp ends at 64. */
LUMBRA_CLAP_SIZE_CHECK(clap_preset_discovery_soundpack_t, 64);

typedef struct clap_preset_discovery_provider_descriptor {
   clap_version_t clap_version;
   /* The key passed to the factory's create function to get this provider. */
   const char *id;
   const char *name;
   const char *vendor; /* optional */
} clap_preset_discovery_provider_descriptor_t;

LUMBRA_CLAP_SIZE_CHECK(clap_preset_discovery_provider_descriptor_t, 40);

typedef struct clap_preset_discovery_provider {
   const clap_preset_discovery_provider_descriptor_t *desc;
   /* The provider's own state, normally including the indexer pointer given to create, since init
      receives the provider alone and needs the indexer for its declarations. */
   void *provider_data;
   /* [main-thread] declares file types, locations and soundpacks to the indexer */
   bool(CLAP_ABI *init)(const struct clap_preset_discovery_provider *provider);
   /* [main-thread] */
   void(CLAP_ABI *destroy)(const struct clap_preset_discovery_provider *provider);
   /* [main-thread] reports the presets found at one location */
   bool(CLAP_ABI *get_metadata)(const struct clap_preset_discovery_provider *provider,
                                uint32_t location_kind, const char *location,
                                const clap_preset_discovery_metadata_receiver_t *metadata_receiver);
   /* [main-thread] */
   const void *(CLAP_ABI *get_extension)(const struct clap_preset_discovery_provider *provider,
                                         const char *extension_id);
} clap_preset_discovery_provider_t;

LUMBRA_CLAP_SIZE_CHECK(clap_preset_discovery_provider_t, 48);

/* the host's side of a provider; owned by the host */
typedef struct clap_preset_discovery_indexer {
   /* The version the host was built for, followed by 4 bytes of padding before the first pointer. */
   clap_version_t clap_version;
   const char *name;
   const char *vendor;
   const char *url;
   const char *version;
   /* Host state, which a provider leaves alone; the declare functions find it through the indexer
      pointer. */
   void *indexer_data;
   /* [main-thread] false when the file type is refused */
   bool(CLAP_ABI *declare_filetype)(const struct clap_preset_discovery_indexer *indexer,
                                    const clap_preset_discovery_filetype_t *filetype);
   /* [main-thread] false when the location is refused */
   bool(CLAP_ABI *declare_location)(const struct clap_preset_discovery_indexer *indexer,
                                    const clap_preset_discovery_location_t *location);
   /* [main-thread] false when the soundpack is refused */
   bool(CLAP_ABI *declare_soundpack)(const struct clap_preset_discovery_indexer *indexer,
                                     const clap_preset_discovery_soundpack_t *soundpack);
   /* [thread-safe] */
   const void *(CLAP_ABI *get_extension)(const struct clap_preset_discovery_indexer *indexer,
                                         const char *extension_id);
} clap_preset_discovery_indexer_t;

/* 16 bytes for the padded version, five data pointers and four functions: 16 + 72 = 88. */
LUMBRA_CLAP_SIZE_CHECK(clap_preset_discovery_indexer_t, 88);

/* The second factory a module can offer, reached through the same clap_entry.get_factory with
   another id. It lets a host index presets without creating a plugin: create a provider, call
   init, then get_metadata per location, and finally destroy. */
typedef struct clap_preset_discovery_factory {
   /* [thread-safe] */
   uint32_t(CLAP_ABI *count)(const struct clap_preset_discovery_factory *factory);
   /* [thread-safe] */
   const clap_preset_discovery_provider_descriptor_t *(CLAP_ABI *get_descriptor)(
      const struct clap_preset_discovery_factory *factory, uint32_t index);
   /* [thread-safe] null when the id is unknown */
   const clap_preset_discovery_provider_t *(CLAP_ABI *create)(
      const struct clap_preset_discovery_factory *factory,
      const clap_preset_discovery_indexer_t *indexer, const char *provider_id);
} clap_preset_discovery_factory_t;

LUMBRA_CLAP_SIZE_CHECK(clap_preset_discovery_factory_t, 24);

#ifdef __cplusplus
}
#endif

#endif /* LUMBRA_CLAP_CLAP_H */
