// WAV writing and the lumbra-render command line.
#include "scratch.h"
#include "wav.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>


#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lumbra::host::WavData;
using lumbra::host::WavFormat;

// Unique per test, in the process's scratch folder (removed when the
// process ends).
std::string tempPath(const std::string& name) {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string test = info->name();  // a parameterized name holds a '/'
    std::replace(test.begin(), test.end(), '/', '_');
    return lumbra::host::test::Scratch::dir() + "/render_test_" + test + "_" + name;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(HostWav, WritesAndReadsBothFormats) {
    std::vector<float> samples;
    for (int i = 0; i < 1000; ++i) {
        samples.push_back(0.5f * std::sin(i * 0.05f));
        samples.push_back(i == 10 ? 1.5f : -0.25f);  // one sample beyond full scale
    }
    struct Case {
        WavFormat format;
        double tolerance;
        float clipped;
    } cases[] = {{WavFormat::Pcm16, 1.0 / 32767, 1.0f}, {WavFormat::Float32, 0.0, 1.5f}};
    for (const Case& c : cases) {
        std::string path = tempPath(c.format == WavFormat::Pcm16 ? "pcm16.wav" : "float.wav");
        std::string error;
        ASSERT_TRUE(lumbra::host::writeWav(path, samples.data(), 1000, 2, 44100, c.format, error)) << error;
        WavData data;
        ASSERT_TRUE(lumbra::host::readWav(path, data, error)) << error;
        EXPECT_EQ(data.channels, 2u);
        EXPECT_EQ(data.sampleRate, 44100u);
        EXPECT_EQ(data.format, c.format);
        ASSERT_EQ(data.frames(), 1000u);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            float want = i == 21 ? c.clipped : samples[i];
            ASSERT_NEAR(data.samples[i], want, c.tolerance) << i;
        }
    }
    std::string error;
    EXPECT_FALSE(lumbra::host::writeWav("/nonexistent/dir/x.wav", samples.data(), 10, 2, 44100, WavFormat::Pcm16, error));
    EXPECT_NE(error.find("/nonexistent/dir/x.wav"), std::string::npos);
    // The header holds the bytes a second in 32 bits.
    const std::string tooFast = tempPath("fast.wav");
    EXPECT_FALSE(lumbra::host::writeWav(tooFast, samples.data(), 10, 2, 2000000000, WavFormat::Pcm16, error));
    EXPECT_EQ(error, "cannot write " + tooFast + ": a WAV file of 2 channels holds at most 1073741823 Hz");
    EXPECT_FALSE(fs::exists(tooFast));
}

TEST(HostWav, MeasuresPeakAndRms) {
    const float square[] = {0.5f, -0.5f, 0.5f, -0.5f};
    auto s = lumbra::host::measureAudio(square, 4);
    EXPECT_DOUBLE_EQ(s.peak, 0.5);
    EXPECT_DOUBLE_EQ(s.rms, 0.5);
    EXPECT_NEAR(lumbra::host::toDecibels(0.5), -6.0206, 1e-3);
    auto silent = lumbra::host::measureAudio(square, 0);
    EXPECT_EQ(silent.peak, 0.0);
    EXPECT_EQ(silent.rms, 0.0);
}

struct RunResult {
    int status = -1;
    std::string out, err;
};

// Runs lumbra-render with args, in folder dir when given, under a file size
// limit of limitBlocks 512-byte blocks when that is not negative (the
// limited process cannot write files beyond it: a full disk).  stderr comes
// back through a pipe, which no file size limit applies to.
RunResult render(const std::string& args, const std::string& dir = "", int limitBlocks = -1,
                 const std::string& env = "") {
    const std::string out = tempPath("stdout.txt");
    std::string cmd = env + " timeout 120 '" + std::string(LUMBRA_RENDER_PATH) + "' " + args + " 2>&1 >'" + out + "'";
#if defined(__SANITIZE_ADDRESS__)
    // A module's libraries still hold blocks when it is unloaded at exit.
    if (args.find(LUMBRA_FIRE_CLAP) != std::string::npos || args.find(LUMBRA_SCENE_CLAP) != std::string::npos)
        cmd = "ASAN_OPTIONS=detect_leaks=0 " + cmd;
#endif
    if (limitBlocks >= 0) cmd = "ulimit -f " + std::to_string(limitBlocks) + "; " + cmd;
    if (!dir.empty()) cmd = "cd '" + dir + "' && " + cmd;
    RunResult r;
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.err.append(buf, n);
    const int raw = ::pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(out);
    return r;
}

