// The modules as a host sees them, loaded through the headless host: what
// every member shares as a table over the members, the insect's own tail and
// state details after it.
//
// A new member is one row of kMembers (its module path comes from the build,
// see CMakeLists.txt) and its parameter table's header.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <thread>

#ifdef KINDLEFLICKER_CLAP
#include "kindleflicker/engine_params.h"
#endif
#ifdef MOORSPINDRIFT_CLAP
#include "moorspindrift/engine_params.h"
#endif
#ifdef LILTMARCH_CLAP
#include "liltmarch/engine_params.h"
#endif
#include "support/alloc_counter.h"
#include "tools/host/host.h"
#ifdef WELKINSKIRL_CLAP
#include "welkinskirl/engine_params.h"
#endif
#include "whirrcoppice/engine_params.h"
#include "whirrcoppice/swarm_engine.h"

using lumbra::host::EventList;
using lumbra::host::Host;
using lumbra::host::HostCall;
using lumbra::host::Module;
using lumbra::host::StreamOptions;

namespace {

// ---- the member table --------------------------------------------------------

using Features = std::vector<std::string>;
// The order of the words matters: EntryAndPluginFactory compares the whole list with the
// descriptor's, so a module that names the same features in another order fails.
const Features kNoiseFeatures = {"instrument", "synthesizer", "stereo", "ambient", "texture", "noise"};
const Features kNatureFeatures = {"instrument", "synthesizer", "stereo", "ambient", "texture", "nature"};

// The rows below are filled by position, so a field added, removed or moved here has to change in
// each row too. What the tests expect of a member comes from its row, which keeps the test bodies
// free of special cases.
struct MemberCase {
    const char* clap;  // the module file
    // Used beyond the plain lookup: with ".preset-provider" appended it is the expected id of the
    // preset provider, and that longer id must be refused by create_plugin.
    const char* id;
    // Also goes into the expected provider name, "<name> Presets", and after "org.fennick." into
    // an id that differs from the real one only in its capitals.
    const char* name;
    const char* version;
    const char* description;
    // A reference, not a copy, so a row has to name a list that lives as long as the table; a
    // temporary list written into the row would not do.
    const Features& features;
    // The tests index this table by parameter id as well as by row, so they rely on ids that run
    // 0, 1, 2 and so on in table order. ParameterInfoForEveryRow compares each reported id with
    // its row.
    const lumbra::ParamDesc* params;
    uint32_t paramCount;
    // Written out as a number so that a change of the saved size shows, though it follows from the
    // count: 12 bytes of header and 12 per parameter. The insect's 54 parameters give 12 + 648 =
    // 660.
    size_t stateSize;
    // The first four bytes of a saved state. Rows with the insect's "PTGL" are picked by this text
    // for the test that loads one member's state into another, so the value decides which tests
    // cover a member.
    const char* magic;
    uint32_t voices;  // voice-info count and capacity
    const char* port;
    // An index into params, not a count. The key beside it is checked against the row found there,
    // so an index that no longer fits the table is caught.
    uint32_t voiceLimitRow;
    const char* voiceLimitKey;
    // Passed to Instance::set as a parameter id, which works because row and id are the same
    // number.
    uint32_t seedRow;
};

// Kept apart from the table because it is the default member of Loaded and Instance, which the
// insect's own tests use. It depends on no build switch, so those tests exist whichever other
// members are built.
const MemberCase kInsect = {
    WHIRRCOPPICE_CLAP, "org.fennick.whirrcoppice", "WhirrCoppice", "0.5.0",
    "Fully synthetic insects. No samples: every wingbeat, every flyby and every cicada's tymbal is computed while "
    "it plays, from measurements of 67 field recordings.",
    kNoiseFeatures, whirrcoppice::kParams, whirrcoppice::kParamCount, 660, "PTGL", 4, "Insects Out",
    whirrcoppice::kParamMaxVoices, "max_voices", whirrcoppice::kParamSeed};

// A member whose module path the build does not define drops out of the array, so a row's position
// is not fixed. Code that needs one certain member has to search for it, as the fire test does by
// name.
const MemberCase kMembers[] = {
    kInsect,
#ifdef WELKINSKIRL_CLAP
    {WELKINSKIRL_CLAP, "org.fennick.welkinskirl", "WelkinSkirl", "0.4.0",
     "Fully synthetic wind. No samples: air in motion is silent, so every sound here is the flow meeting something "
     "-- a bed of turbulence, aeolian tones off twigs and wires, and foliage.",
     kNoiseFeatures, welkinskirl::kParams, welkinskirl::kParamCount, 648, "WLKN", 16, "Wind Out",
     welkinskirl::kParamMaxGusts, "max_gusts", welkinskirl::kParamSeed},
#endif
#ifdef MOORSPINDRIFT_CLAP
    {MOORSPINDRIFT_CLAP, "org.fennick.moorspindrift", "MoorSpindrift", "0.4.0",
     "Fully synthetic ocean surf. No samples: every wave is built from its own break, its foam and the wash that "
     "follows.",
     kNoiseFeatures, moorspindrift::kParams, moorspindrift::kParamCount, 636, "PTGL", 16, "Surf Out",
     moorspindrift::kParamMaxWaves, "max_waves", moorspindrift::kParamSeed},
#endif
#ifdef LILTMARCH_CLAP
    {LILTMARCH_CLAP, "org.fennick.liltmarch", "LiltMarch", "0.9.0",
     "Fully synthetic birds. No samples: every syllable comes out of a model of the syrinx itself -- two gestures, "
     "pressure and tension, driving a nonlinear oscillator through a tract -- as one shot on a note or as a flock of "
     "its own.",
     kNatureFeatures, liltmarch::kParams, liltmarch::kParamCount, 756, "LTMR", 16, "Bird Out",
     liltmarch::kParamMaxVoices, "max_voices", liltmarch::kParamSeed},
#endif
#ifdef KINDLEFLICKER_CLAP
    {KINDLEFLICKER_CLAP, "org.fennick.kindleflicker", "KindleFlicker", "0.3.0",
     "Fully synthetic fire. No samples: the combustion roar, every crackle and every hiss of steam is computed while "
     "it plays.",
     kNoiseFeatures, kindleflicker::kParams, kindleflicker::kParamCount, 576, "PTGL", 8, "Fire Out",
     kindleflicker::kParamMaxEvents, "max_events", kindleflicker::kParamSeed},
#endif
};

// Loads the module and keeps it for the length of a test. A constructor cannot use the ASSERT
// macros, which return from the function, so a failed load is recorded with EXPECT and the test
// body still runs on.
struct Loaded {
    Module module;
    explicit Loaded(const MemberCase& member = kInsect) {
        std::string error;
        EXPECT_TRUE(module.load(member.clap, error)) << error;
    }
};

// The order of base and member matters: the module is loaded before the host creates the plugin
// from it, and on the way out host is destroyed first, while the module object still exists.
struct Instance : Loaded {
    Host host;
    explicit Instance(const MemberCase& member = kInsect, Host::Options options = {})
        : Loaded(member), host(options) {
        std::string error;
        EXPECT_TRUE(host.create(module, member.id, error)) << error;
    }
    const clap_plugin_params_t* params() { return host.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS); }
    double value(clap_id id) {
        // Starts as NaN because NaN equals nothing, itself included. A read that writes no value
        // therefore fails an EXPECT_EQ instead of passing on a leftover number.
        double v = std::numeric_limits<double>::quiet_NaN();
        host.paramValue(id, v);
        return v;
    }
    // Sends the value as an event at time 0 through a flush rather than a process block, so a test
    // can set a parameter before it activates the plugin.
    void set(clap_id id, double v) {
        EventList events;
        events.paramValue(0, id, v);
        host.flushParams(&events);
    }
};

