// The desktop a window or dialog test process sees, the same on every
// machine.
//
// Linking lumbra_test_desktop (lumbra_add_test(... DESKTOP)) pins it before
// main runs:
//   - PATH becomes a private folder of this process holding the machine's
//     Xvfb (when installed) and fakes of the desktop programs that
//     LUMBRA_TEST_DESKTOP names, a comma-separated list of "zenity",
//     "kdialog" and "xdg-open" (unset or empty: none of them). No program
//     of the machine's own desktop is found, so a chooser never opens on
//     the test's X server and the windows show the same buttons everywhere.
//     The fake choosers answer nothing (cancelled); the fake opener succeeds.
//   - FONTCONFIG_FILE names a configuration holding the DejaVu fonts alone,
//     with "sans-serif" bound to DejaVu Sans, so text measures the same
//     whatever fonts the machine has.
// The folder goes when the process exits, and cairo's and fontconfig's
// caches are released once every test has run, so that the leak checker
// sees only the tests' own leaks.
//
//   TEST(Browser, Footer) {
//       const lumbra::test::Desktop& d = lumbra::test::desktop();
//       ... d.chooser() ? "EXPORT AS… shown" : "hidden" ...
//   }
//
// Threads: pinned before main; desktop() may be read from any thread.
#pragma once

#include <string>

namespace lumbra::test {

struct Desktop {
    bool zenity = false;
    bool kdialog = false;
    bool xdgOpen = false;
    std::string bin;  // the folder PATH holds, empty when it could not be made

    // A chooser is found: zenity, else kdialog.
    bool chooser() const { return zenity || kdialog; }
};

// What this process was pinned to.
const Desktop& desktop();

}  // namespace lumbra::test