TEST(HostRender, RendersTheTestPluginToAWav) {
    const std::string wav = tempPath("sine.wav");
    const std::string state = tempPath("sine.state");
    struct Case {
        const char* extra;
        WavFormat format;
    } cases[] = {{"", WavFormat::Pcm16}, {"--float --no-timer", WavFormat::Float32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        RunResult r = render(std::string("'") + LUMBRA_TEST_PLUGIN_PATH + "' --rate 44100 --block 100 --seconds 1.5 " +
                       "--note 69:0.1:0.9:1 --note 76:0.5:1.2 --set Gain=1 --set 1=0 --save-state '" + state +
                       "' " + c.extra + " -o '" + wav + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("peak"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("rms"), std::string::npos) << r.out;
        WavData data;
        std::string error;
        ASSERT_TRUE(lumbra::host::readWav(wav, data, error)) << error;
        EXPECT_EQ(data.format, c.format);
        EXPECT_EQ(data.channels, 2u);
        EXPECT_EQ(data.sampleRate, 44100u);
        EXPECT_EQ(data.frames(), 66150u);
        auto stats = lumbra::host::measureAudio(data.samples.data(), data.samples.size());
        EXPECT_GT(stats.peak, 0.2);
        EXPECT_LT(stats.peak, 0.6);
        // silent before the first note and after the last release
        auto head = lumbra::host::measureAudio(data.samples.data(), 2 * 4000);
        EXPECT_EQ(head.peak, 0.0);
        auto tail = lumbra::host::measureAudio(data.samples.data() + 2 * 56000, 2 * 10150);
        EXPECT_EQ(tail.peak, 0.0);
    }
    // the saved state plays back with --state, a built-in preset by its key
    RunResult q = render(std::string("'") + LUMBRA_TEST_PLUGIN_PATH + "' --seconds 0.5 --preset quiet --note 60:0:0.4 -o '" + wav + "'");
    EXPECT_EQ(q.status, 0) << q.err;
    RunResult r = render(std::string("'") + LUMBRA_TEST_PLUGIN_PATH + "' --seconds 0.5 --state '" + state +
                   "' --note 60:0:0.4 -o '" + wav + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    // a module named by its bare file name is the one in the current folder
    const std::string modulePath = LUMBRA_TEST_PLUGIN_PATH;
    const std::size_t slash = modulePath.rfind('/');
    RunResult bare = render("--seconds 0.1 -o '" + wav + "' '" + modulePath.substr(slash + 1) + "'",
                            modulePath.substr(0, slash));
    EXPECT_EQ(bare.status, 0) << bare.err;
}

// Every command line of the table: its exit status, what stdout holds, and
// the one line on stderr of a failure.  Failed writes keep the old file and
// leave no temporary file behind.
TEST(HostRender, CommandLinesGiveTheirOutputMessageAndStatus) {
    const std::string dir = tempPath("dir");
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string wav = dir + "/out.wav";
    const std::string badPreset = dir + "/bad.preset";
    std::ofstream(badPreset) << "volume = 3\n";
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = dir + "/big.state";  // one byte over the reader's 16 MiB
    std::ofstream(big).close();
    fs::resize_file(big, 16 * 1024 * 1024 + 1);
    const std::string keptWav = dir + "/kept.wav";
    // Inputs an output must not replace, under their own names or others.
    const std::string moduleCopy = dir + "/copy.clap";
    fs::copy_file(LUMBRA_TEST_PLUGIN_PATH, moduleCopy);
    const std::string mine = dir + "/mine.preset", mineText = "# Lumbra Test Sine preset\ngain = 0.3\n";
    std::ofstream(mine) << mineText;
    const std::string hard = dir + "/hard.wav";
    fs::create_hard_link(mine, hard);
    const std::string state = dir + "/s.state", stateLink = dir + "/state-link.wav";
    fs::create_symlink(state, stateLink);
    const std::string foreign = dir + "/foreign.preset";
    std::ofstream(foreign) << "# Gallimaufry preset\ngain = 0.3\n";
    const std::string fireFile = dir + "/fire.kindleflicker";
    std::ofstream(fireFile) << "# KindleFlicker preset\nname = Hearth\n";
    const std::string rainFile = dir + "/rain.pitterglade";
    std::ofstream(rainFile) << "# PitterGlade preset\ndensity = 30\n";
    // Presets with one line each of what the fire's reader passes over.
    const auto firePreset = [&](const std::string& name, const std::string& lines) {
        const std::string path = dir + "/" + name + ".kindleflicker";
        std::ofstream(path, std::ios::binary) << "# KindleFlicker preset\nname = Noted\n" << lines;
        return path;
    };
    const std::string unknownKey = firePreset("unknown", "gian = -3\n");
    const std::string clamped = firePreset("clamped", "gain = 40\n");
    const std::string unread = firePreset("unread", "fire_type = Volcano\n");
    const std::string comma = firePreset("comma", "gain = -6,5\n");
    const std::string newer = firePreset("newer", "format = 2\n");
    const std::string joined = firePreset("joined", "gain = -6\rattack = 40\n");
    const std::string damaged = dir + "/damaged.kindleflicker";
    std::ofstream(damaged) << "# Lucene preset\nname = Damaged\n";
    const std::string pack = dir + "/hearths.kindleflickerpack";
    std::ofstream(pack) << "# KindleFlicker preset pack\npack_format = 1\npack_name = Hearths\n\n"
                           "--- preset: Low ---\n# KindleFlicker preset\nname = Low\n\n"
                           "--- preset: High ---\n# KindleFlicker preset\nname = High\n";
    const std::string aurora = dir + "/aurora.lumbrascene";
    std::ofstream(aurora) << "# LumbraScene preset\nname = Aurora\ngate = Always\nlayer = Aurora\ndensity = 3\n"
                             "layer = Wind\n";
    const std::string mp3 = dir + "/x.mp3";
    const std::string dangling = dir + "/dangling.wav", made = dir + "/made.wav";
    fs::create_symlink("made.wav", dangling);
    // Things that are no CLAP module.
    const std::string vst3 = dir + "/Thing.vst3";
    fs::create_directories(vst3 + "/Contents");
    Dl_info libc{};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&::getpid), &libc), 0);
    const std::string sharedLibrary = libc.dli_fname;
    // The user's own presets, in the folder the editor saves to: one in a
    // collection, one name in two places, and a broken one named as a
    // factory preset (the factory one wins).  The user folder is pinned
    // for every row.
    const std::string config = dir + "/config", user = config + "/KindleFlicker/presets";
    fs::create_directories(user + "/Coast");
    std::ofstream(user + "/Coast/night_beach.kindleflicker") << "# KindleFlicker preset\nname = Night Beach\nfire_type = Camp Fire\n";
    std::ofstream(user + "/Coast/ember.kindleflicker") << "# KindleFlicker preset\nname = Ember\n";
    std::ofstream(user + "/ember.kindleflicker") << "# KindleFlicker preset\nname = Ember\n";
    std::ofstream(user + "/camp_fire.kindleflicker") << "# KindleFlicker preset\nvolume = 3\n";
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string keptConfig = oldConfig ? oldConfig : "";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const std::string sineUser = config + "/Lumbra Test Sine/presets";
    const std::string rates = "LUMBRA_TEST_SINE_RATES=8000:96000";
    const std::string plugin = std::string("'") + LUMBRA_TEST_PLUGIN_PATH + "'";
    const std::string fire = std::string("'") + LUMBRA_FIRE_CLAP + "' --seconds 0.05 --note 60:0:0.05";
    const std::string scene = std::string("'") + LUMBRA_SCENE_CLAP + "' --seconds 0.05 --note 60:0:0.05";
    const std::string to = " -o '" + wav + "'";
    const std::string rateRange = " (the sample rate in Hz, a whole number 8000 .. 768000";
    const std::string other = dir + "/other.wav";

    struct Case {
        Case(std::string a, int s, std::vector<std::string> o, std::string e, int limit = -1, std::string k = "",
             bool w = false, std::string v = "")
            : args(std::move(a)), status(s), out(std::move(o)), err(std::move(e)), limitBlocks(limit),
              kept(std::move(k)), wavDespiteFailure(w), env(std::move(v)) {}
        std::string args;
        int status;
        std::vector<std::string> out;  // texts stdout holds
        std::string err;               // text of the stderr line; "" when there must be none
        int limitBlocks;               // file size limit, see render()
        std::string kept;              // a file that must keep its old content
        bool wavDespiteFailure;        // a failure after the WAV was complete keeps it
        std::string env;               // variables the tool runs with
    } cases[] = {
        {"--help", 0, {"usage: lumbra-render MODULE.clap [options] -o OUT.wav", "--set PARAM=VALUE", "--list"}, ""},
        {plugin + " -h", 0, {"usage: lumbra-render"}, ""},
        // parameters with id, key, name, range and default text; the built-ins
        {plugin + " --list", 0,
         {"org.lumbra.test-sine (Lumbra Test Sine 1.0.0)", "id  key        name", "0   gain       Gain",
          "0.000 .. 1.000", "1   detune     Detune", "-12.00 st .. 12.00 st  0.00 st",
          "3   -          Timer Ticks (read-only)", "--preset   name", "octave-up  octave-up", "quiet      quiet",
          "user presets (in " + sineUser + "; --preset takes NAME or COLLECTION/NAME):",
          "none yet (the editor saves them there)"},
         ""},
        // the user's presets with their files, by collection
        {fire + " --list", 0,
         {"user presets (in " + user + "; --preset takes NAME or COLLECTION/NAME):\n"
          "  --preset           file\n"
          "  Coast/Ember        " + user + "/Coast/ember.kindleflicker\n"
          "  Coast/Night Beach  " + user + "/Coast/night_beach.kindleflicker\n"
          "  Ember              " + user + "/ember.kindleflicker\n"},
         ""},
        // a parameter by its preset-file key, by name, by id
        {plugin + " --seconds 0.1 --note 60:0:0.1 --set gain=0.2 --set Detune=3 --set 2=0" + to, 0, {"peak"}, ""},
        {plugin + " --set volume=1" + to, 1, {}, "no parameter 'volume' (--list shows every key)"},
        // a value in the unit the module shows, refused beyond its range or
        // choices with the range or the labels; the nearest key or preset
        {fire + " --set attack=300 --set \"release=2 s\" --set fire_type=camp\\ fire" + to, 0, {"peak"}, ""},
        {fire + " --set sustain=0.5" + to, 0, {"peak"},
         "warning: --set sustain=0.5 reads as 0.5 % (a bare number is in percent: half is 50; preset files write "
         "half as 0.5)"},
        {fire + " --set attack=30000" + to, 1, {},
         "bad value '30000' for parameter 'attack': outside its range 1.00 ms .. 20.00 s"},
        {fire + " --set gain=100" + to, 1, {}, "bad value '100' for parameter 'gain': outside its range -inf dB .. 12.00 dB"},
        {fire + " --set fire_type=Cricket" + to, 1, {},
         "bad value 'Cricket' for parameter 'fire_type': not one of Deep Blaze, Log Fire, Camp Fire, Open Flame, Stove "
         "Draught (or 0 .. 4)"},
        {fire + " --set fire_type=9" + to, 1, {}, "bad value '9' for parameter 'fire_type': not one of Deep Blaze,"},
        {fire + " --set max_events=100.5" + to, 1, {},
         "bad value '100.5' for parameter 'max_events': not a whole number (range 16 .. 2048)"},
        {fire + " --set sed=7" + to, 1, {}, "no parameter 'sed' (nearest: seed, sap; --list shows every key)"},
        {fire + " --preset 'Camp Fire'" + to, 1, {},
         "preset Camp Fire refused: unknown built-in preset 'Camp Fire', and no user preset of that name in " + user +
             " (nearest: camp_fire; --list shows every preset; a preset file is taken by its path)"},
        {fire + " --preset camp_fire" + to, 0, {"peak"}, ""},
        // a user preset by its name, COLLECTION/NAME or file stem
        {fire + " --preset 'Night Beach'" + to, 0, {"peak"}, ""},
        {fire + " --preset 'Coast/Night Beach'" + to, 0, {"peak"}, ""},
        {fire + " --preset night_beach" + to, 0, {"peak"}, ""},
        {fire + " --preset Ember" + to, 1, {},
         "preset Ember is more than one user preset: 'Coast/Ember' and 'Ember' (give one of them)"},
        {fire + " --preset 'Night Beech'" + to, 1, {},
         "preset Night Beech refused: unknown built-in preset 'Night Beech', and no user preset of that name in " + user +
             " (nearest: Night Beach; --list shows every preset; a preset file is taken by its path)"},
        // a preset is given once, and as the instrument's own
        {plugin + " --preset quiet --preset octave-up" + to, 1, {}, "--preset given twice ('quiet' and 'octave-up'; give one)"},
        {plugin + " --state a --state b" + to, 1, {}, "--state given twice ('a' and 'b'; give one)"},
        {plugin + " --seconds 0.1 --note 60:0:0.1 --preset '" + mine + "'" + to, 0, {"peak"}, ""},
        {plugin + " --preset '" + fireFile + "'" + to, 1, {},
         "preset " + fireFile + " is a KindleFlicker preset, not a Lumbra Test Sine one (render it with "
         "KindleFlicker.clap)"},
        {fire + " --preset '" + rainFile + "'" + to, 1, {},
         "preset " + rainFile + " is a PitterGlade preset, not a KindleFlicker one (PitterGlade plays as a layer of "
         "LumbraScene.clap: a scene's 'layer = PitterGlade' section takes it by name, as 'layer_from = NAME')"},
        // a header naming no instrument the tool knows is said so, and the
        // text read as the plugin's own
        {plugin + " --seconds 0.1 --note 60:0:0.1 --preset '" + foreign + "'" + to, 0, {"peak"},
         "warning: " + foreign + ": line 1: names 'Gallimaufry', no instrument lumbra-render knows; read as a "
         "Lumbra Test Sine preset\n"},
        {fire + " --preset '" + damaged + "'" + to, 0, {"peak"},
         "warning: " + damaged + ": line 1: names 'Lucene', no instrument lumbra-render knows; read as a "
         "KindleFlicker preset\n"},
        // what the preset's reader passes over, a warning each with its line
        {fire + " --preset '" + unknownKey + "'" + to, 0, {"peak"},
         "warning: " + unknownKey + ": line 3: unknown key 'gian' (nearest: gain): the line is passed over\n"},
        {fire + " --preset '" + clamped + "'" + to, 0, {"peak"},
         "warning: " + clamped + ": line 3: 40 for gain lies beyond its range -60 .. 12: read as 12\n"},
        {fire + " --preset '" + unread + "'" + to, 0, {"peak"},
         "warning: " + unread + ": line 3: 'Volcano' for fire_type is none of its labels (they are "},
        {fire + " --preset '" + comma + "'" + to, 0, {"peak"},
         "warning: " + comma + ": line 3: '-6,5' for gain reads as -6: the reader stops at the comma (-6.5 with a "
         "decimal point is the number meant)\n"},
        {fire + " --preset '" + newer + "'" + to, 0, {"peak"},
         "warning: " + newer + ": line 3: format 2 is newer than this version reads (format 1)"},
        {fire + " --preset '" + joined + "'" + to, 0, {"peak"},
         "warning: " + joined + ": line 3: a carriage return alone ends no line here: 'attack = 40' after it is read "
         "as part of this line\n"},
        {scene + " --preset '" + aurora + "'" + to, 0, {"peak"},
         "warning: " + aurora + ": line 4: no layer called \"Aurora\" in this version (its layers are PitterGlade, "},
        // --quiet: no warning and no summary line
        {fire + " --quiet --preset '" + clamped + "'" + to, 0, {}, ""},
        {plugin + " --quiet --seconds 0.1" + to, 0, {}, ""},
        // standard input for --preset and --state
        {fire + " --preset -" + to + " < '" + clamped + "'", 0, {"peak"},
         "warning: standard input: line 3: 40 for gain lies beyond its range -60 .. 12: read as 12\n"},
        {plugin + " --seconds 0.1 --note 60:0:0.1 --preset -" + to + " < '" + mine + "'", 0, {"peak"}, ""},
        {fire + " --preset -" + to + " < '" + pack + "'", 1, {}, "preset standard input is a preset pack of 2"},
        {fire + " --preset -" + to + " < /dev/null", 1, {}, "preset standard input refused: standard input: preset is empty"},
        // a pack is no preset
        {fire + " --preset '" + pack + "'" + to, 1, {},
         "preset " + pack + " is a preset pack of 2 (Low, High), not a preset: the editor's IMPORT... makes a "
         "collection of it, whose presets --list then names and --preset takes as COLLECTION/NAME"},
        // a --set of a layer the scene does not hold
        {scene + " --preset distant_storm --set birds1_gain=-6" + to, 1, {},
         "--set birds1_gain=-6: the scene holds no birds1 layer (it holds rain1, thunder1 and wind1; a --preset or "
         "--state gives it its layers, --list names the presets)"},
        {scene + " --set rain1_density=500" + to, 1, {}, "the scene holds no rain1 layer (it holds none; "},
        {scene + " --preset distant_storm --set rain1_density=500" + to, 0, {"peak"}, ""},
        // the module's path is said once
        {"'/nonexistent/missing.clap'" + to, 1, {}, "cannot load module /nonexistent/missing.clap: cannot open"},
        // what is no CLAP module is said so, with what to give
        {std::string("'") + LUMBRA_RENDER_PATH + "'" + to, 1, {},
         std::string("not a CLAP module: ") + LUMBRA_RENDER_PATH +
             " is a program (give a .clap file, e.g. build/release/clap/WhirrCoppice.clap)"},
        {"'" + mine + "'" + to, 1, {}, "not a CLAP module: " + mine + " is no shared library (give a .clap file"},
        {"'" + dir + "'" + to, 1, {}, "not a CLAP module: " + dir + " is a folder (give a .clap file"},
        {"'" + vst3 + "/'" + to, 1, {},
         "not a CLAP module: " + vst3 + "/ is a VST3 bundle (give a .clap file, e.g. build/release/clap/Thing.clap)"},
        {"'" + sharedLibrary + "'" + to, 1, {},
         "not a CLAP module: " + sharedLibrary + " is a shared library without clap_entry (give a .clap file"},
        {plugin + " --plugin org.lumbra.none" + to, 1, {}, "no plugin with id 'org.lumbra.none'"},
        {plugin + " --preset '" + badPreset + "'" + to, 1, {}, "unknown key 'volume'"},
        {plugin + " --preset '" + dir + "/absent.preset'" + to, 1, {},
         "cannot open '" + dir + "/absent.preset': No such file or directory"},
        {plugin + " --preset no-such-builtin" + to, 1, {},
         "no built-in preset 'no-such-builtin', and no user preset of that name in " + sineUser +
             " (--list shows every preset; a preset file is taken by its path)"},
        {plugin + " --preset Octave_Up" + to, 1, {}, "(nearest: octave-up; --list shows every preset; a preset file"},
        {plugin + " --set Loudness=1" + to, 1, {}, "no parameter 'Loudness'"},
        {plugin + " --note 60:2:1" + to, 1, {}, "bad --note"},
        // rates the modules play at their own speed, whole; one typed in
        // kHz gets the rate it likely means
        {plugin + " --rate 44.1k" + to, 1, {}, "bad --rate '44.1k'" + rateRange + "; did you mean 44100?)"},
        {plugin + " --rate 44.1" + to, 1, {}, "bad --rate '44.1': below 8000 Hz" + rateRange + "; did you mean 44100?)"},
        {plugin + " --rate 48" + to, 1, {}, "bad --rate '48': below 8000 Hz" + rateRange + "; did you mean 48000?)"},
        {plugin + " --rate 4000" + to, 1, {}, "bad --rate '4000': below 8000 Hz" + rateRange + ")"},
        {plugin + " --rate 0.5" + to, 1, {}, "bad --rate '0.5': below 8000 Hz" + rateRange + ")"},
        {fire + " --rate 7999.999" + to, 1, {}, "bad --rate '7999.999': below 8000 Hz" + rateRange + ")"},
        {plugin + " --rate 1234.5678" + to, 1, {}, "bad --rate '1234.5678': below 8000 Hz" + rateRange + ")"},
        {plugin + " --rate 44100.5" + to, 1, {}, "bad --rate '44100.5': not a whole number" + rateRange + ")"},
        {plugin + " --rate 768001" + to, 1, {}, "bad --rate '768001': above 768000 Hz" + rateRange + ")"},
        {plugin + " --rate 2000000000 --seconds 0.001" + to, 1, {}, "bad --rate '2000000000': above 768000 Hz"},
        {plugin + " --rate abc" + to, 1, {}, "bad --rate 'abc'" + rateRange + ", e.g. 44100)"},
        {fire + " --rate 8000" + to, 0, {"8000 Hz"}, ""},
        {fire + " --rate 768000 --block 64" + to, 0, {"768000 Hz"}, ""},
        {plugin + " --seconds 1e-6" + to, 1, {},
         "bad --seconds '1e-06': shorter than one frame at 48000 Hz (give at least 1/48000 s)"},
        {plugin + " --save-state '" + wav + "'" + to, 1, {}, "-o and --save-state name the same file"},
        // each output given once, and a state under a name of its own
        {plugin + " -o '" + other + "'" + to, 1, {}, "-o given twice ('" + other + "' and '" + wav + "'; give one)"},
        {plugin + " --save-state a.state --save-state b.state" + to, 1, {},
         "--save-state given twice ('a.state' and 'b.state'; give one)"},
        {fire + " --save-state '" + dir + "/mine.kindleflicker'" + to, 1, {},
         "--save-state " + dir + "/mine.kindleflicker names a preset file (.kindleflicker), but a state is binary: "
         "give it a name of its own, e.g. mine.state (the editor's SAVE writes presets)"},
        {plugin + " --save-state '" + dir + "/mine.WhirrCoppicePack'" + to, 1, {},
         "names a preset file (.WhirrCoppicePack), but a state is binary"},
        // an output that is an input, by any name, is refused and the input
        // kept (the copied module still renders)
        {"'" + moduleCopy + "' --seconds 0.1 -o '" + moduleCopy + "'", 1, {},
         "-o " + moduleCopy + " is the module it reads (" + moduleCopy + "); give another file"},
        {"'" + moduleCopy + "' --seconds 0.1 --note 60:0:0.1" + to, 0, {"peak"}, ""},
        {plugin + " --seconds 0.1 --preset '" + mine + "' -o '" + hard + "'", 1, {},
         "-o " + hard + " is the --preset file it reads (" + mine + "); give another file"},
        {plugin + " --seconds 0.1 --preset '" + mine + "' --save-state '" + mine + "'" + to, 1, {},
         "--save-state " + mine + " is the --preset file it reads"},
        {plugin + " --seconds 0.1 --note 60:0:0.1 --save-state '" + state + "'" + to, 0, {"peak"}, ""},
        {plugin + " --seconds 0.1 --state '" + state + "' -o '" + stateLink + "'", 1, {},
         "-o " + stateLink + " is the --state file it reads (" + state + "); give another file"},
        // a state saved over the one it was read from (read whole first)
        {plugin + " --seconds 0.1 --note 60:0:0.1 --state '" + state + "' --save-state '" + state + "'" + to, 0,
         {"peak"}, ""},
        {plugin + " --seconds 0.1 --note 60:0:0.1 --state -" + to + " < '" + state + "'", 0, {"peak"}, ""},
        {plugin + " --seconds 0.1 --state -" + to + " < '" + mine + "'", 1, {},
         "the plugin refused the state in standard input"},
        // standard output gets the WAV alone; an output named otherwise than
        // .wav is warned, a device is not; a dangling link is written through
        {plugin + " --seconds 0.1 --note 60:0:0.1 -o -", 0, {"RIFF", "WAVEfmt "}, ""},
        {plugin + " --seconds 0.1 --save-state -" + to, 1, {}, "--save-state takes a file, not standard output"},
        {plugin + " --seconds 0.1 --note 60:0:0.1 -o '" + mp3 + "'", 0, {"peak"},
         "warning: -o " + mp3 + " does not end in .wav; it is written as a WAV file all the same"},
        {plugin + " --seconds 0.1 --note 60:0:0.1 -o /dev/null", 0, {"peak"}, ""},
        {plugin + " --seconds 0.1 --note 60:0:0.1 -o '" + dangling + "'", 0, {"peak"}, ""},
        // a silent render says so and still writes the WAV
        {plugin + " --seconds 0.1" + to, 0, {"peak 0.0000"},
         "warning: the render will be silent: no --note given (an instrument sounds only while a note is held"},
        {plugin + " --seconds 0.1 --note 60:0.1:0.2" + to, 0, {"peak 0.0000"},
         "warning: the render will be silent: every --note starts at or after the end (0.1 s)"},
        {fire + " --set gain=-inf" + to, 0, {"peak 0.0000"},
         "warning: the render is silent: the plugin made no sound with --set gain=-inf (--list gives each "
         "parameter's range and default)\n"},
        {plugin + " --seconds 1", 1, {}, "no output file"},
        {plugin + " --bogus" + to, 1, {}, "unknown option '--bogus'"},
        // inputs that are no regular file, or too large, are refused unread
        {plugin + " --state '" + dir + "'" + to, 1, {}, "cannot open '" + dir + "': not a regular file"},
        {plugin + " --state /dev/zero" + to, 1, {}, "cannot open '/dev/zero': not a regular file"},
        {plugin + " --state '" + fifo + "'" + to, 1, {}, "cannot open '" + fifo + "': not a regular file"},
        {plugin + " --state '" + big + "'" + to, 1, {}, "cannot open '" + big + "': file too large"},
        {plugin + " --preset '" + dir + "'" + to, 1, {}, "cannot open '" + dir + "': not a regular file"},
        {plugin + " --preset /dev/zero" + to, 1, {}, "cannot open '/dev/zero': not a regular file"},
        {plugin + " --preset '" + fifo + "'" + to, 1, {}, "cannot open '" + fifo + "': not a regular file"},
        // outputs: a full disk keeps the old file and says why.  The limit of
        // 1 MiB leaves room for what a sanitizer runtime writes at start-up
        // and is far below the 3.8 MB of this WAV.
        {plugin + " --seconds 10 --note 60:0:10 --float -o '" + keptWav + "'", 1, {},
         "cannot write " + keptWav + ": File too large", 2048, keptWav},
        {plugin + " --seconds 0.1 -o /dev/full", 1, {}, "cannot write /dev/full: No space left on device"},
        // a state that cannot be written keeps the WAV, complete before it
        {plugin + " --seconds 0.1 --note 60:0:0.1 --save-state /dev/full" + to, 1, {},
         "cannot write /dev/full: No space left on device (" + wav + " is written)", -1, "", true},
        {plugin + " --seconds 0.1 -o '" + dir + "'", 1, {}, "cannot write " + dir + ": Is a directory"},
        {plugin + " --seconds 0.1 -o /nonexistent/dir/x.wav", 1, {},
         "cannot write /nonexistent/dir/x.wav: No such file or directory"},
        // a rate the plugin refuses is said with the rates it plays
        {plugin + " --rate 192000 --seconds 0.1 --block 64" + to, 1, {},
         "the plugin refused to activate at 192000 Hz with blocks of 64 frames; of the common rates it plays "
         "8000 .. 96000 Hz",
         -1, "", false, rates},
        {plugin + " --rate 44100 --seconds 0.1" + to, 1, {},
         "at 44100 Hz with blocks of 256 frames; of the common rates it plays 48000 Hz only", -1, "", false,
         "LUMBRA_TEST_SINE_RATES=48000:48000"},
        {plugin + " --seconds 0.1" + to, 1, {}, "it plays none of the common rates 8000 .. 768000 Hz with blocks of 256",
         -1, "", false, "LUMBRA_TEST_SINE_RATES=1:2"},
        {"--help", 0, {"sample rate, a whole number 8000 .. 768000", "'-'\n                         reads standard input",
                       "no summary line"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string old = "old content of " + c.kept;
        if (!c.kept.empty()) std::ofstream(c.kept) << old;
        fs::remove(wav);
        RunResult r = render(c.args, "", c.limitBlocks, c.env);
        EXPECT_EQ(r.status, c.status) << r.err;
        for (const std::string& text : c.out) EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
        if (c.status == 0 && c.out.empty()) { EXPECT_EQ(r.out, ""); }
        // A refusal writes nothing; a render writes its WAV, silent or not.
        const bool writes = c.args.find(to) != std::string::npos && (c.status == 0 || c.wavDespiteFailure);
        EXPECT_EQ(fs::exists(wav), writes);
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            if (c.status != 0 || c.wavDespiteFailure) { EXPECT_EQ(r.out, ""); }
            EXPECT_EQ(r.err.rfind("lumbra-render: ", 0), 0u) << r.err;
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
            ASSERT_FALSE(r.err.empty());
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        }
        if (!c.kept.empty()) {
            EXPECT_EQ(slurp(c.kept), old);
        }
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    }
    if (oldConfig)
        ::setenv("XDG_CONFIG_HOME", keptConfig.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    // The refused outputs kept their inputs; the dangling link stayed a link
    // and its target got the WAV.
    EXPECT_EQ(slurp(mine), mineText);
    EXPECT_TRUE(fs::is_symlink(stateLink));
    EXPECT_TRUE(fs::is_symlink(dangling));
    WavData data;
    std::string error;
    EXPECT_TRUE(lumbra::host::readWav(made, data, error)) << error;
}

// A child lumbra-render run with its stdout and stderr on files, its exit
// status and what the system counted for it.
struct ChildRun {
    int status = -1;
    std::string out, err;
    // The child's own peak resident set, read from /proc while it runs.
    // Not ru_maxrss: a forked child starts as a copy of this process, whose
    // own size (everything the suite's earlier tests left, and what the
    // sanitizers keep of what they freed) the kernel counts in the child's
    // peak before its exec.
    long maxRssKiB = 0;
    double cpuSeconds = 0.0;
    long waits = 0;  // voluntary context switches: how often a thread of it blocked
};

ChildRun runChild(const std::vector<std::string>& args) {
    const std::string out = tempPath("child_out.txt");
    const std::string err = tempPath("child_err.txt");
    std::vector<std::string> argv{LUMBRA_RENDER_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    ChildRun r;
    const pid_t pid = ::fork();
    if (pid == 0) {
#if defined(__SANITIZE_ADDRESS__)
        // A module's libraries still hold blocks when it is unloaded at exit.
        if (args.front() == LUMBRA_FIRE_CLAP || args.front() == LUMBRA_SCENE_CLAP)
            ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
#endif
        std::freopen(out.c_str(), "w", stdout);
        std::freopen(err.c_str(), "w", stderr);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    if (pid < 0) return r;
    int raw_status = 0;
    rusage usage{};
    // The peak only grows, so the last reading before the child ends holds
    // all but its last moment; a reading counts once the child runs the
    // tool (its name is the tool's), not the copy of this process.
    const std::string proc = "/proc/" + std::to_string(pid) + "/";
    const std::string tool = fs::path(LUMBRA_RENDER_PATH).filename().string().substr(0, 15);
    pid_t ended = 0;
    while ((ended = ::wait4(pid, &raw_status, WNOHANG, &usage)) == 0) {
        std::string name, line;
        std::getline(std::ifstream(proc + "comm"), name);
        if (name == tool) {
            std::ifstream status(proc + "status");
            while (std::getline(status, line))
                if (line.rfind("VmHWM:", 0) == 0) r.maxRssKiB = std::max(r.maxRssKiB, std::atol(line.c_str() + 6));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (ended != pid) return r;
    r.status = WIFEXITED(raw_status) ? WEXITSTATUS(raw_status) : -1;
    r.waits = usage.ru_nvcsw;
    r.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

// The WAV streams to its file: a minute of float samples (23 MB) costs no
// more memory than five seconds.
TEST(HostRender, MemoryDoesNotGrowWithTheLength) {
    const std::string wav = tempPath("long.wav");
    long rss[2] = {};
    const char* seconds[2] = {"5", "60"};
    for (int i = 0; i < 2; ++i) {
        ChildRun r = runChild({LUMBRA_TEST_PLUGIN_PATH, "--seconds", seconds[i], "--float", "--block", "512",
                               "--note", "60:0:50", "-o", wav});
        ASSERT_EQ(r.status, 0) << r.err;
        rss[i] = r.maxRssKiB;
        WavData data;
        std::string error;
        ASSERT_TRUE(lumbra::host::readWav(wav, data, error)) << error;
        EXPECT_EQ(data.frames(), 48000u * static_cast<unsigned>(std::atoi(seconds[i])));
    }
    // Holding the render would add 55 s x 48000 x 2 x 4 bytes = 21 MB.
    EXPECT_LT(rss[1] - rss[0], 4 * 1024) << "5 s: " << rss[0] << " KiB, 60 s: " << rss[1] << " KiB";
}

// An output that cannot be written, the WAV or the saved state, fails
// before the first block: a request of ten minutes costs no more than
// starting the tool, and nothing is left of the other output.
TEST(HostRender, ABadOutputFailsBeforeRendering) {
    const std::string dir = tempPath("outdir");
    fs::create_directories(dir);
    const std::string wav = dir + "/x.wav";
    struct Case {
        std::string out, state;
        std::string err;
    } cases[] = {
        {"/nonexistent/dir/x.wav", "", "cannot write /nonexistent/dir/x.wav: No such file or directory"},
        {dir, "", "cannot write " + dir + ": Is a directory"},
        {"/dev/full", "", "cannot write /dev/full: No space left on device"},
        {wav, "/nonexistent/dir/x.state", "cannot write /nonexistent/dir/x.state: No such file or directory"},
        {wav, dir, "cannot write " + dir + ": Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out + " " + c.state);
        std::vector<std::string> args{LUMBRA_TEST_PLUGIN_PATH, "--seconds", "600", "--note", "60:0:600", "-o", c.out};
        if (!c.state.empty()) args.insert(args.end(), {"--save-state", c.state});
        ChildRun r = runChild(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "lumbra-render: " + c.err + "\n");
        // Rendering 600 s of the test plugin takes several CPU seconds.
        EXPECT_LT(r.cpuSeconds, 1.0);
    }
    for (const auto& entry : fs::directory_iterator(dir)) ADD_FAILURE() << "left behind: " << entry.path();
}

// The audio thread plays a run of blocks for each time the threads meet
// (a run ends where a host timer falls due, the plugin asks for a callback
// or 16384 frames are done), not one block: 15000 blocks of 32 frames make
// the tool's threads wait about 30 times, where a meeting for every block
// made them wait 30000 times.
TEST(HostRender, TheThreadsMeetOnceARunNotOnceABlock) {
    const std::string wav = tempPath("runs.wav");
    ChildRun r = runChild({LUMBRA_TEST_PLUGIN_PATH, "--seconds", "10", "--block", "32", "--note", "60:0:9", "-o", wav});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LT(r.waits, 1500);
}

// A signal that ends the render takes the temporary files of both outputs
// with it and keeps the old WAV; the tool ends with the signal itself.
class HostRenderSignal : public testing::TestWithParam<int> {};

TEST_P(HostRenderSignal, RemovesTheTemporaryFilesAndEndsWithTheSignal) {
    const std::string dir = tempPath("signal");
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string wav = dir + "/x.wav";
    std::ofstream(wav) << "old";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child starts with the signal's default action whatever the
        // test runner set, as it would from a shell in the foreground.
        ::signal(GetParam(), SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        std::freopen("/dev/null", "w", stdout);
        // SIGQUIT's default action dumps core: none is written.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::execl(LUMBRA_RENDER_PATH, LUMBRA_RENDER_PATH, LUMBRA_TEST_PLUGIN_PATH, "--block", "1", "--seconds", "600",
                "--note", "60:0:600", "-o", wav.c_str(), "--save-state", (dir + "/s.state").c_str(), nullptr);
        ::_exit(127);
    }
    // Both temporary files exist once rendering has begun.
    auto temps = [&] {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(dir))
            n += entry.path().filename().string().find(".tmp-") != std::string::npos;
        return n;
    };
    for (int i = 0; i < 1000 && temps() < 2; ++i) ::usleep(10000);
    EXPECT_EQ(temps(), 2);
    ::kill(pid, GetParam());
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << status;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"x.wav"});
    EXPECT_EQ(slurp(wav), "old");
}

// A run killed with SIGKILL (no handler runs) leaves the temporary files of
// both outputs; the next run to the same outputs removes them, and nothing
// else: not a live process's, not another output's, not a file named
// otherwise.
TEST(HostRender, ARunRemovesWhatAKilledRunLeftBesideItsOutputs) {
    const std::string dir = tempPath("killed");
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string wav = dir + "/x.wav", state = dir + "/s.state";
    auto temps = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        ::execl(LUMBRA_RENDER_PATH, LUMBRA_RENDER_PATH, LUMBRA_TEST_PLUGIN_PATH, "--block", "1", "--seconds", "600",
                "--note", "60:0:600", "-o", wav.c_str(), "--save-state", state.c_str(), nullptr);
        ::_exit(127);
    }
    for (int i = 0; i < 1000 && temps().size() < 2; ++i) ::usleep(10000);
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::vector<std::string> left = temps();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].rfind(".s.state.tmp-" + std::to_string(pid) + "-", 0), 0u) << left[0];
    EXPECT_EQ(left[1].rfind(".x.wav.tmp-" + std::to_string(pid) + "-", 0), 0u) << left[1];

    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(gone, &status, 0), gone);
    std::vector<std::string> kept = {
        ".x.wav.tmp-" + std::to_string(::getpid()) + "-3",  // this process lives
        ".x.wav.tmp-" + std::to_string(gone) + "-0.bak",    // named otherwise
        ".y.wav.tmp-" + std::to_string(gone) + "-0",        // another output's
        "s.state", "x.wav"};
    for (const std::string& name : kept)
        if (name[0] == '.') std::ofstream(dir + "/" + name) << "kept";
    std::sort(kept.begin(), kept.end());
    ChildRun r = runChild({LUMBRA_TEST_PLUGIN_PATH, "--seconds", "0.1", "-o", wav, "--save-state", state});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(temps(), kept);
}