// The names of the symbols a shared object defines in its dynamic symbol
// table (what a host's dlsym can find); empty when the file is no 64-bit ELF.
std::set<std::string> exportedSymbols(const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    // The size is tested first because the magic and class bytes are read straight from the
    // buffer; a shorter file would be read past its end.
    if (file.size() < sizeof(Elf64_Ehdr) || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0 ||
        file[EI_CLASS] != ELFCLASS64)
        return names;
    // Copies a structure out of the file, or returns false where it would run past the end. Going
    // through memcpy matters because an offset taken from the file need not be aligned for the
    // type.
    auto at = [&](size_t offset, auto* out) {
        if (offset + sizeof(*out) > file.size()) return false;
        std::memcpy(out, file.data() + offset, sizeof(*out));
        return true;
    };
    Elf64_Ehdr eh;
    // The result can be dropped: the size check above has already made sure that a whole header is
    // there.
    at(0, &eh);
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sh, strings;
        // Steps by the entry size the header states, not by sizeof, and skips all sections but the
        // dynamic symbol table.
        if (!at(eh.e_shoff + size_t(i) * eh.e_shentsize, &sh) || sh.sh_type != SHT_DYNSYM) continue;
        // For a symbol table, sh_link is the index of the section that holds its names. Without
        // that section the symbols have no text, so the table is skipped.
        if (!at(eh.e_shoff + size_t(sh.sh_link) * eh.e_shentsize, &strings)) continue;
        // Entry 0 of an ELF symbol table is reserved and names nothing, so the walk starts at 1.
        for (size_t k = 1; k < sh.sh_size / sizeof(Elf64_Sym); ++k) {
            Elf64_Sym sym;
            // An undefined section index marks a symbol the module imports from elsewhere, such as
            // a C library function. Counting those would make each module look as if it exported
            // them.
            if (!at(sh.sh_offset + k * sizeof(Elf64_Sym), &sym) || sym.st_shndx == SHN_UNDEF) continue;
            const int bind = ELF64_ST_BIND(sym.st_info);
            // Global and weak definitions can both be found from outside, so a weak template
            // instance that slips out of the module counts as an export too.
            if (bind != STB_GLOBAL && bind != STB_WEAK) continue;
            // st_name is an offset into the string table, so the table's own place in the file has
            // to be added to reach the text.
            const size_t name = strings.sh_offset + sym.st_name;
            if (name < file.size()) names.insert(std::string(file.data() + name));
        }
    }
    return names;
}

