#include "gui/filedialog.h"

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
    // The folder that holds path; "/" when that leaves nothing.
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? path
                         : slash == 0               ? std::string(1, '/')
                                                    : path.substr(0, slash);
    std::string command = "xdg-open ";
    command += quote(folder);
    command += " >/dev/null 2>&1 &";
    return std::system(command.c_str()) == 0;
}

std::string openFileDialog(const std::string& title, const std::string& filterLabel,
                           const std::string& extension) {
    const char* program = chooser();
    if (!program) return {};
    std::string command;
    if (isZenity(program)) {
        command = "zenity --file-selection --title=";
        command += quote(title);
        command += " --file-filter=";
        command += quote(filterLabel + " | *." + extension);
        command += " --file-filter=";
        command += quote("All files | *");
        command += " 2>/dev/null";
    } else {
        command = "kdialog --title ";
        command += quote(title);
        command += " --getopenfilename . ";
        command += quote("*." + extension + "|" + filterLabel);
        command += " 2>/dev/null";
    }
    return runChooser(command);
}

std::string saveFileDialog(const std::string& title, const std::string& defaultPath,
                           const std::string& filterLabel, const std::string& extension) {
    const char* program = chooser();
    if (!program) return {};
    std::string command;
    if (isZenity(program)) {
        command = "zenity --file-selection --save --confirm-overwrite --title=";
        command += quote(title);
        command += " --filename=";
        command += quote(defaultPath);
        command += " --file-filter=";
        command += quote(filterLabel + " | *." + extension);
        command += " 2>/dev/null";
    } else {
        command = "kdialog --title ";
        command += quote(title);
        command += " --getsavefilename ";
        command += quote(defaultPath);
        command += " ";
        command += quote("*." + extension + "|" + filterLabel);
        command += " 2>/dev/null";
    }
    return runChooser(command);
}

}  // namespace lumbra
