// A host-side X11 window for embedding a plugin editor (clap.gui, "x11"),
// and a private Xvfb server for the tests that open windows.
//
//   lumbra::host::X11HostWindow window;
//   if (!window.open(800, 600, error)) ...          // uses $DISPLAY
//   host.openGui(window.id(), error);                // the editor reparents into it
//   window.waitFor([&] { return window.children().size() == 1; }, 5000);
//   window.requestFrame(window.children()[0], error);
//   window.waitFor([&] { return window.frameDrawn(); }, 5000, tickTheEditor);
//
// Tests start a private X server first:
//   if (!lumbra::host::XvfbServer::installed()) GTEST_SKIP() << "Xvfb is not installed";
//   lumbra::host::XvfbServer xvfb;
//   ASSERT_TRUE(xvfb.start(error)) << error;         // any other failure is a failure
//   window.open(800, 600, error, xvfb.display().c_str());
//
// Threads: each object belongs to the thread that uses it. Start the server
// from a thread that outlives it (the test's main thread): the server is
// told to stop when the thread that started it ends.
//
// Link lumbra_host_x11 (built when X11 is found; needs libXdamage).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct _XDisplay;
struct _XRegion;

namespace lumbra::host {

// An Xvfb server of this process's own, on a display number no other
// server uses.
//
// Display numbers are chosen under an exclusive lock (flock on
// /tmp/lumbra-xvfb.lock) that is held until the new server's own lock file
// (/tmp/.X<n>-lock) names it, so test processes started together never pick
// the same number. A number is taken only when its lock file is absent or
// names a dead process (Xvfb removes such a stale file itself) and no
// server answers on its sockets. The server counts as up only when a client
// connection to :n succeeds, the peer of that connection is our Xvfb
// process (SO_PEERCRED) and the lock file holds its pid; a server that dies
// or turns out not to be ours (another program's server on that number) is
// stopped and the start goes on with another number, a few times.
class XvfbServer {
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // True when an Xvfb program is on PATH.
    static bool installed();

    // Starts the server with one screen of this size ("WxHxDepth"). False
    // with the reason when Xvfb is not installed ("Xvfb is not installed")
    // or no server of ours came up; the reason then lists every attempt
    // with the end of what Xvfb printed.
    bool start(std::string& error, const std::string& screen = "1280x1024x24");
    // Stops the server (SIGTERM, then waits for it); harmless when stopped.
    void stop();
    bool running() const { return pid_ > 0; }
    int pid() const { return pid_; }
    // ":N", for XOpenDisplay or $DISPLAY.
    const std::string& display() const { return display_; }

private:
    bool launch(const std::string& program, const std::string& screen, int& number, std::string& why);
    void kill();
    std::string logTail() const;

    int pid_ = -1;
    int pidFd_ = -1;  // readable once the server has exited
    int logFd_ = -1;  // what the server printed
    std::string display_;
};

class X11HostWindow {
public:
    X11HostWindow() = default;
    ~X11HostWindow();
    X11HostWindow(const X11HostWindow&) = delete;
    X11HostWindow& operator=(const X11HostWindow&) = delete;

    // Opens its own connection to displayName (null: $DISPLAY) and maps a
    // top-level window of this size. It hears of the windows other clients
    // create at the top level and inside it, so waitFor wakes on them.
    bool open(uint32_t width, uint32_t height, std::string& error, const char* displayName = nullptr);
    void close();
    bool isOpen() const { return display_ != nullptr; }

    unsigned long id() const { return window_; }
    _XDisplay* display() const { return display_; }

    // Handles every pending event; returns how many there were.
    int pump();
    // Pumps events until `done` holds, waiting for the next event in
    // between; `idle` (for example the host's main-thread pump) runs after
    // every wait, and waits are then at most 10 ms long. False when done()
    // still fails after timeoutMs.
    bool waitFor(const std::function<bool()>& done, int timeoutMs, const std::function<void()>& idle = {});

    // Direct children of the host window (e.g. the embedded editor).
    std::vector<unsigned long> children() const;
    // Number of top-level windows on the screen (ours included).
    size_t topLevelCount() const;
    // True when that child is mapped (viewable or not).
    bool isMapped(unsigned long child) const;
    // Waits (as waitFor, `idle` between the waits) for the one child of the
    // host window, mapped: the embedded editor. 0 when it does not come
    // within timeoutMs.
    unsigned long embeddedChild(int timeoutMs, const std::function<void()>& idle = {});
    // A left click on `child` at x, y (its pixels) as the server would send
    // it to the client that owns the window: the pointer moved there, then
    // the button pressed and released. `timeMs` stamps the events (clicks
    // less than a double-click apart make one); nothing is waited for.
    void click(unsigned long child, int x, int y, unsigned long timeMs);

    // Asks the owner of `child` (the embedded editor) for a whole new
    // frame, as a window manager would: the window is cleared and exposed,
    // and from then on what its owner draws into it is recorded (DAMAGE).
    // The server is grabbed meanwhile, so neither the clearing nor drawing
    // from before counts. False with the reason when the server cannot.
    bool requestFrame(unsigned long child, std::string& error);
    // True once what was drawn into that window since requestFrame covers
    // all of it that shows inside the host window: the whole new frame has
    // reached the server. Fed by pump().
    bool frameDrawn() const;

private:
    void forgetDrawing();

    _XDisplay* display_ = nullptr;
    unsigned long window_ = 0;
    int damageEventBase_ = -1;
    unsigned long damage_ = 0;
    unsigned long watched_ = 0;
    unsigned long drawnFromSerial_ = 0;  // reports before it are not the owner's drawing
    _XRegion* drawn_ = nullptr;
};

}  // namespace lumbra::host