TEST(Members, EntryAndPluginFactory) {
    for (const MemberCase& c : kMembers) {
        SCOPED_TRACE(c.name);
        Loaded m(c);
        const clap_plugin_entry_t* entry = m.module.entry();
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->clap_version.major, 1u);
        EXPECT_EQ(entry->clap_version.minor, 2u);
        EXPECT_EQ(entry->clap_version.revision, 10u);
        EXPECT_EQ(entry->get_factory(nullptr), nullptr);
        // Near misses of real factory ids: empty, a version suffix too many, a version suffix too
        // few, and the wrong case. They hold the lookup to an exact match.
        for (const char* id : {"", "clap.plugin-factory/2", "clap.preset-discovery-factory", "CLAP.PLUGIN-FACTORY"})
            EXPECT_EQ(entry->get_factory(id), nullptr) << id;

        const clap_plugin_factory_t* f = m.module.pluginFactory();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->get_plugin_count(f), 1u);
        // With one plugin, index 1 is the first one out of range and must give null, not a
        // descriptor.
        EXPECT_EQ(f->get_plugin_descriptor(f, 1), nullptr);
        const clap_plugin_descriptor_t* d = f->get_plugin_descriptor(f, 0);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->clap_version.major, 1u);
        EXPECT_EQ(d->clap_version.minor, 2u);
        EXPECT_EQ(d->clap_version.revision, 10u);
        EXPECT_STREQ(d->id, c.id);
        EXPECT_STREQ(d->name, c.name);
        EXPECT_STREQ(d->vendor, "Fennick");
        EXPECT_STREQ(d->url, "");
        EXPECT_STREQ(d->manual_url, "");
        EXPECT_STREQ(d->support_url, "");
        EXPECT_STREQ(d->version, c.version);
        EXPECT_STREQ(d->description, c.description);
        Features features;
        // The feature list carries no count; a null pointer ends it.
        for (const char* const* p = d->features; *p; ++p) features.push_back(*p);
        EXPECT_EQ(features, c.features);
    }
}

TEST(Members, OnlyClapEntryIsExported) {
    for (const MemberCase& c : kMembers) {
        SCOPED_TRACE(c.name);
        // The sets must match exactly, so one extra symbol fails. A file that cannot be read or
        // parsed fails as well, since it gives an empty set.
        EXPECT_EQ(exportedSymbols(c.clap), std::set<std::string>{"clap_entry"});
    }
}

TEST(Members, CreateChecksHostAndId) {
    for (const MemberCase& c : kMembers) {
        SCOPED_TRACE(c.name);
        Loaded m(c);
        const clap_plugin_factory_t* f = m.module.pluginFactory();
        Host host;  // a real host record to copy
        // A plain copy of the record, whose pointers still lead to host. That is why host is
        // declared outside the loop over the cases and outlives the plugins made with the copies.
        clap_host_t good = *host.clapHost();
        clap_host_t old = good;
        // Major version 0 is from before CLAP's stable 1.0 interface, so the factory must refuse
        // this host even though the id is right.
        old.clap_version = clap_version_t{0, 9, 0};
        const std::string capitalised = std::string("org.fennick.") + c.name;
        const std::string provider = std::string(c.id) + ".preset-provider";
        struct Case {
            const clap_host_t* host;
            const char* id;
            bool created;
        } cases[] = {
            {&good, c.id, true},  {nullptr, c.id, false},          {&old, c.id, false},
            {&good, nullptr, false}, {&good, capitalised.c_str(), false}, {&good, provider.c_str(), false},
        };
        // Only the first case has both a usable host and the exact id. Each of the others breaks
        // one of the two, so a refusal can be traced to one check.
        for (const Case& k : cases) {
            const clap_plugin_t* p = f->create_plugin(f, k.host, k.id);
            EXPECT_EQ(p != nullptr, k.created) << (k.id ? k.id : "<null>");
            if (p) {
                // Compares pointers, not contents: the plugin must hand out the very descriptor
                // the factory gives.
                EXPECT_EQ(p->desc, f->get_plugin_descriptor(f, 0));
                EXPECT_TRUE(p->init(p));
                // The test calls the factory directly, with no Host to own the result, so it has
                // to destroy the plugin itself.
                p->destroy(p);
            }
        }
    }
}

TEST(Members, TwoInstancesAreIndependent) {
    for (const MemberCase& c : kMembers) {
        SCOPED_TRACE(c.name);
        Loaded m(c);
        Host a, b;
        std::string error;
        ASSERT_TRUE(a.create(m.module, c.id, error));
        ASSERT_TRUE(b.create(m.module, c.id, error));
        EXPECT_NE(a.plugin(), b.plugin());
        const lumbra::ParamDesc& row = c.params[c.voiceLimitRow];
        EventList events;
        // Instance a gets the row's minimum while b is left alone. The test can tell the two apart
        // only where that minimum differs from the default, so the row must be one where it does.
        events.paramValue(0, row.id, row.min);
        a.flushParams(&events);
        double va = 0, vb = 0;
        a.paramValue(row.id, va);
        b.paramValue(row.id, vb);
        EXPECT_EQ(va, row.min);
        EXPECT_EQ(vb, row.defaultValue);
    }
}

TEST(Members, PresetDiscoveryFactoryIsBuiltOnceForBothIds) {
    for (const MemberCase& c : kMembers) {
        SCOPED_TRACE(c.name);
        Loaded m(c);
        const void* a = nullptr;
        const void* b = nullptr;
        // Two threads ask at the same time, each with its own id, so that building the factory is
        // exercised under a race. Each thread writes its own variable, and the joins make both
        // results visible before they are compared.
        std::thread t1([&] { a = m.module.factory("clap.preset-discovery-factory/2"); });
        std::thread t2([&] { b = m.module.factory("clap.preset-discovery-factory/draft-2"); });
        t1.join();
        t2.join();
        // Checked before the comparison, because two null results would be equal as well.
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a, b);
        EXPECT_EQ(m.module.factory("clap.preset-discovery-factory/2"), a);
        auto* f = static_cast<const clap_preset_discovery_factory_t*>(a);
        EXPECT_EQ(f->count(f), 1u);
        const clap_preset_discovery_provider_descriptor_t* d = f->get_descriptor(f, 0);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(std::string(d->id), std::string(c.id) + ".preset-provider");
        EXPECT_EQ(std::string(d->name), std::string(c.name) + " Presets");
        EXPECT_STREQ(d->vendor, "Fennick");
    }
}

