// The X server of a window test process.
//
//   TEST(Window, Something) {
//       LUMBRA_NEED_X_SERVER();      // also fine in a fixture's SetUp
//       ...                          // windows opened on $DISPLAY land there
//   }
//
// The first use starts an Xvfb of the process's own (lumbra::host::
// XvfbServer: a display number no other server uses, checked to be ours)
// and points DISPLAY at it; later uses find it running; it stops when the
// process exits. An outside DISPLAY is never used: a desktop's server has a
// window manager and other clients, and parallel tests on one server would
// fight over the keyboard grab. A test skips only when Xvfb is not
// installed; a server that does not come up fails the test with the reason.
//
// Threads: the test's main thread only. Link lumbra_host_x11.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "x11_window.h"

namespace lumbra::xtest {

// One screen big enough for every window the tests open at scale 2.
inline constexpr const char* kScreen = "2200x1800x24";

// Empty once the process's server is up (started on the first call, with
// DISPLAY set to it); otherwise why it did not come up, every time.
inline const std::string& serverProblem() {
    struct Server {
        lumbra::host::XvfbServer xvfb;
        std::string problem;
        Server() {
            if (xvfb.start(problem, kScreen))
                ::setenv("DISPLAY", xvfb.display().c_str(), 1);
            else if (problem.empty())
                problem = "Xvfb did not start";
        }
    };
    static Server server;
    return server.problem;
}

}  // namespace lumbra::xtest

#define LUMBRA_NEED_X_SERVER()                                                                 \
    do {                                                                                       \
        if (!::lumbra::host::XvfbServer::installed()) GTEST_SKIP() << "Xvfb is not installed"; \
        const std::string& lumbraXProblem = ::lumbra::xtest::serverProblem();                 \
        ASSERT_TRUE(lumbraXProblem.empty()) << lumbraXProblem;                                 \
    } while (0)
