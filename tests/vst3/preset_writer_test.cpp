// lumbra-vst3-presets where the disk refuses it: a full disk, a read-only
// folder and a file size limit (ulimit -f) each end the run with status 1
// and a line naming the file and the system's reason, and leave every
// .vstpreset of the earlier set as it was, with nothing of the new set
// beside it. A run that can write replaces the set whole. The full disk is
// a small tmpfs and the read-only folder a read-only bind mount, both in a
// user and mount namespace of the test's own (no privilege needed; a
// machine that allows no such namespace skips those two).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "six_bundles.h"

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every file under `dir` (relative path to bytes).
std::map<std::string, std::string> filesUnder(const fs::path& dir) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir, ec))
        if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = readAll(e.path());
    return out;
}

// The single instrument whose set the tests write: small files, so that a
// tmpfs of a few pages holds one set but not two.
const vst3test::BundleCase& fireBundle() {
    for (const vst3test::BundleCase& c : vst3test::kBundles)
        if (std::strcmp(c.name, "KindleFlicker") == 0) return c;
    return vst3test::kBundles[0];
}
const vst3test::BundleCase& kCase = fireBundle();

// Runs the writer into `root`, its standard error into `log`; with
// `fileLimit` under that RLIMIT_FSIZE. Its exit status, or 128 + the signal
// that ended it.
int runWriter(const fs::path& root, const fs::path& log, rlim_t fileLimit = RLIM_INFINITY) {
    const std::string presets = (fs::path(kCase.vst3) / "Contents/Resources/presets").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
#if defined(__SANITIZE_ADDRESS__)
        // The modules' pixman keeps blocks until it is unloaded at exit (see
        // the writer's build step): the writer's own leak check is off.
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
#endif
        if (fileLimit != RLIM_INFINITY) {
            struct rlimit limit {fileLimit, fileLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) ::dup2(fd, 2);
        ::execl(LUMBRA_VST3_PRESET_WRITER, LUMBRA_VST3_PRESET_WRITER, kCase.clap, kCase.vst3, presets.c_str(),
                root.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs `body` in a child process of its own user and mount namespace (this
// user as root there, mounts private); its text is what went wrong ("" for
// nothing). Skipped (77) where the machine allows no such namespace.
constexpr int kNoNamespace = 77;
int inNamespace(const fs::path& report, const std::function<std::string()>& body) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(kNoNamespace);
        auto put = [](const char* file, const std::string& text) {
            std::ofstream(file) << text;
        };
        put("/proc/self/setgroups", "deny");
        put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(kNoNamespace);
        std::ofstream(report) << body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PresetWriter : public testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/lumbra-vst3-writer-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        tmp = name;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(tmp, ec);
    }
    fs::path tmp;
};

// The lines of `log` the writer itself wrote (the wrapper it loads has a
// word of its own on standard error).
std::string writersLines(const fs::path& log) {
    std::ifstream in(log);
    std::string line, out;
    while (std::getline(in, line))
        if (line.rfind("lumbra-vst3-presets:", 0) == 0) out += line + "\n";
    return out;
}

// What a failed run must leave: status 1, the reason on its line, the old
// set as it was, nothing else beside it.
std::string checkFailedRun(int status, const fs::path& log, const std::string& reason, const fs::path& root,
                           const std::map<std::string, std::string>& before) {
    std::string wrong;
    const std::string said = writersLines(log);
    if (status != 1) wrong += "status " + std::to_string(status) + "; ";
    if (said.rfind("lumbra-vst3-presets: cannot ", 0) != 0 || said.find(reason) == std::string::npos ||
        said.find('\n') != said.size() - 1)
        wrong += "said: " + said + "; ";
    if (filesUnder(root) != before) wrong += "the earlier set changed; ";
    return wrong;
}

TEST_F(PresetWriter, ASecondRunReplacesTheSetWhole) {
    const fs::path root = tmp / "presets";
    ASSERT_EQ(runWriter(root, tmp / "log"), 0) << readAll(tmp / "log");
    const auto first = filesUnder(root);
    ASSERT_GE(first.size(), 2u);
    // A file the module no longer makes goes with the old set.
    const fs::path module = root / "Fennick" / kCase.name;
    std::ofstream(module / "Retired.vstpreset") << "old";
    ASSERT_EQ(runWriter(root, tmp / "log"), 0) << readAll(tmp / "log");
    EXPECT_EQ(filesUnder(root), first);
    EXPECT_EQ(writersLines(tmp / "log"), "");
}

TEST_F(PresetWriter, AFileSizeLimitStopsItWithTheReasonAndKeepsTheOldSet) {
    const fs::path root = tmp / "presets";
    ASSERT_EQ(runWriter(root, tmp / "log"), 0) << readAll(tmp / "log");
    const auto before = filesUnder(root);
    // ulimit -f: no file may grow past 256 bytes; without the writer's own
    // care the signal would end it without a word.
    const int status = runWriter(root, tmp / "log", 256);
    EXPECT_EQ(checkFailedRun(status, tmp / "log", std::strerror(EFBIG), root, before), "");
}

TEST_F(PresetWriter, AFullDiskStopsItWithTheReasonAndKeepsTheOldSet) {
    const fs::path disk = tmp / "disk";
    fs::create_directories(disk);
    const fs::path report = tmp / "report";
    // A tmpfs that holds one set (each file a page) and half of a second.
    const size_t files = filesUnder(fs::path(LUMBRA_VST3_PRESETS) / "Fennick" / kCase.name).size();
    ASSERT_GE(files, 4u);
    const std::string size = "size=" + std::to_string((files + files / 2) * 4096);
    const int r = inNamespace(report, [&]() -> std::string {
        if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, size.c_str()) != 0)
            return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        if (runWriter(disk, tmp / "log") != 0) return "the first set does not fit: " + readAll(tmp / "log");
        const auto before = filesUnder(disk);
        return checkFailedRun(runWriter(disk, tmp / "log"), tmp / "log", std::strerror(ENOSPC), disk, before);
    });
    if (r == kNoNamespace) GTEST_SKIP() << "this machine allows no user and mount namespace";
    ASSERT_EQ(r, 0);
    EXPECT_EQ(readAll(report), "");
}

TEST_F(PresetWriter, AReadOnlyFolderStopsItWithTheReasonAndKeepsTheOldSet) {
    const fs::path root = tmp / "presets";
    ASSERT_EQ(runWriter(root, tmp / "log"), 0) << readAll(tmp / "log");
    const fs::path report = tmp / "report";
    const int r = inNamespace(report, [&]() -> std::string {
        if (::mount(root.c_str(), root.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, root.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return std::string("cannot make the folder read-only: ") + std::strerror(errno);
        const auto before = filesUnder(root);
        return checkFailedRun(runWriter(root, tmp / "log"), tmp / "log", std::strerror(EROFS), root, before);
    });
    if (r == kNoNamespace) GTEST_SKIP() << "this machine allows no user and mount namespace";
    ASSERT_EQ(r, 0);
    EXPECT_EQ(readAll(report), "");
}

}  // namespace