TEST(Members, ExtensionTable) {
    for (const MemberCase& c : kMembers) {
        SCOPED_TRACE(c.name);
        Instance inst(c);
        const clap_plugin_t* p = inst.host.plugin();
        for (const char* id : {"clap.params", "clap.audio-ports", "clap.note-ports", "clap.state", "clap.tail",
                               "clap.voice-info", "clap.preset-load/2", "clap.gui", "clap.timer-support"})
            EXPECT_NE(p->get_extension(p, id), nullptr) << id;
        // The draft id is an alias: it must lead to the same structure, not to a second one.
        EXPECT_EQ(p->get_extension(p, "clap.preset-load.draft/2"), p->get_extension(p, "clap.preset-load/2"));
        for (const char* id : {"clap.render", "clap.latency", "clap.params.draft", ""})
            EXPECT_EQ(p->get_extension(p, id), nullptr) << id;
    }
}

TEST(Members, ParameterInfoForEveryRow) {
    for (const MemberCase& c : kMembers) {
        SCOPED_TRACE(c.name);
        Instance inst(c);
        const clap_plugin_params_t* params = inst.params();
        const clap_plugin_t* p = inst.host.plugin();
        ASSERT_EQ(params->count(p), c.paramCount);
        EXPECT_EQ(inst.host.paramCount(), c.paramCount);
        for (uint32_t i = 0; i < c.paramCount; ++i) {
            const lumbra::ParamDesc& row = c.params[i];
            SCOPED_TRACE(row.key);
            clap_param_info_t info;
            // Filled with a pattern that is not zero, so a field the plugin leaves unwritten shows
            // up as 0x5A bytes instead of passing for a zero.
            std::memset(&info, 0x5A, sizeof(info));
            ASSERT_TRUE(params->get_info(p, i, &info));
            // The expected flags are built from the parameter's kind: both base flags for each
            // row, stepped for whole numbers, stepped and enum for choices.
            uint32_t flags = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_MODULATABLE;
            if (row.kind == lumbra::ParamKind::Integer) flags |= CLAP_PARAM_IS_STEPPED;
            if (row.kind == lumbra::ParamKind::Choice) flags |= CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM;
            EXPECT_EQ(info.id, row.id);
            EXPECT_EQ(info.flags, flags);
            EXPECT_EQ(info.cookie, nullptr);
            EXPECT_STREQ(info.name, row.name);
            EXPECT_STREQ(info.module, row.group);
            // Looks at the byte behind the name's terminator. For a name of five letters that is
            // byte 6, which still holds 0x5A if the plugin only copied the string into the record.
            EXPECT_EQ(info.name[std::strlen(info.name) + 1], 0) << "the record is cleared first";
            EXPECT_EQ(info.min_value, row.min);
            EXPECT_EQ(info.max_value, row.max);
            EXPECT_EQ(info.default_value, row.defaultValue);
            EXPECT_EQ(inst.value(row.id), row.defaultValue);

            // text round trip through the plugin, compared with the framework's text
            char text[128], expected[128], again[128];
            ASSERT_TRUE(params->value_to_text(p, row.id, row.defaultValue, text, sizeof(text)));
            ASSERT_TRUE(lumbra::paramValueToText(row, row.defaultValue, expected, sizeof(expected)));
            EXPECT_STREQ(text, expected);
            double back = -12345;
            // The value read back is not compared with the default, because the text may show
            // fewer digits than the value has. What must hold is that the value read back prints
            // as the same text.
            ASSERT_TRUE(params->text_to_value(p, row.id, text, &back));
            ASSERT_TRUE(params->value_to_text(p, row.id, back, again, sizeof(again)));
            EXPECT_STREQ(again, text);
        }
        EXPECT_STREQ(c.params[c.voiceLimitRow].key, c.voiceLimitKey) << "the row the editor shows as the limit";
        EXPECT_EQ(c.params[c.voiceLimitRow].kind, lumbra::ParamKind::Integer);
        clap_param_info_t untouched;
        std::memset(&untouched, 0x5A, sizeof(untouched));
        clap_param_info_t info = untouched;
        // The count is the first index past the end. The refused call must also leave the caller's
        // record as it was, which the byte comparison with the untouched copy shows.
        EXPECT_FALSE(params->get_info(p, c.paramCount, &info));
        EXPECT_EQ(std::memcmp(&info, &untouched, sizeof(info)), 0);
        double v = 0;
        char buf[32];
        EXPECT_FALSE(params->get_value(p, c.paramCount, &v));
        EXPECT_FALSE(params->value_to_text(p, c.paramCount, 0, buf, sizeof(buf)));
        EXPECT_FALSE(params->text_to_value(p, c.paramCount, "1", &v));
    }
}