INSTANTIATE_TEST_SUITE_P(Signals, HostRenderSignal, testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string("SIG") + sigabbrev_np(info.param);
                         });

TEST(HostRender, VersionNamesTheVersionAndCommit) {
    ChildRun r = runChild({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // "lumbra-render VERSION (commit HASH)", HASH hexadecimal or "unknown"
    const std::string head = "lumbra-render " + std::string(LUMBRA_PROJECT_VERSION) + " (commit ";
    const std::string tail = ")\n";
    ASSERT_GT(r.out.size(), head.size() + tail.size()) << r.out;
    ASSERT_EQ(r.out.substr(0, head.size()), head) << r.out;
    ASSERT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
    const std::string commit = r.out.substr(head.size(), r.out.size() - head.size() - tail.size());
    const bool hex = commit.size() >= 7 && commit.size() <= 40 &&
                     commit.find_first_not_of("0123456789abcdef") == std::string::npos;
    EXPECT_TRUE(hex || commit == "unknown") << commit;
}

// --list gives the labels of every choice and what a seed of 0 means.
TEST(HostRender, ListGivesChoiceLabelsAndTheSeedRule) {
    ChildRun r = runChild({LUMBRA_FIRE_CLAP, "--list"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* text : {"choices", "Fire", "1 Log Fire", "Hearth", "3 Fireplace", "Filter Type", "0 Lowpass",
                             "A Random Seed of 0 plays a new realization every time",
                             // ranges and defaults as the module shows them
                             "1.00 ms .. 20.00 s", "800 ms", "4 choices, below", "-inf dB .. 12.00 dB",
                             "0.0 % .. 100.0 %",
                             // the factory presets by the names --preset takes
                             "\n  camp_fire "})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    const std::size_t presets = r.out.find("factory presets:");
    ASSERT_NE(presets, std::string::npos);
    EXPECT_EQ(r.out.find('/', presets), std::string::npos) << r.out.substr(presets);
    const std::size_t choices = r.out.find("\nchoices");
    ASSERT_NE(choices, std::string::npos);
    const std::string section = r.out.substr(choices, r.out.find("\n\n", choices) - choices);
    // a number range is no choice
    for (const char* text : {"Random Seed", "Max Events", "Roar Level"})
        EXPECT_EQ(section.find(text), std::string::npos) << text << "\n" << section;
}

// Progress goes to stderr only when it is a terminal, and not with --quiet;
// the line is wiped before the summary, so nothing of it stays.
struct ProgressCase {
    const char* name;
    bool quiet;
};

class HostRenderProgress : public testing::TestWithParam<ProgressCase> {};

// A FIFO the WAV goes to, read only after 1.5 s: the render waits on it,
// so it lasts past the second after which progress may show, on any
// machine. The reader is open before the tool starts (a FIFO with no reader
// is refused), and reads the whole WAV of `bytes`.
class SlowReader {
public:
    SlowReader(const std::string& path, std::size_t bytes) {
        ::unlink(path.c_str());
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
        EXPECT_GE(fd_, 0);
        thread_ = std::thread([this, bytes] {
            ::usleep(1500000);
            char buf[65536];
            for (int idle = 0; read_ < bytes && idle < 12000;) {
                const ssize_t n = ::read(fd_, buf, sizeof buf);
                if (n > 0) {
                    read_ += static_cast<std::size_t>(n);
                } else {
                    ++idle;
                    ::usleep(10000);
                }
            }
        });
    }
    ~SlowReader() {
        thread_.join();
        ::close(fd_);
    }
    std::size_t read() const { return read_; }

private:
    int fd_ = -1;
    std::size_t read_ = 0;
    std::thread thread_;
};

// 4 s of 16-bit stereo at 48 kHz and the header.
constexpr std::size_t kFourSecondWav = 44 + 4 * 48000 * 4;

TEST_P(HostRenderProgress, ShowsOnATerminalOnly) {
    const std::string wav = tempPath("progress.wav");
    std::string seen;
    {
        SlowReader reader(wav, kFourSecondWav);
        int master = -1;
        const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // stdout goes to a file; stderr stays on the terminal.
            std::freopen("/dev/null", "w", stdout);
            std::vector<std::string> argv{LUMBRA_RENDER_PATH, LUMBRA_TEST_PLUGIN_PATH, "--seconds", "4", "--note",
                                          "60:0:4", "-o", wav};
            if (GetParam().quiet) argv.push_back("--quiet");
            std::vector<char*> raw;
            for (std::string& a : argv) raw.push_back(a.data());
            raw.push_back(nullptr);
            ::execv(raw[0], raw.data());
            ::_exit(127);
        }
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            seen.append(buf, static_cast<std::size_t>(n));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ::close(master);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
    }
    if (GetParam().quiet) {
        EXPECT_EQ(seen, "");
    } else {
        EXPECT_NE(seen.find("rendering "), std::string::npos) << seen;
        EXPECT_NE(seen.find(" of 4.0 s"), std::string::npos) << seen;
        // the last thing written wipes the line
        EXPECT_EQ(seen.substr(seen.size() - 4), "\r\033[K") << seen;
    }
    // Without a terminal (the pipe of render()) nothing shows either.
    if (!GetParam().quiet) {
        SlowReader reader(wav, kFourSecondWav);
        RunResult piped = render(std::string("'") + LUMBRA_TEST_PLUGIN_PATH + "' --seconds 4 --note 60:0:4 -o '" + wav + "'");
        EXPECT_EQ(piped.status, 0);
        EXPECT_EQ(piped.err, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, HostRenderProgress,
                         testing::Values(ProgressCase{"terminal", false}, ProgressCase{"quiet", true}),
                         [](const testing::TestParamInfo<ProgressCase>& info) { return std::string(info.param.name); });

}  // namespace
