#include "x11_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace lumbra::host {

namespace {

using Clock = std::chrono::steady_clock;

// Display numbers we try, away from the low ones desktops and xvfb-run use.
constexpr int kFirstDisplay = 300;
constexpr int kDisplaySpan = 700;
constexpr int kAttempts = 5;
// How long one server may take to answer, on a loaded machine.
constexpr int kAnswerMs = 20000;
constexpr const char* kChooserLock = "/tmp/lumbra-xvfb.lock";

std::string programOnPath(const char* name) {
    const char* env = std::getenv("PATH");
    const std::string path = env && *env ? env : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) {
            const std::string candidate = path.substr(start, end - start) + "/" + name;
            struct stat st;
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return {};
}

int msLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool processAlive(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

// The pid an X server lock file names: 0 when there is no such file, -1
// when it cannot be read (or is being written).
long lockOwner(int number) {
    const std::string path = "/tmp/.X" + std::to_string(number) + "-lock";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? 0 : -1;
    char text[32] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return -1;
    const long pid = std::strtol(text, nullptr, 10);
    return pid > 0 ? pid : -1;
}

// True when something accepts connections on the display's socket, in the
// abstract namespace or in /tmp/.X11-unix.
bool socketAnswers(int number, bool abstract) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const size_t skip = abstract ? 1 : 0;  // an abstract name starts with a NUL
    std::memcpy(address.sun_path + skip, path.data(), path.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + skip + path.size() + (abstract ? 0 : 1));
    const bool answers = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 || errno == EAGAIN;
    ::close(fd);
    return answers;
}

// A display number that nobody holds: no live lock file, no listener.
bool looksFree(int number) {
    const long owner = lockOwner(number);
    if (owner < 0 || processAlive(owner)) return false;
    return !socketAnswers(number, true) && !socketAnswers(number, false);
}

// The exclusive lock under which display numbers are chosen. Without the
// file (say /tmp refuses it) the start goes on unlocked: the checks after
// the start still catch a collision.
class ChooserLock {
public:
    ChooserLock() {
        // Read-only is enough for flock, and works on another user's file.
        fd_ = ::open(kChooserLock, O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                release();
                return;
            }
        }
    }
    ~ChooserLock() { release(); }
    ChooserLock(const ChooserLock&) = delete;
    ChooserLock& operator=(const ChooserLock&) = delete;
    void release() {
        if (fd_ >= 0) ::close(fd_);  // closing the only descriptor unlocks
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// The pid of the process at the other end of an X connection.
long serverPid(Display* d) {
    ucred peer;
    std::memset(&peer, 0, sizeof peer);
    socklen_t size = sizeof peer;
    if (::getsockopt(ConnectionNumber(d), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return -1;
    return peer.pid;
}

}  // namespace

XvfbServer::~XvfbServer() { stop(); }

bool XvfbServer::installed() { return !programOnPath("Xvfb").empty(); }

bool XvfbServer::start(std::string& error, const std::string& screen) {
    stop();
    const std::string program = programOnPath("Xvfb");
    if (program.empty()) {
        error = "Xvfb is not installed";
        return false;
    }
    std::string attempts;
    int number = kFirstDisplay + static_cast<int>(::getpid() % kDisplaySpan);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string why;
        if (launch(program, screen, number, why)) return true;
        attempts += "\n  " + why;
        number = kFirstDisplay + (number + 1 - kFirstDisplay) % kDisplaySpan;
    }
    error = "no Xvfb server of our own came up in " + std::to_string(kAttempts) + " attempts:" + attempts;
    return false;
}

bool XvfbServer::launch(const std::string& program, const std::string& screen, int& number, std::string& why) {
    ChooserLock chooser;
    int tried = 0;
    while (!looksFree(number)) {
        if (++tried == kDisplaySpan) {
            why = "every display number from :" + std::to_string(kFirstDisplay) + " to :" +
                  std::to_string(kFirstDisplay + kDisplaySpan - 1) + " is taken";
            return false;
        }
        number = kFirstDisplay + (number + 1 - kFirstDisplay) % kDisplaySpan;
    }
    const std::string name = ":" + std::to_string(number);

    logFd_ = ::memfd_create("xvfb-log", MFD_CLOEXEC);
    const int nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (logFd_ < 0 || nullFd < 0) {
        why = std::string("cannot start Xvfb: ") + std::strerror(errno);
        if (nullFd >= 0) ::close(nullFd);
        kill();
        return false;
    }
    // Everything the child needs is made before the fork: between fork and
    // exec it may only make async-signal-safe calls.
    std::vector<std::string> args = {program, name, "-nolisten", "tcp", "-noreset", "-screen", "0", screen};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        // Our server ends with the thread that started it, even on a crash.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);
        ::signal(SIGUSR1, SIG_DFL);  // an ignored SIGUSR1 would make Xvfb signal us
        ::dup2(nullFd, 0);
        ::dup2(nullFd, 1);
        ::dup2(logFd_, 2);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(nullFd);
    if (child < 0) {
        why = std::string("cannot start Xvfb: ") + std::strerror(errno);
        kill();
        return false;
    }
    pid_ = child;
    pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));