TEST(Members, StateSizeAndMagic) {
    for (const MemberCase& c : kMembers) {
        SCOPED_TRACE(c.name);
        Instance inst(c);
        std::vector<uint8_t> saved;
        ASSERT_TRUE(inst.host.saveState(saved));
        ASSERT_EQ(saved.size(), c.stateSize);
        EXPECT_EQ(saved.size(), 12u + 12u * c.paramCount);
        EXPECT_EQ(std::string(saved.begin(), saved.begin() + 4), c.magic);
        // The version starts at byte 4 and the count at byte 8, both with the low byte first. One
        // byte is enough for the count while a member has fewer than 256 parameters; the largest
        // state here, 756 bytes, holds 62.
        EXPECT_EQ(saved[4], 1);
        EXPECT_EQ(saved[8], c.paramCount);
    }
}

TEST(Members, PortsAndVoiceInfo) {
    for (const MemberCase& c : kMembers) {
        SCOPED_TRACE(c.name);
        Instance inst(c);
        const clap_plugin_t* p = inst.host.plugin();
        auto* audio = inst.host.ext<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
        auto* notes = inst.host.ext<clap_plugin_note_ports_t>(CLAP_EXT_NOTE_PORTS);
        EXPECT_EQ(audio->count(p, true), 0u);
        EXPECT_EQ(audio->count(p, false), 1u);
        EXPECT_EQ(notes->count(p, true), 1u);
        EXPECT_EQ(notes->count(p, false), 0u);
        // Asks both port lists the same four questions. Only output 0 exists for audio and only
        // input 0 for notes, so a mixed-up direction flag or an index past the end shows in one of
        // the rows.
        struct Case {
            uint32_t index;
            bool input;
            bool audioOk, noteOk;
        } cases[] = {{0, false, true, false}, {0, true, false, true}, {1, false, false, false}, {1, true, false, false}};
        for (const Case& k : cases) {
            clap_audio_port_info_t a{};
            clap_note_port_info_t n{};
            EXPECT_EQ(audio->get(p, k.index, k.input, &a), k.audioOk);
            EXPECT_EQ(notes->get(p, k.index, k.input, &n), k.noteOk);
        }
        clap_audio_port_info_t a{};
        ASSERT_TRUE(audio->get(p, 0, false, &a));
        EXPECT_EQ(a.id, 0u);
        EXPECT_STREQ(a.name, c.port);
        EXPECT_EQ(a.flags, uint32_t(CLAP_AUDIO_PORT_IS_MAIN));
        EXPECT_EQ(a.channel_count, 2u);
        EXPECT_STREQ(a.port_type, "stereo");
        // There is no audio input, so the output has no port to share a buffer with.
        EXPECT_EQ(a.in_place_pair, CLAP_INVALID_ID);
        clap_note_port_info_t n{};
        ASSERT_TRUE(notes->get(p, 0, true, &n));
        EXPECT_EQ(n.id, 0u);
        // A bit mask: 1 for CLAP notes plus 2 for plain MIDI. The tests below depend on both, as
        // they send notes in either form.
        EXPECT_EQ(n.supported_dialects, 3u);
        EXPECT_EQ(n.preferred_dialect, uint32_t(CLAP_NOTE_DIALECT_CLAP));
        EXPECT_STREQ(n.name, "Note In");

        clap_voice_info_t v{};
        ASSERT_TRUE(inst.host.ext<clap_plugin_voice_info_t>(CLAP_EXT_VOICE_INFO)->get(p, &v));
        EXPECT_EQ(v.voice_count, c.voices);
        EXPECT_EQ(v.voice_capacity, c.voices);
        EXPECT_EQ(v.flags, uint64_t(CLAP_VOICE_INFO_SUPPORTS_OVERLAPPING_NOTES));
    }
}

// ---- processing through the real engines ---------------------------------------

TEST(Members, HeldNoteSoundsAndTheEngineSleepsWhenSilent) {
    for (const MemberCase& c : kMembers) {
        SCOPED_TRACE(c.name);
        Instance inst(c);
        inst.set(c.seedRow, 7);  // a fixed seed: the same render every run
        ASSERT_TRUE(inst.host.activate(48000, 1, 512));
        ASSERT_TRUE(inst.host.startProcessing());
        clap_process_status status = CLAP_PROCESS_CONTINUE;
        for (int i = 0; i < 40; ++i) status = inst.host.process(512);  // ~0.43 s without notes
        EXPECT_EQ(status, CLAP_PROCESS_SLEEP);

        EventList on;
        on.noteOn(0, 60, 1.0);
        // The block that brings the note must already answer with continue; if it still said
        // sleep, a host could stop calling before the note is heard.
        EXPECT_EQ(inst.host.process(512, &on), CLAP_PROCESS_CONTINUE);
        float peak = 0;
        // 60 blocks of 512 frames at 48 kHz are 0.64 s, which leaves a slow onset time to pass the
        // threshold. Only the left channel is measured.
        for (int i = 0; i < 60; ++i) {
            inst.host.process(512);
            for (uint32_t s = 0; s < 512; ++s) peak = std::max(peak, std::fabs(inst.host.output(0)[s]));
        }
        EXPECT_GT(peak, 1e-3f);
        EventList off;
        // 0xB0 is a control change on the first channel, and controller 123 is MIDI's all notes
        // off.
        off.midi(0, 0xB0, 123, 0);
        inst.host.process(512, &off);
        for (int i = 0; i < 2000 && status != CLAP_PROCESS_SLEEP; ++i) status = inst.host.process(512);
        EXPECT_EQ(status, CLAP_PROCESS_SLEEP) << "all notes off lets the plugin sleep again";
    }
}

