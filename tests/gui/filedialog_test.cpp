// The desktop choosers and folder reveal, run against fake zenity, kdialog
// and xdg-open scripts that record their argument words. The chooser found
// first is kept for the life of the process, so every case runs in a child
// process of its own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "gui/filedialog.h"

namespace {

namespace fs = std::filesystem;

// A file that is missing or cannot be opened reads as an empty string, because the failed stream
// yields no characters. words() relies on this to mean "nothing logged yet".
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each case gets its own temporary tree: fake() writes scripts into it, inChild() runs the dialog
// code with PATH aimed at them, and words() reads back what a script was given.
class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the template must be a writable string.
        // The finished name is copied to root_ only after the call has succeeded.
        std::string tmpl = (fs::temp_directory_path() / "lumbra-dialog-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        fs::create_directories(root_ / "bin");
        fs::create_directories(root_ / "log");
    }
    void TearDown() override {
        // With an error_code, a failed removal is ignored instead of throwing out of the teardown.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // A fake program that writes its arguments, each followed by a 0x1e
    // byte, then "END" to log/<name>, and prints $FAKE_ANSWER. It uses shell
    // builtins only, so PATH may hold nothing but the fake folder.
    void fake(const std::string& name, bool executable = true, const std::string& folder = "bin") {
        // Cases delete bin between runs, so the folder is made again here whenever it is gone.
        fs::create_directories(root_ / folder);
        fs::path script = root_ / folder / name;
        // The temporary stream is closed at the end of this statement, before the chmod and before
        // any child runs the script; a file still open for writing can be refused by exec. The log
        // path is written into the script itself, and its folder must exist when the script runs,
        // since the redirection creates only the file. Octal 036 is the 0x1e that words() splits
        // on.
        std::ofstream(script) << "#!/bin/sh\n"
                                 "{ for a in \"$@\"; do printf '%s\\036' \"$a\"; done; printf 'END'; } > '"
                              << (root_ / "log" / name).string() << "'\n"
                              << "printf '%s' \"$FAKE_ANSWER\"\n";
        ::chmod(script.c_str(), executable ? 0755 : 0644);
    }

    // The argument words a fake program was started with; empty when it never ran.
    std::vector<std::string> words(const std::string& name, bool wait = false) {
        fs::path log = root_ / "log" / name;
        // With wait set, polls up to 500 times 10 ms, about 5 seconds, for a program that may
        // still be running after inChild() has returned. END is written last, so a log ending in
        // it is complete and no half-written word gets parsed.
        for (int i = 0; wait && i < 500; ++i) {
            std::string t = readFile(log);
            if (t.size() >= 3 && t.compare(t.size() - 3, 3, "END") == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::string t = readFile(log);
        std::vector<std::string> out;
        // A program run without arguments logs just END and also gives an empty list. To tell that
        // from never having run, look for the log file itself, as WhichChooserIsFound does.
        if (t.empty()) return out;
        size_t pos = 0;
        // Every word is closed by its own separator, so empty arguments survive as empty strings.
        // For "a", 0x1e, "b c", 0x1e, "END" the loop yields "a" and "b c" and leaves pos at the E,
        // where only END may remain.
        for (size_t sep; (sep = t.find('\x1e', pos)) != std::string::npos; pos = sep + 1)
            out.push_back(t.substr(pos, sep - pos));
        EXPECT_EQ(t.substr(pos), "END");
        return out;
    }

    // Runs fn in a child process with PATH and FAKE_ANSWER set, and gives
    // back the string it returned.
    std::string inChild(const std::string& path, const std::string& answer,
                        const std::function<std::string()>& fn) {
        // The child's answer travels through this pipe, because nothing fn changes in the child's
        // memory reaches the parent.
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            // The marker keeps a missing PATH apart from an empty one, which is passed as "" and
            // set as such.
            if (path == "<unset>")
                ::unsetenv("PATH");
            else
                ::setenv("PATH", path.c_str(), 1);
            ::setenv("FAKE_ANSWER", answer.c_str(), 1);
            ::setenv("FAKE_LOG", (root_ / "log").c_str(), 1);
            // The environment is set before this call, so the first chooser lookup already sees
            // the fake PATH. Afterwards the child leaves by _exit, which skips the fixture's
            // teardown and the rest of the test program; otherwise it would delete the folder the
            // parent still uses.
            std::string r = fn();
            size_t done = 0;
            while (done < r.size()) {
                // write may take fewer bytes than offered, so the loop continues from what has
                // been sent.
                ssize_t n = ::write(fds[1], r.data() + done, r.size() - done);
                if (n <= 0) break;
                done += size_t(n);
            }
            ::_exit(0);
        }
        ::close(fds[1]);
        std::string result;
        char buf[256];
        // Reading ends only when no process holds the write end, which is why the parent closes
        // its own copy first. Reading comes before waitpid because a child with an answer larger
        // than the pipe's buffer would block in write and never exit.
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) result.append(buf, size_t(n));
        ::close(fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child killed by a signal fails here, even if it had already sent a plausible answer.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return result;
    }

    std::string bin() const { return (root_ / "bin").string(); }
    fs::path root_;
};

// Texts that a shell would take apart if they were not quoted.
const std::string kTitle = "It's mine; $HOME `x`";
// Spaces, a command substitution, a semicolon and quotes must all arrive as one unchanged word;
// any shell expansion would show up as a difference in the recorded arguments.
const std::string kPath = "/tmp/my packs/$(touch pwned);'a'.whirrcoppicepack";
const std::string kLabel = "Preset \"pack\" & more";
// Given without a dot; the expected filters show the dialog code adding "*." in front.
const std::string kExt = "whirrcoppicepack";

TEST_F(FileDialogTest, ChooserCommandWordsForZenityAndKdialog) {
    struct Case {
        const char* label;
        const char* program;
        bool save;
        std::vector<std::string> want;
    };
    // zenity takes title and path joined to their options and a filter as "label | pattern", while
    // kdialog takes separate words and "pattern|label". Only saving passes the suggested path;
    // opening with kdialog starts at ".".
    const std::vector<Case> cases = {
        {"zenity open", "zenity", false,
         {"--file-selection", "--title=" + kTitle, "--file-filter=" + kLabel + " | *." + kExt,
          "--file-filter=All files | *"}},
        {"zenity save", "zenity", true,
         {"--file-selection", "--save", "--confirm-overwrite", "--title=" + kTitle, "--filename=" + kPath,
          "--file-filter=" + kLabel + " | *." + kExt}},
        {"kdialog open", "kdialog", false,
         {"--title", kTitle, "--getopenfilename", ".", "*." + kExt + "|" + kLabel}},
        {"kdialog save", "kdialog", true,
         {"--title", kTitle, "--getsavefilename", kPath, "*." + kExt + "|" + kLabel}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Only the program under test may be present, since a leftover zenity would be chosen
        // before kdialog. Clearing the log keeps an earlier record from passing for this run.
        fs::remove_all(root_ / "bin");
        fs::remove_all(root_ / "log");
        fs::create_directories(root_ / "log");
        fake(c.program);
        std::string got = inChild(bin(), "/chosen/file.whirrcoppicepack\n", [&] {
            return c.save ? lumbra::saveFileDialog(kTitle, kPath, kLabel, kExt)
                          : lumbra::openFileDialog(kTitle, kLabel, kExt);
        });
        EXPECT_EQ(got, "/chosen/file.whirrcoppicepack");
        EXPECT_EQ(words(c.program), c.want);
        EXPECT_FALSE(fs::exists("pwned"));
        EXPECT_FALSE(fs::exists(root_ / "log" / "pwned"));
    }
}

TEST_F(FileDialogTest, WhichChooserIsFound) {
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, bool>> programs;  // name, executable
        std::string path;                                      // "%" stands for the fake folder
        bool available;
        std::string ran;  // the program that must have run, or ""
    };
    const std::vector<Case> cases = {
        {"both: zenity wins", {{"zenity", true}, {"kdialog", true}}, "%", true, "zenity"},
        {"kdialog alone", {{"kdialog", true}}, "%", true, "kdialog"},
        {"not executable", {{"zenity", false}, {"kdialog", false}}, "%", false, ""},
        {"empty entries are skipped", {{"kdialog", true}}, "::/nonexistent::%:", true, "kdialog"},
        {"no PATH", {{"zenity", true}}, "<unset>", false, ""},
        {"empty PATH", {{"zenity", true}}, "", false, ""},
        {"empty entry is not the current folder", {{"zenity", true}}, ":", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(root_ / "bin");
        fs::remove_all(root_ / "log");
        fs::create_directories(root_ / "log");
        fs::create_directories(root_ / "bin");
        for (const auto& [name, exec] : c.programs) fake(name, exec);
        std::string path = c.path;
        // Replaces the first % only, so "::/nonexistent::%:" keeps its empty entries around the
        // real folder.
        if (size_t at = path.find('%'); at != std::string::npos) path.replace(at, 1, bin());
        // Run from inside the fake folder, so an empty PATH entry would find them.
        std::string got = inChild(path, "/x\n", [&] {
            // The change of folder happens in the child, so the test process keeps its own. A
            // failure comes back as text that matches neither expected answer.
            if (::chdir(bin().c_str()) != 0) return std::string("chdir failed");
            std::string r = lumbra::fileDialogAvailable() ? "yes" : "no";
            r += '|';
            r += lumbra::openFileDialog("T", "L", "e");
            r += '|';
            r += lumbra::saveFileDialog("T", "/d", "L", "e");
            return r;
        });
        // Both dialogs print the same "/x", with its line end removed; without a chooser both
        // return an empty string, leaving just "no||".
        EXPECT_EQ(got, c.available ? "yes|/x|/x" : "no||");
        for (const char* program : {"zenity", "kdialog"}) {
            bool ran = fs::exists(root_ / "log" / program);
            // The comparison is by text, and it also fails if the losing program was started at
            // all.
            EXPECT_EQ(ran, c.ran == program) << program;
        }
    }
}

TEST_F(FileDialogTest, ChooserLookupIsKeptForTheProcess) {
    // A chooser that appears on PATH after the first lookup is not noticed.
    fake("zenity", true, "later");
    const std::string later = (root_ / "later").string();
    // The child starts with PATH on bin, which exists but holds no chooser, so the first lookup
    // finds nothing.
    std::string got = inChild(bin(), "/x", [&] {
        std::string r = lumbra::fileDialogAvailable() ? "1" : "0";
        ::setenv("PATH", later.c_str(), 1);
        // PATH now names a folder with a working zenity, yet the answer must stay 0 and the dialog
        // must return nothing, giving "00|".
        r += lumbra::fileDialogAvailable() ? "1" : "0";
        r += '|';
        r += lumbra::openFileDialog("T", "L", "e");
        return r;
    });
    EXPECT_EQ(got, "00|");
    EXPECT_TRUE(words("zenity").empty());
}

TEST_F(FileDialogTest, AnswerLosesOnlyItsTrailingLineEnds) {
    // The answer is 1520 characters long and must come back whole. It is only text here, so the
    // path need not exist.
    const std::string longPath = "/" + std::string(1500, 'a') + "/b.whirrcoppicepack";
    // Carriage returns and line feeds are dropped from the end in any mixture, as in
    // "/a/b\n\r\n\n" giving "/a/b". Line ends inside the text and spaces at either side stay.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},  // cancelled: zenity and kdialog print nothing
        {"/a/b.whirrcoppicepack\n", "/a/b.whirrcoppicepack"},
        {"/a/b.whirrcoppicepack\r\n", "/a/b.whirrcoppicepack"},
        {"/a/b\n\r\n\n", "/a/b"},
        {"/one\n/two\n", "/one\n/two"},
        {" /lead and trail \n", " /lead and trail "},
        {longPath + "\n", longPath},
    };
    fake("zenity");
    for (const auto& [answer, want] : cases) {
        SCOPED_TRACE(answer);
        EXPECT_EQ(inChild(bin(), answer, [] { return lumbra::openFileDialog("T", "L", "e"); }), want);
    }
}

TEST_F(FileDialogTest, RevealHandsTheFolderToXdgOpen) {
    struct Case {
        std::string path;
        bool ok;
        std::string folder;  // "" when nothing may run
    };
    // The folder is the text before the last slash, except that "/a" gives "/" and a name without
    // a slash is handed over unchanged. An empty path is refused before anything runs.
    const std::vector<Case> cases = {
        {"/home/me/packs/a.whirrcoppicepack", true, "/home/me/packs"},
        {"/a", true, "/"},
        {"plainname", true, "plainname"},
        {"/tmp/it's here/$(touch pwned); x/f", true, "/tmp/it's here/$(touch pwned); x"},
        {"", false, ""},
    };
    fake("xdg-open");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        fs::remove_all(root_ / "log");
        fs::create_directories(root_ / "log");
        std::string got = inChild(bin(), "", [&] {
            std::string r = lumbra::fileRevealAvailable() ? "yes" : "no";
            return r + (lumbra::revealInFileBrowser(c.path) ? "|ok" : "|fail");
        });
        EXPECT_EQ(got, c.ok ? "yes|ok" : "yes|fail");
        std::vector<std::string> want;
        if (!c.folder.empty()) want = {c.folder};
        // Waits only where a run is expected; in the refused case no log ever appears and waiting
        // would cost the full 5 seconds.
        EXPECT_EQ(words("xdg-open", c.ok), want);
        EXPECT_FALSE(fs::exists(root_ / "log" / "pwned"));
    }

    // Without xdg-open on PATH nothing is offered and nothing runs.
    fs::remove_all(root_ / "log");
    fs::create_directories(root_ / "log");
    // The fake xdg-open still exists in bin, but this PATH does not lead to it, so both the query
    // and the reveal must fail.
    std::string got = inChild("/nonexistent", "", [] {
        return std::string(lumbra::fileRevealAvailable() ? "yes" : "no") +
               (lumbra::revealInFileBrowser("/home/me/x") ? "|ok" : "|fail");
    });
    EXPECT_EQ(got, "no|fail");
    EXPECT_TRUE(words("xdg-open").empty());
}

}  // namespace
