// Each bundle's editor inside a VST3 host on an X server of the test's own:
// made through IPlugView, embedded in a host window, drawn, closed and
// opened again three times, with the frame set before the size is asked
// for and after it. The host's run loop records every registration: none is
// of 0 ms, and once a view is released none is left (nothing fires, no
// clock thread runs: nothing costs after the close). Without a run loop
// the editor draws from its own clock. The scene's editor loads a built-in
// scene picked in its own preset browser, the host hears of it and it
// plays.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/presets/preset_library.h"
#include "scene/document/builtin_scenes.h"
#include "six_bundles.h"
#include "tests/scene/window/window_support.h"
#include "tests/support/x_server.h"
#include "tools/host/x11_window.h"
#include "vst3_host.h"

// Xlib last: its macros clash with names in the headers above.
#include <X11/Xlib.h>

// fontconfig keeps its caches until exit; cairo's text reaches it through
// the editor. Not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

namespace fs = std::filesystem;
using vst3test::BundleCase;
using vst3test::kBundles;
using namespace Steinberg;

// Long enough for a loaded machine; the waits end as soon as the event comes.
constexpr int kWaitMs = 10000;

// Threads of this process (an editor's own clock is one).
size_t threadCount() {
    size_t n = 0;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc/self/task")) {
        (void)e;
        ++n;
    }
    return n;
}

// The scene's library as the plugin lists it: its built-in scenes, and the
// user folder of XDG_CONFIG_HOME, which the fixture makes empty.
std::vector<lumbra::GuiPreset> sceneLibrary() { return lumbra::scanPresetLibrary(lumbrascene::librarySpec()); }

class Vst3Editors : public testing::TestWithParam<BundleCase> {
protected:
    void SetUp() override {
        LUMBRA_NEED_X_SERVER();
        char name[] = "/tmp/lumbra-vst3-editor-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        config = name;
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        std::string error;
        ASSERT_TRUE(parent.open(1548, 916, error)) << error;
        ASSERT_TRUE(module.load(GetParam().vst3, error)) << error;
    }
    void TearDown() override {
        std::error_code ec;
        if (!config.empty()) fs::remove_all(config, ec);
    }

    // Waits for the editor's window mapped inside the host window, the run
    // loop running meanwhile; 0 when it does not come.
    unsigned long embedded(vst3test::Frame& frame) { return parent.embeddedChild(kWaitMs, [&] { frame.run(33); }); }
    // A whole frame of the editor reaches the server.
    bool draws(vst3test::Frame& frame, unsigned long editor) {
        std::string error;
        if (!parent.requestFrame(editor, error)) return false;
        return parent.waitFor([&] { return parent.frameDrawn(); }, kWaitMs, [&] { frame.run(33); });
    }
    // A left click at window units, as the server would send it, a second
    // apart from the last (no two make a double click).
    void click(vst3test::Frame& frame, unsigned long editor, double x, double y) {
        clickTime += 1000;
        parent.click(editor, static_cast<int>(x), static_cast<int>(y), clickTime);
        for (int i = 0; i < 6; ++i) frame.run(33);
    }

    std::string config;
    unsigned long clickTime = 100000;
    lumbra::host::X11HostWindow parent;
    vst3test::Bundle module;
};

TEST_P(Vst3Editors, OpenDrawCloseThreeTimesInBothOrdersLeavingNothingRegistered) {
    std::string error;
    for (bool frameFirst : {true, false}) {
        SCOPED_TRACE(frameFirst ? "setFrame before getSize" : "getSize before setFrame");
        vst3test::Instance in;
        ASSERT_TRUE(in.create(module, error)) << error;
        vst3test::Handler handler;
        ASSERT_TRUE(in.setHandler(&handler));
        vst3test::Frame frame;
        const size_t threads = threadCount();
        for (int open = 0; open < 3; ++open) {
            SCOPED_TRACE("open " + std::to_string(open + 1));
            IPtr<IPlugView> view = in.createView();
            ASSERT_TRUE(view);
            EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
            ViewRect rect;
            if (frameFirst) {
                EXPECT_EQ(view->setFrame(&frame), kResultOk);
            }
            ASSERT_EQ(view->getSize(&rect), kResultOk);
            if (!frameFirst) {
                EXPECT_EQ(view->setFrame(&frame), kResultOk);
            }
            EXPECT_GT(rect.getWidth(), 100);
            EXPECT_GT(rect.getHeight(), 100);
            XResizeWindow(parent.display(), parent.id(), rect.getWidth(), rect.getHeight());
            ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent.id()), kPlatformTypeX11EmbedWindowID), kResultOk);
            const unsigned long editor = embedded(frame);
            ASSERT_NE(editor, 0u) << "the editor's window is embedded and mapped";
            EXPECT_TRUE(draws(frame, editor)) << "the editor drew a whole frame";
            view->removed();
            view->setFrame(nullptr);
            view = nullptr;
            EXPECT_EQ(parent.children().size(), 0u);
            EXPECT_EQ(frame.timersHeld(), 0u) << "timers left in the run loop";
            EXPECT_EQ(frame.fdsHeld(), 0u) << "file descriptors left in the run loop";
            const int fired = frame.fired;
            for (int i = 0; i < 10; ++i) frame.run(33);
            EXPECT_EQ(frame.fired, fired) << "a timer fires after the close";
            EXPECT_EQ(threadCount(), threads) << "a thread of the editor runs on";
        }
        EXPECT_EQ(std::count(frame.periodsRegistered.begin(), frame.periodsRegistered.end(), 0u), 0)
            << "0 ms timers registered";
        EXPECT_EQ(static_cast<size_t>(frame.timerRemovals), frame.periodsRegistered.size());
        EXPECT_EQ(frame.fdRemovals, frame.fdRegistrations);
        EXPECT_EQ(frame.unknownRemovals, 0);
        in.destroy();
        EXPECT_EQ(frame.refs, 0) << "references to the run loop kept";
    }
}