// A seed is a promise of the same render: a note in the very first block,
// with the seed set before activation, sounds the same in every instance
// (what the note draws comes from the seeded generator, not the one the
// activation seeded from the clock).
TEST(Members, SeededFirstNoteRendersTheSameInEveryInstance) {
    for (const MemberCase& c : kMembers) {
        SCOPED_TRACE(c.name);
        std::vector<float> first;
        for (int run = 0; run < 2; ++run) {
            // Built anew for each run, so nothing carries over from the first render to the second
            // but the seed and the note, which are the same.
            Instance inst(c);
            inst.set(c.seedRow, 7);
            ASSERT_TRUE(inst.host.activate(48000, 1, 512));
            ASSERT_TRUE(inst.host.startProcessing());
            EventList on;
            on.noteOn(0, 60, 1.0);
            std::vector<float> out;
            for (int i = 0; i < 190; ++i) {  // about two seconds
                // The note goes into block 0 only; the later blocks get no events, so the rest of
                // the render follows from that one note.
                inst.host.process(512, i == 0 ? &on : nullptr);
                out.insert(out.end(), inst.host.output(0), inst.host.output(0) + 512);
            }
            if (run == 0) first = out;
            else EXPECT_TRUE(out == first);
        }
    }
}

TEST(Members, NothingAllocatesOrLocksOnTheAudioThread) {
    for (const MemberCase& c : kMembers) {
        SCOPED_TRACE(c.name);
        Instance inst(c);
        ASSERT_TRUE(inst.host.activate(48000, 1, 1024));
        ASSERT_TRUE(inst.host.startProcessing());
        inst.host.process(256);  // first block outside the count

        size_t allocations = 0, locks = 0, calls = 0;
        // The hooks bracket the host's calls into the plugin, so the memory this test itself uses
        // to build its event lists between the calls is not counted.
        inst.host.setAudioHooks([] { lumbra::test::AllocCounter::begin(); },
                                [&] {
                                    lumbra::test::AllocCounter::end();
                                    allocations += lumbra::test::AllocCounter::count();
                                    locks += lumbra::test::AllocCounter::locks();
                                    ++calls;
                                });
        EventList events;
        lumbra::host::OutputEvents out;
        for (int block = 0; block < 400; ++block) {
            events.clear();
            if (block % 50 == 0) events.noteOn(block % 256, int16_t(48 + block % 24), 0.9, block);
            // Releases the note begun 25 blocks earlier, so id and key must be worked out from
            // that block. At block 75 this is id 50 and key 48 + 50 % 24 = 50, the same pair block
            // 50 started.
            if (block % 50 == 25) events.noteOff(3, int16_t(48 + (block - 25) % 24), 0.0, block - 25);
            // The id moves on with the block number and wraps at the member's count, so the
            // changes spread over the table. With the insect's 54 parameters, block 56 sets id 56
            // % 54 = 2.
            if (block % 7 == 0) events.paramValue(5, uint32_t(block % c.paramCount), 0.5);
            if (block % 11 == 0) events.paramMod(9, 3, -2.0);
            // Plain MIDI notes run beside the CLAP ones: on at block 13, off at block 19, on again
            // at 26, which takes the other path for notes.
            if (block % 13 == 0) events.midi(17, 0x90, 64, 90);
            if (block % 13 == 6) events.midi(1, 0x80, 64, 0);
            // Controller 120 is MIDI's all sound off, sent here in the middle of the run so that
            // cutting voices short is counted too.
            if (block == 300) events.midi(0, 0xB0, 120, 0);
            out.clear();
            // Switches between the largest block allowed by the activation, 1024, and an odd short
            // one of 97, so that code which handles whole and partial stretches both run.
            inst.host.process(block % 3 == 0 ? 1024 : 97, &events, &out);
            if (block % 40 == 0) {
                events.clear();
                events.paramValue(0, 2, 20);
                inst.host.flushParams(&events, &out);
            }
            if (block == 200) inst.host.reset();
        }
        // The second hook holds references to the three counters, which are declared after inst
        // and so die before it. Taking the hooks off here keeps the host from calling into
        // counters that are gone when inst is destroyed.
        inst.host.setAudioHooks(nullptr, nullptr);
        // Two zero counts would prove nothing if the hooks had not run. The loop alone makes 400
        // process calls, so passing 400 takes the flushes or the reset as well.
        EXPECT_GT(calls, 400u);
        EXPECT_EQ(allocations, 0u);
        EXPECT_EQ(locks, 0u);
    }
}

// ---- the insect's own tail and state ---------------------------------------------

TEST(Module, TailFollowsTheEngine) {
    Instance inst;
    const clap_plugin_t* p = inst.host.plugin();
    auto* tail = inst.host.ext<clap_plugin_tail_t>(CLAP_EXT_TAIL);
    EXPECT_EQ(tail->get(p), 0u) << "unknown before the first activation";
    ASSERT_TRUE(inst.host.activate(44100, 1, 256));
    ASSERT_TRUE(inst.host.startProcessing());
    inst.host.process(256);
    // A second engine, set up with the same rate, block size and default parameters as the plugin,
    // supplies the expected tail. The test therefore keeps working when the engine's tail is
    // retuned.
    whirrcoppice::SwarmEngine reference;
    reference.prepare(44100, 256);
    reference.setParams(whirrcoppice::defaultEngineParams());
    const double expected = double(reference.tailSeconds()) * 44100.0;
    // The plugin reports whole frames while the engine gives seconds as a fraction, so one frame
    // of rounding is allowed.
    EXPECT_NEAR(double(tail->get(p)), expected, 1.0);
    // More than one second at this rate. It keeps the comparison above from passing on two tails
    // that are both close to zero.
    EXPECT_GT(tail->get(p), 44100u);
}