    const auto deadline = Clock::now() + std::chrono::milliseconds(kAnswerMs);
    for (;;) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            why = "Xvfb on " + name + " exited" +
                  (WIFEXITED(status) ? " with status " + std::to_string(WEXITSTATUS(status))
                                     : " on signal " + std::to_string(WTERMSIG(status))) +
                  logTail();
            kill();
            return false;
        }
        const long owner = lockOwner(number);
        // The number is ours once the server's lock file names it; the next
        // process may choose.
        if (owner == pid_) chooser.release();
        if (Display* probe = XOpenDisplay(name.c_str())) {
            const long peer = serverPid(probe);
            XCloseDisplay(probe);
            if (peer == pid_ && lockOwner(number) == pid_) {
                display_ = name;
                return true;
            }
            if (peer != pid_) {
                why = "display " + name + " is answered by another server (pid " + std::to_string(peer) + ")";
                kill();
                return false;
            }
        }
        if (msLeft(deadline) == 0) {
            why = "Xvfb on " + name + " did not answer within " + std::to_string(kAnswerMs / 1000) + " s" + logTail();
            kill();
            return false;
        }
        // Wakes at once when the server exits; otherwise look again soon.
        pollfd exited{pidFd_, POLLIN, 0};
        ::poll(&exited, pidFd_ >= 0 ? 1 : 0, std::min(10, msLeft(deadline)));
    }
}

std::string XvfbServer::logTail() const {
    if (logFd_ < 0) return {};
    struct stat st;
    if (::fstat(logFd_, &st) != 0 || st.st_size <= 0) return {};
    constexpr off_t kTail = 800;
    const off_t from = st.st_size > kTail ? st.st_size - kTail : 0;
    std::string text(static_cast<size_t>(st.st_size - from), '\0');
    const ssize_t n = ::pread(logFd_, text.data(), text.size(), from);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    std::string out = "; Xvfb said:";
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) out += "\n    " + text.substr(start, end - start);
        start = end + 1;
    }
    return out;
}

void XvfbServer::kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
    if (pidFd_ >= 0) ::close(pidFd_);
    pidFd_ = -1;
    if (logFd_ >= 0) ::close(logFd_);
    logFd_ = -1;
    display_.clear();
}

void XvfbServer::stop() { kill(); }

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
    XSelectInput(d, RootWindow(d, screen), SubstructureNotifyMask);
    XMapWindow(d, w);
    XSync(d, False);
    display_ = d;
    window_ = w;
    return true;
}

void X11HostWindow::close() {
    if (!display_) return;
    // The damage record goes with the connection; the watched window may
    // already be gone, so it is not destroyed by hand.
    forgetDrawing();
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
        if (damage_ && e.type == damageEventBase_ + XDamageNotify) {
            const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(e);
            if (notify.damage == damage_ && drawn_ && notify.serial >= drawnFromSerial_) {
                XRectangle area = notify.area;
                XUnionRectWithRegion(&area, drawn_, drawn_);
            }
        }
    }
    return n;
}

