// WAV writing and the lumbra-render command line.
#include "wav.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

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

// Runs lumbra-render with args, in folder dir when given.
RunResult render(const std::string& args, const std::string& dir = "") {
    const std::string out = tempPath("stdout.txt"), err = tempPath("stderr.txt");
    std::string cmd = std::string("'") + LUMBRA_RENDER_PATH + "' " + args + " >'" + out + "' 2>'" + err + "'";
    if (!dir.empty()) cmd = "cd '" + dir + "' && " + cmd;
    int raw = std::system(cmd.c_str());
    RunResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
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

TEST(HostRender, ErrorsAreOneLineAndExitOne) {
    const std::string wav = tempPath("error.wav");
    const std::string badPreset = tempPath("bad.preset");
    std::ofstream(badPreset) << "volume = 3\n";
    const std::string plugin = std::string("'") + LUMBRA_TEST_PLUGIN_PATH + "'";
    struct Case {
        std::string args;
        const char* expect;
    } cases[] = {
        {"'/nonexistent/missing.clap' -o '" + wav + "'", "cannot load module /nonexistent/missing.clap"},
        {plugin + " --plugin org.lumbra.none -o '" + wav + "'", "no plugin with id 'org.lumbra.none'"},
        {plugin + " --preset '" + badPreset + "' -o '" + wav + "'", "unknown key 'volume'"},
        {plugin + " --preset '" + tempPath("absent.preset") + "' -o '" + wav + "'", "refused"},
        {plugin + " --preset no-such-builtin -o '" + wav + "'", "no built-in preset 'no-such-builtin'"},
        {plugin + " --set Loudness=1 -o '" + wav + "'", "no parameter 'Loudness'"},
        {plugin + " --note 60:2:1 -o '" + wav + "'", "bad --note"},
        {plugin + " --seconds 1", "no output file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        RunResult r = render(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("lumbra-render: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.expect), std::string::npos) << r.err;
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
}

}  // namespace
