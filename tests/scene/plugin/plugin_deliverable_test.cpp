// The LumbraScene deliverable through lumbra-render: every built-in scene by
// its load key, and the default scene as a saved state, each rendered with a
// held note: finite, within +-1 and audible; a fresh scene silent, and said so.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "plugin_support.h"
#include "scene/document/builtin_scenes.h"
#include "wav.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr const char* kSeconds = "2";
// lumbra-render reports 12384 bytes in 6 blocks as leaked at exit with every
// module of the family alike (memory the unloaded module's libraries still
// held); the render's own result is what is tested here.
constexpr const char* kEnvironment = "ASAN_OPTIONS=detect_leaks=0 ";
#else
constexpr const char* kSeconds = "10";
constexpr const char* kEnvironment = "";
#endif

std::string tempPath(const std::string& name) {
    return testing::TempDir() + "/scene_deliverable_" + std::to_string(getpid()) + "_" + name;
}

// Runs lumbra-render on the module with `args`; its stderr comes back in `err`.
int render(const std::string& args, std::string& err) {
    const std::string cmd = std::string(kEnvironment) + "timeout 300 '" + std::string(LUMBRA_RENDER_PATH) + "' '" + LUMBRASCENE_CLAP + "' " +
                            args + " 2>&1 >/dev/null";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe) return -1;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) err.append(buf, n);
    const int raw = ::pclose(pipe);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

void expectPlays(const std::string& what, const std::string& source) {
    const std::string wav = tempPath(what + ".wav");
    std::string err;
    ASSERT_EQ(render(source + " --float --seconds " + kSeconds + " --note 60:0:" + kSeconds + " -o '" + wav + "'", err),
              0)
        << what << ": " << err;
    lumbra::host::WavData data;
    std::string error;
    ASSERT_TRUE(lumbra::host::readWav(wav, data, error)) << what << ": " << error;
    bool finite = true;
    double peak = 0.0, squares = 0.0;
    for (float s : data.samples) {
        finite = finite && std::isfinite(s);
        peak = std::fmax(peak, std::fabs(s));
        squares += double(s) * s;
    }
    const double rms = std::sqrt(squares / static_cast<double>(data.samples.size()));
    EXPECT_TRUE(finite) << what;
    EXPECT_LE(peak, 1.0) << what;
    EXPECT_GT(rms, 1e-4) << what;
    std::remove(wav.c_str());
}

TEST(SceneDeliverable, EveryBuiltInSceneRenders) {
    for (const lumbra::BuiltinPreset& preset : lumbrascene::kBuiltinPresets)
        expectPlays(preset.stem, std::string("--preset ") + preset.stem);
}

// A fresh scene has no layers: its render is silence, written as asked,
// and the tool says so in one line.
TEST(SceneDeliverable, AFreshSceneRendersSilenceAndSaysSo) {
    const std::string wav = tempPath("fresh.wav");
    std::string err;
    EXPECT_EQ(render("--seconds 0.5 --note 60:0:0.5 -o '" + wav + "'", err), 0) << err;
    EXPECT_EQ(err.rfind("lumbra-render: warning: the render is silent: the plugin made no sound (a scene has no layers", 0),
              0u)
        << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    lumbra::host::WavData data;
    std::string error;
    ASSERT_TRUE(lumbra::host::readWav(wav, data, error)) << error;
    EXPECT_EQ(data.frames(), 24000u);
    std::remove(wav.c_str());
}

TEST(SceneDeliverable, TheDefaultSceneRendersFromItsState) {
    scenetest::Scene scene;
    for (int t = 0; t < lumbrascene::kLayerTypeCount; ++t) ASSERT_EQ(scene.plugin->addLayer(t), 4 * t);
    std::vector<uint8_t> bytes;
    lumbra::host::VectorOStream out(bytes);
    ASSERT_TRUE(scene.plugin->stateSave(out.clap()));
    const std::string state = tempPath("default.state");
    {
        std::ofstream file(state, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    expectPlays("default", "--state '" + state + "'");
    std::remove(state.c_str());
}

}  // namespace
