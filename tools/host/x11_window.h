// A host-side X11 window for embedding a plugin editor (clap.gui, "x11").
//
//   lumbra::host::X11HostWindow window;
//   if (!window.open(800, 600, error)) ...          // uses $DISPLAY
//   host.openGui(window.id(), error);                // the editor reparents into it
//   window.pump();                                   // drain pending X events
//   window.children();                               // windows the editor put in ours
//
// Tests without a display can start a private X server first:
//   lumbra::host::XvfbServer xvfb;
//   if (!xvfb.start(error)) GTEST_SKIP() << error;   // Xvfb not installed
//   window.open(800, 600, error, xvfb.display().c_str());
//
// Link lumbra_host_x11 (built when X11 is found).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct _XDisplay;

namespace lumbra::host {

// A private Xvfb server on a free display number (found with -displayfd).
class XvfbServer {
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool start(std::string& error, const std::string& screen = "1280x1024x24");
    void stop();
    bool running() const { return pid_ > 0; }
    // ":N", for XOpenDisplay or $DISPLAY.
    const std::string& display() const { return display_; }

private:
    int pid_ = -1;
    std::string display_;
};

class X11HostWindow {
public:
    X11HostWindow() = default;
    ~X11HostWindow();
    X11HostWindow(const X11HostWindow&) = delete;
    X11HostWindow& operator=(const X11HostWindow&) = delete;

    // Opens its own connection to displayName (null: $DISPLAY) and maps a
    // top-level window of this size.
    bool open(uint32_t width, uint32_t height, std::string& error, const char* displayName = nullptr);
    void close();
    bool isOpen() const { return display_ != nullptr; }

    unsigned long id() const { return window_; }
    _XDisplay* display() const { return display_; }

    // Handles every pending event; returns how many there were.
    int pump();
    // Direct children of the host window (e.g. the embedded editor).
    std::vector<unsigned long> children() const;
    // True when that child is mapped (viewable or not).
    bool isMapped(unsigned long child) const;

private:
    _XDisplay* display_ = nullptr;
    unsigned long window_ = 0;
};

}  // namespace lumbra::host
