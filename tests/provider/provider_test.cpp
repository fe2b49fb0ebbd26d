// Preset discovery through a recording indexer and metadata receiver, on
// copies of a small module that serves a test instrument.
#include <clap/clap.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Must stay equal to the provider id in the fixture's `kProbeSpec`, since `create` compares the
// whole text.
constexpr const char* kProviderId = "org.example.probe.preset-provider";

// One copy of the fixture module in a temporary folder of its own, with the
// user configuration folder pointed into the same place.
class ProbeModule {
public:
    // Folders and the environment variable are set up before the module is loaded and its factory
    // asked for. `factory` stays null when the load or the symbol lookup fails, so tests check it
    // before use.
    ProbeModule(bool factoryFolder, bool userFolder) {
        // `mkdtemp` overwrites the six X characters in place, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/lumbra-provider-XXXXXX";
        root_ = mkdtemp(tmpl);
        fs::create_directories(root_ / "mod");
        fs::copy_file(PROVIDER_FIXTURE_PATH, root_ / "mod" / "probe.so");
        if (factoryFolder) fs::create_directories(factoryDir());
        if (userFolder) fs::create_directories(userDir());
        // This changes the whole process and is not undone afterwards. Each new `ProbeModule`
        // points it at its own folder, so two of them alive at once would share the later one's
        // user folder.
        setenv("XDG_CONFIG_HOME", (root_ / "cfg").c_str(), 1);
        // The loader hands back the same handle for a file it already has open, so a separate copy
        // per object is what gives the module its own path and its own static state.
        handle_ = dlopen((root_ / "mod" / "probe.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_) {
            using Fn = const clap_preset_discovery_factory_t* (*)();
            auto fn = reinterpret_cast<Fn>(dlsym(handle_, "probeFactory"));
            if (fn) factory = fn();
        }
    }
    // Unloading makes `factory` and any provider made from it dangle, so tests call `destroy` on
    // the provider before this object goes out of scope.
    ~ProbeModule() {
        if (handle_) dlclose(handle_);
        std::error_code ec;
        // The `error_code` overload reports failure without throwing, which matters inside a
        // destructor.
        fs::remove_all(root_, ec);
    }
    // The factory folder is looked for beside the loaded module, hence under `mod` next to
    // `probe.so`.
    std::string factoryDir() const { return (root_ / "mod" / "presets").string(); }
    std::string userDir() const { return (root_ / "cfg" / "Probe" / "presets").string(); }
    // Creates missing parent folders, so a test can write into a subfolder directly. The temporary
    // stream closes at the end of its statement, so the text is on disk before the path is
    // returned.
    std::string write(const std::string& path, const std::string& text) const {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    const clap_preset_discovery_factory_t* factory = nullptr;

private:
    fs::path root_;
    void* handle_ = nullptr;
};

// Records every call the provider makes, in order.
struct Recorder {
    // One list takes both indexer and receiver calls, so a test that is interested in metadata
    // clears it after `init`.
    std::vector<std::string> calls;
    bool refuseFileType = false;
    int acceptPresets = 1 << 30;  // begin_preset answers false after this many

    clap_preset_discovery_indexer_t indexer{};
    clap_preset_discovery_metadata_receiver_t receiver{};

    // The callbacks are lambdas without captures, as plain C function pointers require, and find
    // their recorder through the data pointer. That pointer is `this`, so a `Recorder` must not be
    // copied or moved once built.
    Recorder() {
        indexer.clap_version = CLAP_VERSION;
        indexer.name = "recorder";
        indexer.indexer_data = this;
        indexer.declare_filetype = [](const clap_preset_discovery_indexer_t* i,
                                      const clap_preset_discovery_filetype_t* t) {
            auto* r = static_cast<Recorder*>(i->indexer_data);
            r->calls.push_back(std::string("filetype ") + t->name + "|" + t->description + "|" +
                               t->file_extension);
            // The call is recorded before the answer is given, so a refused file type still shows
            // up in the list.
            return !r->refuseFileType;
        };
        indexer.declare_location = [](const clap_preset_discovery_indexer_t* i,
                                      const clap_preset_discovery_location_t* l) {
            auto* r = static_cast<Recorder*>(i->indexer_data);
            // Written as flags, name, kind, path. In CLAP, flag 1 marks factory content and 2 user
            // content, while kind 0 is a file location and 1 is the plugin itself.
            r->calls.push_back("location " + std::to_string(l->flags) + "|" + l->name + "|" +
                               std::to_string(l->kind) + "|" + (l->location ? l->location : "<null>"));
            return false;  // the provider must not care
        };
        indexer.declare_soundpack = [](const clap_preset_discovery_indexer_t* i,
                                       const clap_preset_discovery_soundpack_t*) {
            static_cast<Recorder*>(i->indexer_data)->calls.push_back("soundpack");
            return true;
        };
        indexer.get_extension = [](const clap_preset_discovery_indexer_t*, const char*) -> const void* {
            return nullptr;
        };

        receiver.receiver_data = this;
        receiver.on_error = [](const clap_preset_discovery_metadata_receiver_t* m, int32_t os,
                               const char* msg) {
            rec(m).push_back("error " + std::to_string(os) + "|" + msg);
        };
        receiver.begin_preset = [](const clap_preset_discovery_metadata_receiver_t* m, const char* name,
                                   const char* key) {
            auto* r = static_cast<Recorder*>(m->receiver_data);
            // A null key is spelled out, so an entry ending in a bare `|` means an empty key and
            // not a null one.
            r->calls.push_back(std::string("begin ") + name + "|" + (key ? key : "<null>"));
            // The old value is tested before the decrement: with 1, the first preset is accepted
            // and the second refused; with 0, the first is already refused.
            return r->acceptPresets-- > 0;
        };
        receiver.add_plugin_id = [](const clap_preset_discovery_metadata_receiver_t* m,
                                    const clap_universal_plugin_id_t* id) {
            rec(m).push_back(std::string("plugin ") + id->abi + "|" + id->id);
        };
        receiver.set_soundpack_id = [](const clap_preset_discovery_metadata_receiver_t* m, const char*) {
            rec(m).push_back("soundpack-id");
        };
        receiver.set_flags = [](const clap_preset_discovery_metadata_receiver_t* m, uint32_t f) {
            rec(m).push_back("flags " + std::to_string(f));
        };
        receiver.add_creator = [](const clap_preset_discovery_metadata_receiver_t* m, const char* c) {
            rec(m).push_back(std::string("creator ") + c);
        };
        receiver.set_description = [](const clap_preset_discovery_metadata_receiver_t* m, const char* d) {
            rec(m).push_back(std::string("description ") + d);
        };
        receiver.set_timestamps = [](const clap_preset_discovery_metadata_receiver_t* m, clap_timestamp,
                                     clap_timestamp) { rec(m).push_back("timestamps"); };
        receiver.add_feature = [](const clap_preset_discovery_metadata_receiver_t* m, const char* f) {
            rec(m).push_back(std::string("feature ") + f);
        };
        receiver.add_extra_info = [](const clap_preset_discovery_metadata_receiver_t* m, const char*,
                                     const char*) { rec(m).push_back("extra"); };
    }
    static std::vector<std::string>& rec(const clap_preset_discovery_metadata_receiver_t* m) {
        return static_cast<Recorder*>(m->receiver_data)->calls;
    }
};

using Calls = std::vector<std::string>;

const Calls kPluginId{"plugin clap|org.example.probe"};

// Joins the parts in order into one flat list, so expected sequences can be built from shared
// pieces such as `kPluginId`.
Calls concat(std::initializer_list<Calls> parts) {
    Calls out;
    for (const Calls& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Checks the descriptor against the fixture's spec. The provider name is the spec's "Probe" with "
// Presets" added, and an index other than 0, up to the largest value, gives null.
TEST(PresetProvider, FactoryHasOneDescriptor) {
    ProbeModule m(false, false);
    ASSERT_NE(m.factory, nullptr);
    EXPECT_EQ(m.factory->count(m.factory), 1u);
    const clap_preset_discovery_provider_descriptor_t* d = m.factory->get_descriptor(m.factory, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->clap_version.major, 1u);
    EXPECT_EQ(d->clap_version.minor, 2u);
    EXPECT_EQ(d->clap_version.revision, 10u);
    EXPECT_STREQ(d->id, kProviderId);
    EXPECT_STREQ(d->name, "Probe Presets");
    EXPECT_STREQ(d->vendor, "Example Vendor");
    EXPECT_EQ(m.factory->get_descriptor(m.factory, 1), nullptr);
    EXPECT_EQ(m.factory->get_descriptor(m.factory, UINT32_MAX), nullptr);
}

// The wrong ids differ in the last letter, in the case of the first letter, or are the plugin's id
// in place of the provider's, so neither a prefix match nor a case-blind one would pass.
TEST(PresetProvider, CreateChecksIndexerAndId) {
    ProbeModule m(false, false);
    ASSERT_NE(m.factory, nullptr);
    Recorder r;
    struct Case {
        const clap_preset_discovery_indexer_t* indexer;
        const char* id;
        bool created;
    } cases[] = {
        {&r.indexer, kProviderId, true},
        {&r.indexer, "org.example.probe.preset-providex", false},
        {&r.indexer, "Org.example.probe.preset-provider", false},
        {&r.indexer, "org.example.probe", false},
        {&r.indexer, nullptr, false},
        {nullptr, kProviderId, false},
    };
    for (const Case& c : cases) {
        const clap_preset_discovery_provider_t* p = m.factory->create(m.factory, c.indexer, c.id);
        EXPECT_EQ(p != nullptr, c.created) << (c.id ? c.id : "<null id>");
        if (!p) continue;
        // Compares pointers: the provider refers to the very descriptor the factory hands out.
        EXPECT_EQ(p->desc, m.factory->get_descriptor(m.factory, 0));
        EXPECT_EQ(p->get_extension(p, "anything"), nullptr);
        p->destroy(p);
    }
    // Creating and destroying providers must not call the indexer; declarations wait for `init`.
    EXPECT_TRUE(r.calls.empty());
}

// Runs all four folder combinations, with a fresh module for each because the folders are made in
// its constructor. `init` succeeds even though the recorder answers false to every location.
TEST(PresetProvider, InitDeclaresFileTypeAndLocations) {
    const std::string fileType = "filetype Probe Preset|Probe test preset|probe";
    for (bool factory : {false, true}) {
        for (bool user : {false, true}) {
            SCOPED_TRACE(std::string("factory folder ") + (factory ? "present" : "absent") +
                         ", user folder " + (user ? "present" : "absent"));
            ProbeModule m(factory, user);
            ASSERT_NE(m.factory, nullptr);
            Recorder r;
            const clap_preset_discovery_provider_t* p = m.factory->create(m.factory, &r.indexer, kProviderId);
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(p->init(p));
            Calls expected{fileType};
            // Without a factory folder the built-in presets are offered instead, as a plugin
            // location whose path must be null.
            expected.push_back(factory ? "location 1|Probe Factory Presets|0|" + m.factoryDir()
                                       : "location 1|Probe Factory Presets|1|<null>");
            // The user location comes last and is declared only when its folder exists.
            if (user) expected.push_back("location 2|Probe User Presets|0|" + m.userDir());
            EXPECT_EQ(r.calls, expected);
            p->destroy(p);
        }
    }
}

// Both preset folders exist here, so the absence of location entries shows that `init` stops at
// the refusal.
TEST(PresetProvider, InitFailsWhenTheFileTypeIsRefused) {
    ProbeModule m(true, true);
    Recorder r;
    r.refuseFileType = true;
    const clap_preset_discovery_provider_t* p = m.factory->create(m.factory, &r.indexer, kProviderId);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->init(p));
    EXPECT_EQ(r.calls, (Calls{"filetype Probe Preset|Probe test preset|probe"}));
    p->destroy(p);
}

// Expected calls follow the fixture's `kBuiltins` in table order. The load key is the preset's id,
// and the two instrument features come first although no preset text lists them.
TEST(PresetProvider, PluginLocationWalksTheBuiltIns) {
    const Calls alpha = concat({{"begin Alpha Glow|alpha_glow"}, kPluginId,
                                {"flags 1", "creator Fennick", "description Warm and close",
                                 "feature instrument", "feature synthesizer", "feature ambient",
                                 "feature texture"}});
    // This preset has no name line, so its id serves as the name, and no creator or description is
    // sent.
    const Calls bare = concat({{"begin bare_stem|bare_stem"}, kPluginId,
                               {"flags 1", "feature instrument", "feature synthesizer"}});
    const Calls delta = concat({{"begin Delta Hum|delta_hum"}, kPluginId,
                                {"flags 1", "feature instrument", "feature synthesizer"}});
    struct Case {
        int accept;
        Calls expected;
    } cases[] = {
        {100, concat({alpha, bare, delta})},            // the unparsable row is left out
        {1, concat({alpha, {"begin bare_stem|bare_stem"}})},  // the host stops the walk
        {0, {"begin Alpha Glow|alpha_glow"}},
    };
    ProbeModule m(false, false);
    for (const Case& c : cases) {
        SCOPED_TRACE("presets accepted: " + std::to_string(c.accept));
        Recorder r;
        const clap_preset_discovery_provider_t* p = m.factory->create(m.factory, &r.indexer, kProviderId);
        ASSERT_TRUE(p->init(p));
        // Drops what `init` declared, leaving only the metadata calls to compare.
        r.calls.clear();
        // Walking through the case of 1: Alpha Glow is accepted and reported in full, bare_stem
        // gets its begin call and is refused, and Delta Hum is never begun. The call still returns
        // true.
        r.acceptPresets = c.accept;
        // The location text is not looked at for the plugin kind.
        EXPECT_TRUE(p->get_metadata(p, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "ignored", &r.receiver));
        EXPECT_EQ(r.calls, c.expected);
        p->destroy(p);
    }
}

// File presets are reported with an empty load key, since the path alone identifies them. Content
// under the user folder is flagged 2 and anything else 1.
TEST(PresetProvider, FileLocationReportsOnePreset) {
    ProbeModule m(true, true);
    const std::string full =
        "# Probe preset\nformat = 1\nname = Night Field\nauthor = Someone\ndescription = Crickets far off\n"
        "tags = dusk\n\n# Main\nlevel = -3\n";
    // Has no name line, so the file name without its extension, "Soft Hum", is expected as the
    // preset name.
    const std::string plain = "level = -3\n";
    const std::string userFile = m.write(m.userDir() + "/Night Field.probe", full);
    const std::string userPlain = m.write(m.userDir() + "/Coll/Soft Hum.probe", plain);
    // The file is called "night" but its text says "Night Field"; the name in the text wins.
    const std::string factoryFile = m.write(m.factoryDir() + "/night.probe", full);
    // The same user file through another form of its path is not recognised
    // as user content: the test is a plain prefix comparison.
    std::string doubled = userFile;
    // The extra slash still opens the same file, but the path no longer begins with the user
    // folder's text, so the expected flag changes from 2 to 1.
    doubled.replace(doubled.find("/cfg/"), 5, "//cfg/");

    // The `tags` line of the file ends up as a feature, after the two fixed ones.
    const Calls fullTail{"creator Someone", "description Crickets far off", "feature instrument",
                         "feature synthesizer", "feature dusk"};
    const Calls plainTail{"feature instrument", "feature synthesizer"};
    struct Case {
        std::string path;
        Calls expected;
    } cases[] = {
        {userFile, concat({{"begin Night Field|"}, kPluginId, {"flags 2"}, fullTail})},
        {userPlain, concat({{"begin Soft Hum|"}, kPluginId, {"flags 2"}, plainTail})},
        {factoryFile, concat({{"begin Night Field|"}, kPluginId, {"flags 1"}, fullTail})},
        {doubled, concat({{"begin Night Field|"}, kPluginId, {"flags 1"}, fullTail})},
    };
    // One provider serves all the cases in turn, so a result must not depend on the file asked for
    // before it.
    Recorder r;
    const clap_preset_discovery_provider_t* p = m.factory->create(m.factory, &r.indexer, kProviderId);
    ASSERT_TRUE(p->init(p));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        r.calls.clear();
        EXPECT_TRUE(p->get_metadata(p, CLAP_PRESET_DISCOVERY_LOCATION_FILE, c.path.c_str(), &r.receiver));
        EXPECT_EQ(r.calls, c.expected);
    }
    // A refused preset gets no metadata, and the call still succeeds.
    r.calls.clear();
    r.acceptPresets = 0;
    EXPECT_TRUE(p->get_metadata(p, CLAP_PRESET_DISCOVERY_LOCATION_FILE, userFile.c_str(), &r.receiver));
    EXPECT_EQ(r.calls, (Calls{"begin Night Field|"}));
    p->destroy(p);
}

// Each failure must return false and send exactly one error, with no preset begun beforehand.
TEST(PresetProvider, FailuresGoToTheReceiver) {
    ProbeModule m(false, true);
    const std::string bad = m.write(m.userDir() + "/bad.probe", "# Probe preset\n\nno equals here\n");
    // A file with nothing but comments parses without a syntax error but is still turned down as
    // empty.
    const std::string empty = m.write(m.userDir() + "/empty.probe", "# nothing\n");
    const std::string missing = m.userDir() + "/missing.probe";
    // The last two rows use kinds that are neither file nor plugin. Kind 2 comes with the path of
    // an existing file, so the message shows that the kind is judged before the file is opened.
    struct Case {
        uint32_t kind;
        const char* location;
        std::string message;
    } cases[] = {
        {CLAP_PRESET_DISCOVERY_LOCATION_FILE, bad.c_str(), bad + ": line 3: expected 'key = value'"},
        {CLAP_PRESET_DISCOVERY_LOCATION_FILE, empty.c_str(), empty + ": preset is empty"},
        {CLAP_PRESET_DISCOVERY_LOCATION_FILE, missing.c_str(),
         "cannot open '" + missing + "': " + std::strerror(ENOENT)},
        {CLAP_PRESET_DISCOVERY_LOCATION_FILE, "", "unsupported preset location"},
        {CLAP_PRESET_DISCOVERY_LOCATION_FILE, nullptr, "unsupported preset location"},
        {2, bad.c_str(), "unsupported preset location"},
        {77, nullptr, "unsupported preset location"},
    };
    Recorder r;
    const clap_preset_discovery_provider_t* p = m.factory->create(m.factory, &r.indexer, kProviderId);
    ASSERT_TRUE(p->init(p));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        r.calls.clear();
        EXPECT_FALSE(p->get_metadata(p, c.kind, c.location, &r.receiver));
        // The numeric error is 0 in every case, even for the missing file, whose system error
        // appears only in the message text.
        EXPECT_EQ(r.calls, (Calls{"error 0|" + c.message}));
    }
    r.calls.clear();
    // With no receiver there is nowhere to report to, so both kinds must simply return false. The
    // recorder is still this provider's indexer, and the empty list shows that nothing was sent
    // there either.
    EXPECT_FALSE(p->get_metadata(p, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, nullptr));
    EXPECT_FALSE(p->get_metadata(p, CLAP_PRESET_DISCOVERY_LOCATION_FILE, bad.c_str(), nullptr));
    EXPECT_TRUE(r.calls.empty());
    p->destroy(p);
}

}  // namespace
