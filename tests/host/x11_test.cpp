// The host window for embedded editors, on a private Xvfb server.
#include "host.h"
#include "x11_window.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>  // after gtest: Xlib defines None and Bool

#include <algorithm>
#include <string>

namespace {

using lumbra::host::Host;
using lumbra::host::Module;
using lumbra::host::X11HostWindow;
using lumbra::host::XvfbServer;

class HostX11Window : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp and gtest then leaves the test body out, so no test runs
        // without a server.
        if (!XvfbServer::installed()) GTEST_SKIP() << "Xvfb is not installed";
        std::string error;
        ASSERT_TRUE(xvfb.start(error)) << error;
        ASSERT_TRUE(window.open(640, 480, error, xvfb.display().c_str())) << error;
    }
    // Members are destroyed in reverse order, so the window goes before the server it was opened
    // on; keep this order.
    XvfbServer xvfb;
    X11HostWindow window;
};

TEST_F(HostX11Window, EmbeddedWindowsShowAsMappedChildren) {
    EXPECT_NE(window.id(), 0ul);
    EXPECT_TRUE(window.children().empty());

    // an editor of its own connection, reparented into the host window
    Display* editor = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(editor, nullptr);
    Window child = XCreateSimpleWindow(editor, DefaultRootWindow(editor), 0, 0, 100, 80, 0, 0, 0);
    XReparentWindow(editor, child, window.id(), 0, 0);
    // Xlib buffers requests. XSync sends them and waits until the server has handled them, so the
    // query below, made outside this connection, finds the child already reparented.
    XSync(editor, False);
    auto kids = window.children();
    ASSERT_EQ(kids.size(), 1u);
    EXPECT_EQ(kids[0], child);
    // Reparenting leaves a never-mapped window unmapped.
    EXPECT_FALSE(window.isMapped(child));
    XMapWindow(editor, child);
    XSync(editor, False);
    EXPECT_TRUE(window.isMapped(child));
    EXPECT_GT(window.pump(), 0);
    XDestroyWindow(editor, child);
    // Closing does a final XSync, so the destroy has taken effect before the children are listed
    // again.
    XCloseDisplay(editor);
    EXPECT_TRUE(window.children().empty());
}

TEST_F(HostX11Window, HostHandsItsWindowToThePluginEditor) {
    // Declared before the host, so it outlives it.
    Module module;
    std::string error;
    ASSERT_TRUE(module.load(LUMBRA_TEST_PLUGIN_PATH, error)) << error;
    Host host;
    ASSERT_TRUE(host.create(module, "", error)) << error;
    ASSERT_TRUE(host.openGui(window.id(), error)) << error;
    EXPECT_TRUE(host.guiOpen());
    host.closeGui();
    // Read after closeGui so that violations from opening and closing both count.
    EXPECT_EQ(host.violationCount(), 0u);
}

}  // namespace
