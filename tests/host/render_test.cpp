// WAV writing and the lumbra-render command line.
#include "wav.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lumbra::host::WavData;
using lumbra::host::WavFormat;

// Unique per process and test: ctest runs the test cases in parallel.
std::string tempPath(const std::string& name) {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    return testing::TempDir() + "/render_test_" + std::to_string(getpid()) + "_" + info->name() + "_" + name;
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
RunResult render(const std::string& args, const std::string& dir = "", int limitBlocks = -1) {
    const std::string out = tempPath("stdout.txt");
    std::string cmd = "timeout 120 '" + std::string(LUMBRA_RENDER_PATH) + "' " + args + " 2>&1 >'" + out + "'";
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
    const std::string plugin = std::string("'") + LUMBRA_TEST_PLUGIN_PATH + "'";
    const std::string to = " -o '" + wav + "'";

    struct Case {
        Case(std::string a, int s, std::vector<std::string> o, std::string e, int limit = -1, std::string k = "")
            : args(std::move(a)), status(s), out(std::move(o)), err(std::move(e)), limitBlocks(limit),
              kept(std::move(k)) {}
        std::string args;
        int status;
        std::vector<std::string> out;  // texts stdout holds
        std::string err;               // text of the stderr line; "" when there must be none
        int limitBlocks;               // file size limit, see render()
        std::string kept;              // a file that must keep its old content
    } cases[] = {
        {"--help", 0, {"usage: lumbra-render MODULE.clap [options] -o OUT.wav", "--set PARAM=VALUE", "--list"}, ""},
        {plugin + " -h", 0, {"usage: lumbra-render"}, ""},
        // parameters with id, key, name, range and default text; the built-ins
        {plugin + " --list", 0,
         {"org.lumbra.test-sine (Lumbra Test Sine 1.0.0)", "id  key        name", "0   gain       Gain",
          "0 .. 1", "1   detune     Detune", "-12 .. 12", "0 (0.00 st)", "3   -          Timer Ticks (read-only)",
          "--preset   name", "octave-up  octave-up", "quiet      quiet"},
         ""},
        // a parameter by its preset-file key, by name, by id
        {plugin + " --seconds 0.1 --set gain=0.2 --set Detune=3 --set 2=0" + to, 0, {"peak"}, ""},
        {plugin + " --set volume=1" + to, 1, {}, "no parameter 'volume'"},
        {"'/nonexistent/missing.clap'" + to, 1, {}, "cannot load module /nonexistent/missing.clap"},
        {plugin + " --plugin org.lumbra.none" + to, 1, {}, "no plugin with id 'org.lumbra.none'"},
        {plugin + " --preset '" + badPreset + "'" + to, 1, {}, "unknown key 'volume'"},
        {plugin + " --preset '" + dir + "/absent.preset'" + to, 1, {},
         "cannot open '" + dir + "/absent.preset': No such file or directory"},
        {plugin + " --preset no-such-builtin" + to, 1, {}, "no built-in preset 'no-such-builtin'"},
        {plugin + " --set Loudness=1" + to, 1, {}, "no parameter 'Loudness'"},
        {plugin + " --note 60:2:1" + to, 1, {}, "bad --note"},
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
        {plugin + " --seconds 10 --float -o '" + keptWav + "'", 1, {}, "cannot write " + keptWav + ": File too large",
         2048, keptWav},
        {plugin + " --seconds 0.1 -o /dev/full", 1, {}, "cannot write /dev/full: No space left on device"},
        {plugin + " --seconds 0.1 --save-state /dev/full" + to, 1, {}, "cannot write /dev/full: No space left on device"},
        {plugin + " --seconds 0.1 -o '" + dir + "'", 1, {}, "cannot write " + dir + ": Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string old = "old content of " + c.kept;
        if (!c.kept.empty()) std::ofstream(c.kept) << old;
        RunResult r = render(c.args, "", c.limitBlocks);
        EXPECT_EQ(r.status, c.status) << r.err;
        for (const std::string& text : c.out) EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.out, "");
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
}

}  // namespace