bool X11HostWindow::waitFor(const std::function<bool()>& done, int timeoutMs, const std::function<void()>& idle) {
    if (!display_) return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pump();
        if (done()) return true;
        const int left = msLeft(deadline);
        if (left == 0) return false;
        if (XPending(display_) == 0) {
            pollfd input{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&input, 1, idle ? std::min(left, 10) : left);
        }
        if (idle) idle();
    }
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

size_t X11HostWindow::topLevelCount() const {
    if (!display_) return 0;
    Window root = 0, parent = 0;
    Window* kids = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &kids, &count)) return 0;
    if (kids) XFree(kids);
    return count;
}

bool X11HostWindow::isMapped(unsigned long child) const {
    if (!display_) return false;
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(display_, child, &attrs)) return false;
    return attrs.map_state != IsUnmapped;
}

unsigned long X11HostWindow::embeddedChild(int timeoutMs, const std::function<void()>& idle) {
    unsigned long child = 0;
    waitFor(
        [&] {
            const std::vector<unsigned long> kids = children();
            child = kids.size() == 1 && isMapped(kids[0]) ? kids[0] : 0;
            return child != 0;
        },
        timeoutMs, idle);
    return child;
}

void X11HostWindow::click(unsigned long child, int x, int y, unsigned long timeMs) {
    if (!display_) return;
    XEvent motion{};
    motion.xmotion.type = MotionNotify;
    motion.xmotion.display = display_;
    motion.xmotion.window = child;
    motion.xmotion.x = x;
    motion.xmotion.y = y;
    motion.xmotion.same_screen = True;
    motion.xmotion.time = timeMs;
    XSendEvent(display_, child, False, PointerMotionMask, &motion);
    for (int type : {ButtonPress, ButtonRelease}) {
        XEvent e{};
        e.xbutton.type = type;
        e.xbutton.display = display_;
        e.xbutton.window = child;
        e.xbutton.x = x;
        e.xbutton.y = y;
        e.xbutton.button = Button1;
        e.xbutton.same_screen = True;
        e.xbutton.time = type == ButtonPress ? timeMs : timeMs + 10;
        XSendEvent(display_, child, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
    }
    XFlush(display_);
}

bool X11HostWindow::requestFrame(unsigned long child, std::string& error) {
    if (!display_) {
        error = "the host window is not open";
        return false;
    }
    int errorBase = 0;
    if (damageEventBase_ < 0) {
        int major = 1, minor = 1;
        if (!XDamageQueryExtension(display_, &damageEventBase_, &errorBase) ||
            !XDamageQueryVersion(display_, &major, &minor)) {
            damageEventBase_ = -1;
            error = "the X server has no DAMAGE extension";
            return false;
        }
    }
    // An earlier record is dropped, not destroyed: it went with its window
    // if that is gone, and destroying it then would be an X error.
    forgetDrawing();
    drawn_ = XCreateRegion();
    watched_ = child;
    // Under the grab no other client's request runs: the background the
    // clearing paints is done before the record starts, and whatever the
    // owner draws for the exposure comes after.
    // A new damage record starts with the whole window damaged; those
    // reports carry the serial of a request before the ungrab and are
    // ignored.
    XGrabServer(display_);
    XClearArea(display_, child, 0, 0, 0, 0, True);
    damage_ = XDamageCreate(display_, child, XDamageReportRawRectangles);
    drawnFromSerial_ = NextRequest(display_);
    XUngrabServer(display_);
    pump();
    return true;
}

bool X11HostWindow::frameDrawn() const {
    if (!display_ || !damage_ || !drawn_) return false;
    XWindowAttributes child, host;
    if (!XGetWindowAttributes(display_, watched_, &child) || !XGetWindowAttributes(display_, window_, &host))
        return false;
    // The part of the child inside the host window, in the child's coordinates.
    const int left = std::max(0, -child.x), top = std::max(0, -child.y);
    const int right = std::min(child.width, host.width - child.x);
    const int bottom = std::min(child.height, host.height - child.y);
    if (right <= left || bottom <= top) return false;
    return XRectInRegion(drawn_, left, top, static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top)) ==
           RectangleIn;
}

void X11HostWindow::forgetDrawing() {
    if (drawn_) XDestroyRegion(drawn_);
    drawn_ = nullptr;
    damage_ = 0;
    watched_ = 0;
}

}  // namespace lumbra::host
