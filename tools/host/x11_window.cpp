#include "x11_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace lumbra::host {

XvfbServer::~XvfbServer() { stop(); }

bool XvfbServer::start(std::string& error, const std::string& screen) {
    stop();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("cannot start Xvfb: ") + std::strerror(errno);
        return false;
    }
    // the child keeps a copy of the write end without close-on-exec
    int childFd = fcntl(fds[1], F_DUPFD, 3);
    std::string fdText = std::to_string(childFd);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"Xvfb", "-displayfd", fdText.c_str(), "-nolisten", "tcp", "-screen", "0", screen.c_str(),
                          nullptr};
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(childFd);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        error = std::string("cannot start Xvfb: ") + std::strerror(rc);
        return false;
    }
    pid_ = pid;
    std::string number;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) break;
        char c;
        ssize_t n = read(fds[0], &c, 1);
        if (n <= 0 || c == '\n') break;
        number.push_back(c);
    }
    close(fds[0]);
    if (number.empty()) {
        stop();
        error = "Xvfb did not report a display";
        return false;
    }
    display_ = ":" + number;
    return true;
}

void XvfbServer::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    display_.clear();
}

X11HostWindow::~X11HostWindow() { close(); }

bool X11HostWindow::open(uint32_t width, uint32_t height, std::string& error, const char* displayName) {
    close();
    Display* d = XOpenDisplay(displayName);
    if (!d) {
        const char* name = displayName ? displayName : XDisplayName(nullptr);
        error = std::string("cannot open X display '") + (name ? name : "") + "'";
        return false;
    }
    int screen = DefaultScreen(d);
    Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, width ? width : 1, height ? height : 1, 0,
                                   BlackPixel(d, screen), WhitePixel(d, screen));
    XStoreName(d, w, "lumbra host");
    XSelectInput(d, w, StructureNotifyMask | SubstructureNotifyMask | ExposureMask);
    XMapWindow(d, w);
    XSync(d, False);
    display_ = d;
    window_ = w;
    return true;
}

void X11HostWindow::close() {
    if (!display_) return;
    XDestroyWindow(display_, window_);
    XSync(display_, False);
    XCloseDisplay(display_);
    display_ = nullptr;
    window_ = 0;
}

int X11HostWindow::pump() {
    if (!display_) return 0;
    XSync(display_, False);
    int n = 0;
    while (XPending(display_) > 0) {
        XEvent e;
        XNextEvent(display_, &e);
        ++n;
    }
    return n;
}

std::vector<unsigned long> X11HostWindow::children() const {
    std::vector<unsigned long> out;
    if (!display_) return out;
    XSync(display_, False);
    Window root = 0, parent = 0;
    Window* kids = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display_, window_, &root, &parent, &kids, &count)) {
        for (unsigned int i = 0; i < count; ++i) out.push_back(kids[i]);
        if (kids) XFree(kids);
    }
    return out;
}

bool X11HostWindow::isMapped(unsigned long child) const {
    if (!display_) return false;
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(display_, child, &attrs)) return false;
    return attrs.map_state != IsUnmapped;
}

}  // namespace lumbra::host
