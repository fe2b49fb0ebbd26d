#include "filedialog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace lumbra {
namespace {

// One shell word: everything between single quotes, each inner single quote
// closed, escaped and reopened, so no character of s is ever interpreted.
std::string quote(const std::string& s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '\'';
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

// Returns `name` itself when an executable of that name lies in one of the
// PATH entries; empty entries do not stand for the current folder.
const char* inPath(const char* name) {
    const char* path = std::getenv("PATH");
    if (!path || !*path) return nullptr;
    const char* p = path;
    while (*p) {
        const char* end = std::strchr(p, ':');
        size_t len = end ? size_t(end - p) : std::strlen(p);
        if (len > 0) {
            std::string candidate(p, len);
            candidate += '/';
            candidate += name;
            if (::access(candidate.c_str(), X_OK) == 0) return name;
        }
        if (!end) break;
        p = end + 1;
    }
    return nullptr;
}

// The chooser program, looked up once for the life of the module.
const char* chooser() {
    static const char* found = [] {
        const char* c = inPath("zenity");
        if (!c) c = inPath("kdialog");
        return c;
    }();
    return found;
}

bool isZenity(const char* program) { return std::strcmp(program, "zenity") == 0; }

// Runs a command through the shell and gives its standard output without
// the line ends at its end.
std::string runChooser(const std::string& command) {
    std::string result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) result += buffer;
    ::pclose(pipe);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r')) result.pop_back();
    return result;
}

}  // namespace

bool fileDialogAvailable() { return chooser() != nullptr; }

bool fileRevealAvailable() { return inPath("xdg-open") != nullptr; }

bool revealInFileBrowser(const std::string& path) {
    if (path.empty() || !inPath("xdg-open")) return false;
    std::string folder = path;
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) folder = path.substr(0, slash);
    if (folder.empty()) folder = "/";
    std::string command = "xdg-open " + quote(folder) + " >/dev/null 2>&1 &";
    return std::system(command.c_str()) == 0;
}

std::string openFileDialog(const std::string& title, const std::string& filterLabel,
                           const std::string& extension) {
    const char* program = chooser();
    if (!program) return {};
    std::string command;
    if (isZenity(program)) {
        command = "zenity --file-selection --title=" + quote(title) +
                  " --file-filter=" + quote(filterLabel + " | *." + extension) +
                  " --file-filter=" + quote("All files | *") + " 2>/dev/null";
    } else {
        command = "kdialog --title " + quote(title) + " --getopenfilename . " +
                  quote("*." + extension + "|" + filterLabel) + " 2>/dev/null";
    }
    return runChooser(command);
}

std::string saveFileDialog(const std::string& title, const std::string& defaultPath,
                           const std::string& filterLabel, const std::string& extension) {
    const char* program = chooser();
    if (!program) return {};
    std::string command;
    if (isZenity(program)) {
        command = "zenity --file-selection --save --confirm-overwrite --title=" + quote(title) +
                  " --filename=" + quote(defaultPath) +
                  " --file-filter=" + quote(filterLabel + " | *." + extension) + " 2>/dev/null";
    } else {
        command = "kdialog --title " + quote(title) + " --getsavefilename " + quote(defaultPath) +
                  " " + quote("*." + extension + "|" + filterLabel) + " 2>/dev/null";
    }
    return runChooser(command);
}

}  // namespace lumbra