TEST_P(Vst3Editors, WithoutARunLoopTheEditorDrawsFromItsOwnClock) {
    std::string error;
    vst3test::Instance in;
    ASSERT_TRUE(in.create(module, error)) << error;
    vst3test::Handler handler;
    ASSERT_TRUE(in.setHandler(&handler));
    vst3test::Frame frame;
    frame.offersRunLoop = false;
    IPtr<IPlugView> view = in.createView();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->setFrame(&frame), kResultOk);
    ViewRect rect;
    ASSERT_EQ(view->getSize(&rect), kResultOk);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent.id()), kPlatformTypeX11EmbedWindowID), kResultOk);
    const unsigned long editor = embedded(frame);
    ASSERT_NE(editor, 0u) << "the editor's window is embedded and mapped";
    EXPECT_TRUE(draws(frame, editor)) << "the editor's own clock draws it";
    view->removed();
    view->setFrame(nullptr);
    view = nullptr;
    EXPECT_EQ(frame.fired, 0);
    EXPECT_EQ(frame.refs, 0);
}

INSTANTIATE_TEST_SUITE_P(Vst3, Vst3Editors, testing::ValuesIn(kBundles),
                         [](const testing::TestParamInfo<BundleCase>& info) { return info.param.name; });

class Vst3SceneEditor : public Vst3Editors {};

// The scene, silent as it starts, plays a built-in scene picked in its own
// browser: the host hears of the load (a restart with the new values) and
// reads them.
TEST_P(Vst3SceneEditor, ABuiltInScenePickedInItsBrowserPlays) {
    std::string error;
    vst3test::Instance in;
    ASSERT_TRUE(in.create(module, error)) << error;
    vst3test::Handler handler;
    ASSERT_TRUE(in.setHandler(&handler));
    ASSERT_TRUE(in.activate(48000, 512));
    vst3test::Frame frame;
    IPtr<IPlugView> view = in.createView();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->setFrame(&frame), kResultOk);
    ViewRect rect;
    ASSERT_EQ(view->getSize(&rect), kResultOk);
    ASSERT_EQ(rect.getWidth(), 1548);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent.id()), kPlatformTypeX11EmbedWindowID), kResultOk);
    const unsigned long editor = embedded(frame);
    ASSERT_NE(editor, 0u);
    ASSERT_TRUE(draws(frame, editor));

    auto activeSlots = [&] {
        int n = 0;
        for (int s = 0; s < static_cast<int>(lumbrascene::kSlotCount); ++s)
            if (in.normalized(lumbrascene::slotParamId(s, 0)) >= 0.5) ++n;
        return n;
    };
    ASSERT_EQ(activeSlots(), 0) << "a fresh scene has no layers";

    // Where the window puts the preset bar and the browser's entries: the
    // same window over the same list.
    scenetest::FakeScene fake;
    fake.sceneList = sceneLibrary();
    const auto wanted = std::find_if(fake.sceneList.begin(), fake.sceneList.end(),
                                     [](const lumbra::GuiPreset& p) { return p.name == "Beach Bonfire"; });
    ASSERT_NE(wanted, fake.sceneList.end());
    const int index = static_cast<int>(wanted - fake.sceneList.begin());
    lumbrascene::SceneWindow layout(fake);
    click(frame, editor, layout.nameRect.x + layout.nameRect.w / 2, layout.nameRect.y + layout.nameRect.h / 2);
    layout.openBrowser();
    const lumbra::Rect panel = layout.browserPanel();
    double px = -1, py = -1;
    for (double y = panel.y; y < panel.y + panel.h && px < 0; y += 4)
        for (double x = panel.x; x < panel.x + panel.w; x += 4)
            if (layout.browserItemAt(x, y) == index) {
                px = x + 8;
                py = y + 8;
                break;
            }
    ASSERT_GE(px, 0) << "Beach Bonfire is in the browser";
    const int restarts = handler.restarts;
    click(frame, editor, px, py);
    ASSERT_TRUE(parent.waitFor([&] { return activeSlots() > 0; }, kWaitMs, [&] { frame.run(33); }))
        << "the scene picked in the browser reaches the host's values";
    EXPECT_GT(handler.restarts, restarts) << "the host is told of the new values";
    EXPECT_TRUE(handler.restartFlags & Vst::kParamValuesChanged);

    float peak = 0;
    for (int block = 0; block < 400 && peak == 0; ++block) {
        EXPECT_EQ(in.process(512, block == 0), kResultOk);
        peak = std::max(peak, in.peak());
        if (block % 8 == 0) frame.run(33);
    }
    EXPECT_GT(peak, 0.0f) << "the scene plays";
    view->removed();
    view->setFrame(nullptr);
    view = nullptr;
    EXPECT_EQ(frame.timersHeld(), 0u);
}

const BundleCase kScene[] = {kBundles[std::size(kBundles) - 1]};
static_assert(std::size(kBundles) == 6, "the scene is the last row");
INSTANTIATE_TEST_SUITE_P(Vst3, Vst3SceneEditor, testing::ValuesIn(kScene),
                         [](const testing::TestParamInfo<BundleCase>& info) { return info.param.name; });

}  // namespace