// ---- state -----------------------------------------------------------------

std::vector<uint8_t> record(const char* magic, uint32_t version, const std::vector<std::pair<uint32_t, double>>& entries,
                            int32_t count = -1) {
    // Builds a state by hand, without the plugin's own writer, so that broken ones can be made as
    // well. One entry gives 12 + 12 = 24 bytes.
    std::vector<uint8_t> out(magic, magic + 4);
    // Writes the low byte first whatever the machine's own order is.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    u32(version);
    // A count of -1 stands for the true number of entries; another value is written as it is,
    // which lets a case claim 3 entries and carry 2.
    u32(count < 0 ? uint32_t(entries.size()) : uint32_t(count));
    for (const auto& [id, value] : entries) {
        u32(id);
        uint64_t bits;
        // Takes the bits of the double unchanged, so NaN and infinity can be put into a record
        // too.
        std::memcpy(&bits, &value, 8);
        for (int i = 0; i < 8; ++i) out.push_back(uint8_t(bits >> (8 * i)));
    }
    return out;
}

TEST(State, SavedRecordLayoutAndBitExactRoundTrip) {
    Instance a;
    // This value and the next have many digits, so a save that went through text or float would
    // lose some and fail the bitwise comparison.
    a.set(6, 0.123456789012345);  // a log row
    a.set(3, -13.370000000000001);
    a.set(49, 200);
    // Pieces of 7 bytes do not line up with the 4-byte ids, the 8-byte values or the 12-byte
    // entries, so fields are split across calls in changing places.
    for (uint64_t chunk : {0u, 1u, 7u}) {
        SCOPED_TRACE(chunk);
        std::vector<uint8_t> saved;
        ASSERT_TRUE(a.host.saveState(saved, StreamOptions{chunk, -1}));
        ASSERT_EQ(saved.size(), 660u);
        EXPECT_EQ(std::string(saved.begin(), saved.begin() + 4), "PTGL");
        EXPECT_EQ(saved[4], 1);
        EXPECT_EQ(saved[8], 54);
        for (uint32_t i = 0; i < 54; ++i) {
            uint32_t id = 0;
            // Entry i starts at 12 + 12 * i with its id, and its value follows 4 bytes later. For
            // i = 1 these are bytes 24 and 28.
            std::memcpy(&id, &saved[12 + 12 * i], 4);
            double v = 0;
            std::memcpy(&v, &saved[16 + 12 * i], 8);
            EXPECT_EQ(id, i);
            EXPECT_EQ(v, a.value(i));
        }
        Instance b;
        // Clears what creating the plugin may have recorded, so the rescan counted at the end
        // belongs to the load alone.
        b.host.clearRecords();
        ASSERT_TRUE(b.host.loadState(saved, StreamOptions{chunk, -1}));
        for (uint32_t i = 0; i < 54; ++i) {
            double va = a.value(i), vb = b.value(i);
            // Compares bytes because == would let 0.0 pass for -0.0.
            EXPECT_EQ(std::memcmp(&va, &vb, 8), 0) << i;
        }
        // One request for the whole load, not one for each of the 54 values.
        EXPECT_EQ(b.host.callCount(HostCall::ParamsRescan), 1u);
    }
}

// The members sharing the family magic load each other's states: the ids the
// loading member has are applied, clamped into its ranges; the rest keep
// their defaults.
TEST(State, MembersWithOneMagicLoadEachOthersStates) {
    std::vector<const MemberCase*> family;
    for (const MemberCase& m : kMembers)
        if (std::string(m.magic) == "PTGL") family.push_back(&m);
    for (const MemberCase* from : family) {
        for (const MemberCase* to : family) {
            if (from == to) continue;
            SCOPED_TRACE(std::string(from->name) + " into " + to->name);
            Instance a(*from);
            // The maxima are the values most likely to lie outside the other member's ranges, so
            // clamping has something to do.
            for (uint32_t id = 0; id < from->paramCount; ++id) a.set(id, from->params[id].max);
            std::vector<uint8_t> saved;
            ASSERT_TRUE(a.host.saveState(saved, StreamOptions{0, -1}));
            Instance b(*to);
            ASSERT_TRUE(b.host.loadState(saved, StreamOptions{0, -1}));
            for (uint32_t id = 0; id < to->paramCount; ++id) {
                const lumbra::ParamDesc& row = to->params[id];
                // With the insect's 54 parameters and the fire's 47, an insect state covers all of
                // the fire's ids, while a fire state leaves the insect's ids 47 to 53 at their
                // defaults.
                const double expected = id < from->paramCount
                                            ? std::clamp(from->params[id].max, row.min, row.max)
                                            : row.defaultValue;
                EXPECT_EQ(b.value(id), expected) << row.key;
            }
        }
    }
}

TEST(State, LoadRulesAndRefusals) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Both values differ from the defaults, 12 for id 2 and -14 for id 3, so a load that did
    // nothing cannot pass for one that worked.
    std::vector<uint8_t> full = record("PTGL", 1, {{2, 30}, {3, -20}});
    // A refused load must change nothing at all. The NaN case shows it best: its first entry, 30
    // for id 2, is valid, yet id 2 must still read 12, so the values may be applied only once the
    // whole record has been checked.
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        StreamOptions options;
        bool ok;
        double count, level;  // values of ids 2 and 3 afterwards
    } cases[] = {
        {"two entries", full, {}, true, 30, -20},
        {"one byte at a time", full, {1, -1}, true, 30, -20},
        {"version 0", record("PTGL", 0, {{2, 30}}), {}, true, 30, -14},
        {"count 0 changes nothing", record("PTGL", 1, {}), {}, true, 12, -14},
        {"unknown id skipped", record("PTGL", 1, {{999, 5}, {2, 31}}), {}, true, 31, -14},
        {"later entry wins", record("PTGL", 1, {{2, 31}, {2, 33}}), {}, true, 33, -14},
        {"clamped into range", record("PTGL", 1, {{2, 1e9}, {3, -1e9}}), {}, true, 64, -60},
        {"another member's record with the same magic", record("PTGL", 1, {{2, 20}, {60, 1}}), {}, true, 20, -14},
        {"wrong magic", record("WLKN", 1, {{2, 30}}), {}, false, 12, -14},
        {"version 2", record("PTGL", 2, {{2, 30}}), {}, false, 12, -14},
        {"count above 4096", record("PTGL", 1, {{2, 30}}, 4097), {}, false, 12, -14},
        {"short header", std::vector<uint8_t>(full.begin(), full.begin() + 11), {}, false, 12, -14},
        {"ends inside the entries", std::vector<uint8_t>(full.begin(), full.end() - 3), {}, false, 12, -14},
        {"ends between entries", record("PTGL", 1, {{2, 30}, {3, -20}}, 3), {}, false, 12, -14},
        {"read error", full, {0, 20}, false, 12, -14},
        {"value not a number", record("PTGL", 1, {{2, 30}, {3, nan}}), {}, false, 12, -14},
        {"infinite value", record("PTGL", 1, {{3, -std::numeric_limits<double>::infinity()}}), {}, false, 12, -14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Instance inst;
        EventList mod;
        // Modulates id 2 by 5 before the load. The plain value must not include that: a failed
        // load has to read 12 afterwards, not 17.
        mod.paramMod(0, 2, 5);
        inst.host.flushParams(&mod);
        // Comes after the flush, so a request the modulation might cause is not counted as the
        // load's.
        inst.host.clearRecords();
        EXPECT_EQ(inst.host.loadState(c.data, c.options), c.ok);
        EXPECT_EQ(inst.value(2), c.count);
        EXPECT_EQ(inst.value(3), c.level);
        // A refused load changes no values and so must not ask the host to read them again. An
        // accepted one asks once, even with a count of 0.
        EXPECT_EQ(inst.host.callCount(HostCall::ParamsRescan), c.ok ? 1u : 0u);
    }
}

#ifdef KINDLEFLICKER_CLAP
// The fire shares the insect's magic, so an insect state loads into it: the
// ids both have take the insect's values clamped into the fire's ranges, the
// insect's later ids are skipped.
TEST(State, AnInsectStateLoadsIntoTheFire) {
    Instance insect(kInsect);
    EventList tops;
    for (uint32_t id = 0; id < whirrcoppice::kParamCount; ++id) tops.paramValue(0, id, whirrcoppice::kParams[id].max);
    insect.host.flushParams(&tops);
    std::vector<uint8_t> saved;
    ASSERT_TRUE(insect.host.saveState(saved));
    // Needed for the skipping part of the test: 54 ids against 47 leave seven in the saved state
    // that the fire does not have.
    ASSERT_GT(whirrcoppice::kParamCount, kindleflicker::kParamCount);

    // Found by name because the row's position depends on which members are built.
    const MemberCase* fireRow = nullptr;
    for (const MemberCase& m : kMembers)
        if (std::string(m.name) == "KindleFlicker") fireRow = &m;
    ASSERT_NE(fireRow, nullptr);
    const MemberCase& fireCase = *fireRow;
    Instance fire(fireCase);
    ASSERT_TRUE(fire.host.loadState(saved));
    int clamped = 0;
    for (uint32_t id = 0; id < kindleflicker::kParamCount; ++id) {
        const lumbra::ParamDesc& row = kindleflicker::kParams[id];
        const double expected = std::clamp(whirrcoppice::kParams[id].max, row.min, row.max);
        EXPECT_EQ(fire.value(id), expected) << row.key;
        // Counts the values the fire's ranges altered. If each insect maximum fitted, the
        // comparisons above would pass without any clamping, so the count must end above zero.
        clamped += expected != whirrcoppice::kParams[id].max ? 1 : 0;
    }
    EXPECT_GT(clamped, 0) << "some insect values lie outside the fire's ranges";
}
#endif

TEST(State, SaveFailsWhenTheStreamRefuses) {
    Instance inst;
    std::vector<uint8_t> saved;
    // The insect's record is 660 bytes, so a limit of 300 falls inside it. A save that did not
    // look at the result of each write would report success here.
    EXPECT_FALSE(inst.host.saveState(saved, StreamOptions{100, 300}));
}

}  // namespace
