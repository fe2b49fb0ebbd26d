// lumbra-render: renders a CLAP plugin to a WAV file through the headless
// host, or lists what the plugin offers.  kOptions below is the whole command
// line; every error is one line on stderr and exit status 1, and names what
// to do instead (the range, the labels, the nearest names).
//
// Every output (the WAV, the saved state) is opened before the first block
// and replaced only once it is complete, so a path that cannot be written
// fails at once and a failed or interrupted render keeps the old file:
// SIGINT, SIGTERM, SIGHUP and SIGQUIT remove the temporary files and then
// end the tool with the signal.  An output that names an input (the module,
// the preset, the state: the same file by any name) is refused before
// anything is rendered.  The WAV streams to its file run by run, so a
// render's memory does not grow with its length.
//
// The blocks of a run are played on the host's audio thread in one go; the
// threads meet once a run (when a host timer falls due, the plugin asks for
// a main-thread callback, or the run is full), not once a block, so small
// blocks cost the tool no more system calls than large ones.
//
// Everything the tool learns about a plugin comes through the plugin's own
// CLAP interfaces, as a host would learn it: parameters and their texts
// through clap.params (their preset-file keys through the family's
// param-keys extension, when the plugin offers it), built-in presets through
// the preset-discovery factory.
#include "discovery.h"
#include "host.h"
#include "param_text.h"
#include "wav.h"

#include "framework/presets/nearest_names.h"
#include "framework/presets/number_text.h"
#include "framework/presets/preset.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using lumbra::host::EventList;
using lumbra::host::Host;
using lumbra::host::Module;
using lumbra::host::numberText;

struct NoteSpec {
    int key = 60;
    double start = 0.0;
    double end = 1.0;
    double velocity = 0.8;
};

struct SetSpec {
    std::string param;
    std::string value;
};

struct Args {
    std::string module;
    std::string pluginId;
    double rate = 48000.0;
    uint32_t block = 256;
    double seconds = 10.0;
    std::string preset;
    std::string state;
    std::string saveState;
    std::string out;
    std::vector<NoteSpec> notes;
    std::vector<SetSpec> sets;
    bool floatWav = false;
    bool timers = true;
    bool verbose = false;
    bool quiet = false;
    bool list = false;
    bool help = false;
    bool version = false;
};

// The progress line on stderr: shown only when stderr is a terminal, once a
// render has taken a second, redrawn a few times a second and wiped before
// anything else is printed.
class Progress {
public:
    void enable(bool on) {
        enabled_ = on;
        start_ = std::chrono::steady_clock::now();
        next_ = start_ + std::chrono::seconds(1);
    }
    void update(uint64_t done, uint64_t total, double rate) {
        if (!enabled_) return;
        const auto now = std::chrono::steady_clock::now();
        if (now < next_) return;
        next_ = now + std::chrono::milliseconds(200);
        std::fprintf(stderr, "\rrendering %.1f of %.1f s (%d %%)", static_cast<double>(done) / rate,
                     static_cast<double>(total) / rate, static_cast<int>(100.0 * static_cast<double>(done) / static_cast<double>(total)));
        std::fflush(stderr);
        shown_ = true;
    }
    void clear() {
        if (!shown_) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }

private:
    bool enabled_ = false;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_, next_;
};

Progress progress;

void printLine(const char* prefix, const std::string& message) {
    progress.clear();
    std::string line = message;
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::fprintf(stderr, "lumbra-render: %s%s\n", prefix, line.c_str());
}

int fail(const std::string& message) {
    printLine("", message);
    return 1;
}

// --quiet: no warnings (and no progress or summary); errors still show.
bool quiet = false;

void warn(const std::string& message) {
    if (!quiet) printLine("warning: ", message);
}

// ---------------------------------------------------------------- signals

// The temporary files of the outputs, for the signal handler to remove: a
// slot's path is written before its flag is raised and never after, and the
// handler only calls unlink, raise and the like, which are safe in a
// handler.  The terminating signals are blocked on every thread but the
// main one (threads inherit the mask when they start: the host's audio
// thread and any the plugin starts while setting up), so the handler runs
// on the main thread, and not before the paths are in place.
constexpr int kTempSlots = 2;
char tempPaths[kTempSlots][PATH_MAX];
volatile sig_atomic_t tempLive[kTempSlots] = {};
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void removeTempsAndDie(int sig) {
    for (int i = 0; i < kTempSlots; ++i)
        if (tempLive[i]) ::unlink(tempPaths[i]);
    // SA_RESETHAND has put the default action back: the signal, raised
    // again, ends the process once this handler returns.
    ::raise(sig);
}

void blockEndingSignals(bool block) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kEndingSignals) sigaddset(&set, sig);
    pthread_sigmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

void catchEndingSignals() {
    struct sigaction action {};
    action.sa_handler = removeTempsAndDie;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int sig : kEndingSignals) sigaddset(&action.sa_mask, sig);
    for (int sig : kEndingSignals) {
        // A signal the shell told us to ignore (a background job's SIGINT)
        // stays ignored.
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(sig, &action, nullptr);
    }
}

// Puts a temporary file in slot `slot` ("" for an output written in place).
void holdTemp(int slot, const std::string& path) {
    tempLive[slot] = 0;
    if (path.empty() || path.size() >= PATH_MAX) return;
    std::memcpy(tempPaths[slot], path.c_str(), path.size() + 1);
    tempLive[slot] = 1;
}

void releaseTemp(int slot) { tempLive[slot] = 0; }

// ---------------------------------------------------------- command line

bool parseDouble(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    double v = lumbra::cStrtod(text.c_str(), &end);  // a decimal point in every locale
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// The rates the modules play at their own speed: outside them their
// engines run at the nearer bound, so that a render would come out slower
// and lower, or faster and higher, than it sounds in a host.
constexpr double kLowestRate = 8000, kHighestRate = 768000;
constexpr double kCommonRates[] = {8000,   11025,  16000,  22050,  32000,  44100,  48000, 88200,
                                   96000,  176400, 192000, 352800, 384000, 705600, 768000};

// "; did you mean 44100?" for a rate that reads as one in kHz (44.1, 48,
// 96), the common rate it is near or else the rate itself; "" otherwise.
std::string likelyRate(double khz) {
    const double hz = khz * 1000.0;
    if (!(hz >= kLowestRate && hz <= kHighestRate)) return "";
    double best = kCommonRates[0];
    for (double r : kCommonRates)
        if (std::fabs(r - hz) < std::fabs(best - hz)) best = r;
    if (std::fabs(best - hz) <= 0.01 * hz) return "; did you mean " + numberText(best) + "?";
    return hz == std::floor(hz) ? "; did you mean " + numberText(hz) + "?" : "";
}

// --rate: a whole number of Hz the modules play at their own speed. A rate
// given in kHz ("44.1", "48k") is refused with the rate it likely means.
bool parseRate(const std::string& text, double& rate, std::string& error) {
    const std::string range = "the sample rate in Hz, a whole number " + numberText(kLowestRate) + " .. " +
                              numberText(kHighestRate);
    double v = 0;
    if (!parseDouble(text, v)) {
        char* end = nullptr;
        const double number = lumbra::cStrtod(text.c_str(), &end);
        std::string unit = end;
        lumbra::trimPresetText(unit);
        const bool khz = end != text.c_str() && std::isfinite(number) &&
                         (lumbra::equalsIgnoringAsciiCase(unit, "k") || lumbra::equalsIgnoringAsciiCase(unit, "khz"));
        const std::string hint = khz ? likelyRate(number) : "";
        error = "bad --rate '" + text + "' (" + range + (hint.empty() ? ", e.g. 44100)" : hint + ")");
        return false;
    }
    if (v < kLowestRate) {
        error = "bad --rate '" + text + "': below " + numberText(kLowestRate) + " Hz (" + range + likelyRate(v) + ")";
        return false;
    }
    if (v > kHighestRate) {
        error = "bad --rate '" + text + "': above " + numberText(kHighestRate) + " Hz (" + range + ")";
        return false;
    }
    if (v != std::floor(v)) {
        error = "bad --rate '" + text + "': not a whole number (" + range + ")";
        return false;
    }
    rate = v;
    return true;
}

bool parseNote(const std::string& text, NoteSpec& note, std::string& error) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    double key = 0;
    if ((parts.size() != 3 && parts.size() != 4) || !parseDouble(parts[0], key) || !parseDouble(parts[1], note.start) ||
        !parseDouble(parts[2], note.end) || (parts.size() == 4 && !parseDouble(parts[3], note.velocity))) {
        error = "bad --note '" + text + "' (want KEY:START:END[:VEL], e.g. 60:0:8)";
        return false;
    }
    if (key < 0 || key > 127 || key != std::floor(key)) {
        error = "bad --note '" + text + "': key must be a whole number 0..127";
        return false;
    }
    if (note.start < 0 || note.end <= note.start) {
        error = "bad --note '" + text + "': end must come after a start of 0 or later";
        return false;
    }
    if (note.velocity < 0 || note.velocity > 1) {
        error = "bad --note '" + text + "': velocity must be 0..1";
        return false;
    }
    note.key = static_cast<int>(key);
    return true;
}

// An option given once: a second one would silently win over the first.
bool once(const char* flag, std::string& slot, const std::string& value, std::string& error) {
    if (!slot.empty()) {
        error = std::string(flag) + " given twice ('" + slot + "' and '" + value + "'; give one)";
        return false;
    }
    slot = value;
    return true;
}

// One option of the command line: its names, what it does and its lines of
// the usage text. An option with a reader takes the argument after it as
// its value (missing, it is refused by the option's first name); the reader
// refuses a bad value with the message it leaves in `error`. An option
// without one is a switch, and the arguments after a last one are not read.
struct Option {
    const char* name = "";          // the name messages give
    const char* alias = nullptr;    // its other name
    bool (*read)(Args& a, const std::string& value, std::string& error) = nullptr;
    void (*set)(Args& a) = nullptr;  // a switch's effect
    bool last = false;
    const char* usage = "";  // its lines of --help, in the order --help gives them
};

constexpr Option kOptions[] = {
    {.name = "-o",
     .alias = "--output",
     .read = [](Args& a, const std::string& v, std::string& error) { return once("-o", a.out, v, error); },
     .usage = "  -o, --output FILE      the WAV file, '-' for standard output; an old one is\n"
              "                         replaced only once the new one is completely written;\n"
              "                         one of the tool's inputs is refused; given once\n"},
    {.name = "--plugin",
     .read = [](Args& a, const std::string& v, std::string&) {
         a.pluginId = v;
         return true;
     },
     .usage = "  --plugin ID            the plugin to create (default: the module's only one)\n"},
    // Whether the plugin plays the rate is its own to say; the tool takes
    // the rates at which the modules keep their speed.
    {.name = "--rate",
     .read = [](Args& a, const std::string& v, std::string& error) { return parseRate(v, a.rate, error); },
     .usage = "  --rate HZ              sample rate, a whole number 8000 .. 768000 (default\n"
              "                         48000), the rates the modules play at their own speed;\n"
              "                         a plugin that does not play it refuses, and the error\n"
              "                         gives the rates it plays\n"},
    {.name = "--block",
     .read = [](Args& a, const std::string& v, std::string& error) {
         double b = 0;
         if (!parseDouble(v, b) || b < 1 || b > 65536 || b != std::floor(b)) {
             error = "bad --block '" + v + "' (frames per block, a whole number 1..65536)";
             return false;
         }
         a.block = static_cast<uint32_t>(b);
         return true;
     },
     .usage = "  --block FRAMES         frames per block, 1..65536 (default 256)\n"},
    {.name = "--seconds",
     .read = [](Args& a, const std::string& v, std::string& error) {
         if (!parseDouble(v, a.seconds) || a.seconds <= 0 || a.seconds > 3600) {
             error = "bad --seconds '" + v + "' (the length in seconds, above 0 and up to 3600)";
             return false;
         }
         return true;
     },
     .usage = "  --seconds S            length, one frame or more and up to 3600 (default 10)\n"},
    {.name = "--preset",
     .read = [](Args& a, const std::string& v, std::string& error) { return once("--preset", a.preset, v, error); },
     .usage = "  --preset FILE|NAME     a preset file (a path that exists or holds a '/'; '-'\n"
              "                         reads standard input), else a factory preset or one of\n"
              "                         the user's own (NAME or COLLECTION/NAME) as --list gives\n"
              "                         them; given once. What its reader passes over (an\n"
              "                         unknown key, a value out of range, ...) is warned of\n"},
    {.name = "--state",
     .read = [](Args& a, const std::string& v, std::string& error) { return once("--state", a.state, v, error); },
     .usage = "  --state FILE           a state saved with --save-state, '-' for standard input\n"
              "                         (excludes --preset)\n"},
    {.name = "--note",
     .read = [](Args& a, const std::string& v, std::string& error) {
         NoteSpec n;
         if (!parseNote(v, n, error)) return false;
         a.notes.push_back(n);
         return true;
     },
     .usage = "  --note KEY:START:END[:VEL]\n"
              "                         a note: key 0..127, start and end in seconds, velocity\n"
              "                         0..1 (default 0.8); may be repeated\n"},
    {.name = "--set",
     .read = [](Args& a, const std::string& v, std::string& error) {
         std::size_t eq = v.find('=');
         if (eq == std::string::npos || eq == 0) {
             error = "bad --set '" + v + "' (want PARAM=VALUE, e.g. gain=-6)";
             return false;
         }
         a.sets.push_back(SetSpec{v.substr(0, eq), v.substr(eq + 1)});
         return true;
     },
     .usage = "  --set PARAM=VALUE      a parameter by name, preset-file key or id, set to a\n"
              "                         value as the plugin shows it: a choice's label, or a\n"
              "                         number in the unit --list gives (attack=300 is 300 ms,\n"
              "                         \"attack=2 s\" two seconds); after --preset or --state;\n"
              "                         may be repeated\n"},
    {.name = "--float",
     .set = [](Args& a) { a.floatWav = true; },
     .usage = "  --float                32-bit float samples (default 16-bit)\n"},
    {.name = "--no-timer",
     .set = [](Args& a) { a.timers = false; },
     .usage = "  --no-timer             offer the plugin no host timers\n"},
    {.name = "--save-state",
     .read = [](Args& a, const std::string& v, std::string& error) {
         return once("--save-state", a.saveState, v, error);
     },
     .usage = "  --save-state FILE      save the plugin's state after rendering (not under a\n"
              "                         preset's extension: the state is binary)\n"},
    {.name = "--verbose",
     .set = [](Args& a) { a.verbose = true; },
     .usage = "  --verbose              echo the plugin's log on stderr\n"},
    {.name = "--quiet",
     .set = [](Args& a) { a.quiet = true; },
     .usage = "  --quiet                show no warnings, no progress (it shows on a terminal\n"
              "                         only, for a render that takes more than a second) and\n"
              "                         no summary line; errors still show\n"},
    {.name = "--list",
     .set = [](Args& a) { a.list = true; },
     .usage = "  --list                 print the plugin's parameters, its factory presets and\n"
              "                         the user's own with their files, and render nothing\n"},
    {.name = "-h",
     .alias = "--help",
     .set = [](Args& a) { a.help = true; },
     .last = true,
     .usage = "  -h, --help             print this text\n"},
    {.name = "--version",
     .set = [](Args& a) { a.version = true; },
     .last = true,
     .usage = "  --version              print the tool's version and commit\n"},
};

// --help: the forms of the command line, then each option's lines.
void printUsage() {
    std::string text =
        "usage: lumbra-render MODULE.clap [options] -o OUT.wav\n"
        "       lumbra-render MODULE.clap [--plugin ID] --list\n"
        "       lumbra-render --help | --version\n"
        "\n"
        "Renders a CLAP instrument through the headless host into a WAV file.\n"
        "\n";
    for (const Option& o : kOptions) text += o.usage;
    text +=
        "\n"
        "Every error is one line on stderr and exit status 1; every warning (a render\n"
        "that is silent, a preset line passed over) one line on stderr.\n";
    std::fputs(text.c_str(), stdout);
}

const Option* findOption(const std::string& arg) {
    for (const Option& o : kOptions)
        if (arg == o.name || (o.alias && arg == o.alias)) return &o;
    return nullptr;
}

// What the options mean together, once every one is read.
bool checkArgs(const Args& a, std::string& error) {
    if (a.module.empty()) {
        error = "no module given (usage: lumbra-render MODULE.clap [options] -o OUT.wav; --help says more)";
        return false;
    }
    if (a.out.empty() && !a.list) {
        error = "no output file given (-o OUT.wav)";
        return false;
    }
    if (!a.preset.empty() && !a.state.empty()) {
        error = "--preset and --state exclude each other";
        return false;
    }
    if (!a.list && std::llround(a.seconds * a.rate) < 1) {
        error = "bad --seconds '" + numberText(a.seconds) + "': shorter than one frame at " + numberText(a.rate) +
                " Hz (give at least 1/" + numberText(a.rate) + " s)";
        return false;
    }
    if (a.saveState == "-") {
        error = "--save-state takes a file, not standard output";
        return false;
    }
    if (a.out == "-" && ::isatty(STDOUT_FILENO) == 1) {
        error = "-o - writes the WAV to standard output, which is a terminal (pipe it on, e.g. | sox -t wav - -n "
                "stat, or give a file)";
        return false;
    }
    if (!a.out.empty() && !a.saveState.empty()) {
        // Two outputs renamed over one file would lose one of them; a
        // device such as /dev/null takes both.
        std::error_code ec1, ec2, ec3;
        const auto out = std::filesystem::weakly_canonical(a.out, ec1);
        const auto state = std::filesystem::weakly_canonical(a.saveState, ec2);
        const auto type = std::filesystem::status(a.out, ec3).type();
        const bool device = type != std::filesystem::file_type::regular && type != std::filesystem::file_type::not_found;
        if (!device && (a.out == a.saveState || (!ec1 && !ec2 && out == state))) {
            error = "-o and --save-state name the same file " + a.out;
            return false;
        }
    }
    return true;
}

bool parseArgs(int argc, char** argv, Args& a, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (const Option* o = findOption(arg)) {
            if (!o->read) {
                o->set(a);
                if (o->last) return true;
            } else if (i + 1 >= argc) {
                error = std::string("missing value after ") + o->name;
                return false;
            } else if (!o->read(a, argv[++i], error)) {
                return false;
            }
        } else if (!arg.empty() && arg[0] == '-') {
            error = "unknown option '" + arg + "' (--help lists them)";
            return false;
        } else if (a.module.empty()) {
            a.module = arg;
        } else {
            error = "unexpected argument '" + arg + "' (one module; options start with -)";
            return false;
        }
    }
    return checkArgs(a, error);
}

// ------------------------------------------------------------ suggestions

// " (nearest: a, b; --list shows every WHAT)", or without the names.
std::string remedy(const std::string& typed, const std::vector<std::string>& names, const char* what) {
    const std::string near = lumbra::nearestNames(typed, names);
    const std::string list = std::string("--list shows every ") + what + ")";
    return near.empty() ? " (" + list : " (nearest: " + near + "; " + list;
}

// --------------------------------------------------------------- presets

struct KnownPreset {
    std::string name;        // what --preset takes: a load key, a file's stem, or [COLLECTION/]NAME
    std::string title;       // the preset's own name
    std::string file;        // the file it is read from; "" for a built-in load key
    std::string collection;  // a user preset's collection; "" outside any
    bool user = false;
};

struct PresetIndex {
    std::vector<KnownPreset> factory, user;
    // The folder the user's presets are read from: the one the preset
    // provider declares, else the one the family's editor saves to (it is
    // declared only once it exists); "" for a plugin with neither.
    std::string userDir;
};

// Every preset the module's preset providers offer this plugin, as --preset
// takes them and the editor lists them: the factory presets, then the
// user's own by collection and name.
bool indexPresets(const Module& module, const Host& host, PresetIndex& out, std::string& error) {
    const clap_preset_discovery_factory_t* factory = module.presetDiscoveryFactory();
    if (!factory) return true;
    const clap_plugin_descriptor_t* desc = host.plugin()->desc;
    for (uint32_t i = 0; i < factory->count(factory); ++i) {
        const clap_preset_discovery_provider_descriptor_t* d = factory->get_descriptor(factory, i);
        if (!d || !d->id) continue;
        lumbra::host::DiscoveryResult found;
        if (!lumbra::host::discoverPresets(module, d->id, found, error)) return false;
        std::string userDir;
        for (const auto& loc : found.indexer.locations)
            if ((loc.flags & CLAP_PRESET_DISCOVERY_IS_USER_CONTENT) && loc.kind == CLAP_PRESET_DISCOVERY_LOCATION_FILE)
                userDir = loc.location;
        if (userDir.empty() && !found.indexer.fileTypes.empty() && desc->name) {
            const lumbra::PresetContext context{desc->name, "", nullptr, 0};
            userDir = lumbra::userPresetDir(context);
        }
        if (out.userDir.empty()) out.userDir = userDir;
        for (const auto& p : found.receiver.presets) {
            const bool ours = std::any_of(p.pluginIds.begin(), p.pluginIds.end(), [&](const auto& id) {
                return id.first == "clap" && id.second == desc->id;
            });
            if (!ours) continue;
            if (p.hasLoadKey && !p.loadKey.empty()) {
                out.factory.push_back({p.loadKey, p.name, "", "", false});
                continue;
            }
            if (p.location.empty()) continue;
            const std::filesystem::path file(p.location);
            if (!(p.flags & CLAP_PRESET_DISCOVERY_IS_USER_CONTENT)) {
                out.factory.push_back({file.stem().string(), p.name, p.location, "", false});
                continue;
            }
            const std::string title = p.name.empty() ? file.stem().string() : p.name;
            std::string collection;
            if (!userDir.empty()) {
                const std::filesystem::path rel = file.parent_path().lexically_relative(userDir);
                if (!rel.empty() && rel != ".") collection = rel.string();
            }
            out.user.push_back({collection.empty() ? title : collection + "/" + title, title, p.location,
                                collection, true});
        }
    }
    std::stable_sort(out.user.begin(), out.user.end(), [](const KnownPreset& x, const KnownPreset& y) {
        if (x.collection.empty() != y.collection.empty()) return !x.collection.empty();
        return x.collection != y.collection ? x.collection < y.collection : x.title < y.title;
    });
    return true;
}

// The family's instruments, by the name the first line of their presets
// gives ("# KindleFlicker preset"), and whether a module of that name plays
// them: the rain, thunder, river and night instruments play in the scene
// only, as its layers.
struct FamilyInstrument {
    const char* name;
    bool module;
};
constexpr FamilyInstrument kFamily[] = {
    {"WhirrCoppice", true}, {"WelkinSkirl", true}, {"KindleFlicker", true}, {"LiltMarch", true},
    {"MoorSpindrift", true}, {"LumbraScene", true}, {"PitterGlade", false}, {"PealTumble", false},
    {"EddyWend", false},    {"VesperHymn", false},
};

const FamilyInstrument* familyInstrument(const std::string& name) {
    for (const FamilyInstrument& f : kFamily)
        if (name == f.name) return &f;
    return nullptr;
}

// Prints what the plugin's reader passed over on the preset load just made,
// one warning a note, by the preset's name `shown` and the line.
void warnPresetNotes(const Host& host, const std::string& shown) {
    for (const lumbra::host::PresetNote& n : host.presetNotes())
        warn(shown + (n.line > 0 ? ": line " + std::to_string(n.line) : std::string()) + ": " + n.text);
}

// `text` with every `from` in it made `to`.
std::string replacedAll(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Loads the preset `text`, which the plugin reads from the file `location`
// and messages name `shown` (its path, or "standard input"). A pack is
// refused, naming its presets; a text whose header names another of the
// family's instruments is refused with the module it belongs to (beside
// this one when it is there), before the plugin takes the keys the two
// share; a header naming no instrument the tool knows is warned of, and
// the text read as this plugin's.
bool loadPresetText(const Module& module, Host& host, const std::string& text, const std::string& shown,
                    const std::string& location, std::string& error) {
    std::string packName, ignored;
    std::vector<lumbra::PresetPackEntry> entries;
    if (lumbra::parsePresetPack(lumbra::PresetContext{"", "", nullptr, 0}, text, packName, entries, ignored)) {
        std::string names;
        const std::size_t listed = std::min<std::size_t>(entries.size(), 3);
        for (std::size_t i = 0; i < listed; ++i) names += (i ? ", " : "") + entries[i].name;
        if (entries.size() > listed) names += " and " + std::to_string(entries.size() - listed) + " more";
        error = "preset " + shown + " is a preset pack of " + std::to_string(entries.size()) + " (" + names +
                "), not a preset: the editor's IMPORT... makes a collection of it, whose presets --list then "
                "names and --preset takes as COLLECTION/NAME";
        return false;
    }
    const char* ours = host.plugin()->desc->name;
    const std::string owner = lumbra::presetTextProduct(text);
    if (!owner.empty() && ours && owner != ours) {
        const FamilyInstrument* family = familyInstrument(owner);
        std::string other = owner + ".clap";
        std::error_code ec;
        const std::filesystem::path beside = std::filesystem::path(module.path()).parent_path() / other;
        const bool besideUs = std::filesystem::is_regular_file(beside, ec);
        if (besideUs) other = beside.string();
        if (besideUs || (family && family->module)) {
            error = "preset " + shown + " is a " + owner + " preset, not a " + ours + " one (render it with " + other +
                    ")";
            return false;
        }
        if (family) {
            error = "preset " + shown + " is a " + owner + " preset, not a " + ours + " one (" + owner +
                    " plays as a layer of LumbraScene.clap: a scene's 'layer = " + owner +
                    "' section takes it by name, as 'layer_from = NAME')";
            return false;
        }
        warn(shown + ": line 1: names '" + owner + "', no instrument lumbra-render knows; read as a " + ours +
             " preset");
    }
    if (!host.loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_FILE, location, "", error)) {
        error = "preset " + shown + " refused: " + replacedAll(error, location, shown);
        return false;
    }
    warnPresetNotes(host, shown);
    return true;
}

bool loadPresetFile(const Module& module, Host& host, const std::string& path, std::string& error) {
    std::string text;
    if (!lumbra::readRegularFile(path, text, error)) return false;
    return loadPresetText(module, host, text, path, path, error);
}

// The whole of standard input, for an input given as '-': at most the
// preset readers' 16 MiB, and never a terminal's (it would wait for typing).
bool readStandardInput(const char* flag, std::string& data, std::string& error) {
    if (::isatty(STDIN_FILENO) == 1) {
        error = std::string(flag) + " - reads standard input, which is a terminal (give a file, or pipe one in: < FILE)";
        return false;
    }
    constexpr std::size_t kMost = std::size_t(16) * 1024 * 1024;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::string("cannot read standard input: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) return true;
        if (data.size() + static_cast<std::size_t>(n) > kMost) {
            error = std::string("cannot read standard input for ") + flag + ": more than 16 MiB";
            return false;
        }
        data.append(chunk, static_cast<std::size_t>(n));
    }
}

// --preset -: the text read from standard input, handed to the plugin as a
// file of this process's own (an unnamed one in memory, which a plugin in
// this process opens by its /proc path and which goes with the process).
bool loadPresetFromStandardInput(const Module& module, Host& host, std::string& error) {
    std::string text;
    if (!readStandardInput("--preset", text, error)) return false;
    const int fd = ::memfd_create("standard input", MFD_CLOEXEC);
    if (fd < 0) {
        error = std::string("cannot keep standard input for the plugin: ") + std::strerror(errno);
        return false;
    }
    bool ok = true;
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    if (!ok) error = std::string("cannot keep standard input for the plugin: ") + std::strerror(errno);
    ok = ok && loadPresetText(module, host, text, "standard input", "/proc/self/fd/" + std::to_string(fd), error);
    ::close(fd);
    return ok;
}

// --preset: a file when the text names one, else a load key of the
// plugin's, else the stem of a factory preset file, else a user preset by
// its name, COLLECTION/NAME or file stem (a factory preset wins a clash, as
// it comes first in the editor's list).  `file` gets the file read, "" for a
// built-in.
bool loadPreset(const Module& module, Host& host, const std::string& preset, std::string& file, std::string& error) {
    file.clear();
    if (preset == "-") return loadPresetFromStandardInput(module, host, error);
    std::error_code ec;
    if (std::filesystem::exists(preset, ec)) {
        file = preset;
        return loadPresetFile(module, host, preset, error);
    }
    const bool slash = preset.find('/') != std::string::npos;
    std::string refusal;
    if (!slash && host.loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "", preset, refusal)) {
        warnPresetNotes(host, "built-in preset " + preset);
        return true;
    }
    PresetIndex index;
    std::string ignored;
    indexPresets(module, host, index, ignored);
    std::vector<const KnownPreset*> users;
    for (const KnownPreset& p : index.user)
        if (p.name == preset || p.title == preset || std::filesystem::path(p.file).stem() == preset)
            users.push_back(&p);
    if (slash && users.empty()) {
        file = preset;
        return loadPresetFile(module, host, preset, error);
    }
    std::vector<std::string> names;
    for (const KnownPreset& p : index.factory) {
        if (p.name == preset && !p.file.empty()) {
            file = p.file;
            return loadPresetFile(module, host, p.file, error);
        }
        names.push_back(p.name);
    }
    if (users.size() == 1) {
        file = users[0]->file;
        return loadPresetFile(module, host, users[0]->file, error);
    }
    if (users.size() > 1) {
        std::string which;
        for (std::size_t i = 0; i < users.size(); ++i)
            which += (i == 0 ? "" : i + 1 == users.size() ? " and " : ", ") + ("'" + users[i]->name + "'");
        error = "preset " + preset + " is more than one user preset: " + which + " (give one of them)";
        return false;
    }
    for (const KnownPreset& p : index.user)
        for (const std::string* n : {&p.name, &p.title})
            if (std::find(names.begin(), names.end(), *n) == names.end()) names.push_back(*n);
    const std::string near = lumbra::nearestNames(preset, names);
    error = "preset " + preset + " refused: " + refusal;
    if (!index.userDir.empty()) error += ", and no user preset of that name in " + index.userDir;
    error += " (" + (near.empty() ? std::string() : "nearest: " + near + "; ") +
             "--list shows every preset; a preset file is taken by its path)";
    return false;
}

// ------------------------------------------------------------------ list

using Row = std::vector<std::string>;

// Prints rows as columns two spaces apart, the first row being the heading.
void printColumns(const std::vector<Row>& rows) {
    std::vector<std::size_t> width;
    for (const Row& r : rows)
        for (std::size_t c = 0; c < r.size(); ++c) {
            if (width.size() <= c) width.push_back(0);
            width[c] = std::max(width[c], r[c].size());
        }
    for (const Row& r : rows) {
        std::string line = " ";
        for (std::size_t c = 0; c < r.size(); ++c) {
            line += " " + r[c];
            if (c + 1 < r.size()) line += std::string(width[c] - r[c].size() + 1, ' ');
        }
        std::printf("%s\n", line.c_str());
    }
}

// --list: the parameters through clap.params, with ranges and defaults as
// the plugin shows them, and the factory and user presets by the names
// --preset takes.
bool listPlugin(const Module& module, const Host& host, std::string& error) {
    const clap_plugin_descriptor_t* desc = host.plugin()->desc;
    std::printf("%s (%s %s)\n", desc->id, desc->name ? desc->name : "", desc->version ? desc->version : "");

    std::vector<Row> params{{"id", "key", "name", "range", "default"}};
    std::vector<Row> choices{{"id", "name", "choices"}};
    bool hasSeed = false;
    for (uint32_t i = 0; i < host.paramCount(); ++i) {
        clap_param_info_t info{};
        if (!host.paramInfo(i, info)) continue;
        std::string key;
        const bool keyed = host.paramKey(info.id, key);
        std::string name = info.name;
        // What a seed of 0 means is told below (a parameter keyed "seed",
        // "..._seed" or named "... Random Seed").
        const std::string seedName = "Random Seed", seedKey = "_seed";
        if ((keyed && (key == "seed" || (key.size() > seedKey.size() &&
                                         key.compare(key.size() - seedKey.size(), seedKey.size(), seedKey) == 0))) ||
            (name.size() >= seedName.size() && name.compare(name.size() - seedName.size(), seedName.size(), seedName) == 0))
            hasSeed = true;
        if (info.flags & CLAP_PARAM_IS_READONLY) name += " (read-only)";
        const std::vector<std::string> labels = lumbra::host::paramChoiceLabels(host, info);
        const std::string range = labels.empty() ? lumbra::host::paramRangeText(host, info)
                                                 : std::to_string(labels.size()) + " choices, below";
        params.push_back({std::to_string(info.id), keyed ? key : "-", name, range,
                          lumbra::host::paramValueText(host, info, info.default_value)});
        std::string list;
        for (std::size_t l = 0; l < labels.size(); ++l)
            list += (l ? ", " : "") + numberText(info.min_value + static_cast<double>(l)) + " " + labels[l];
        if (!list.empty()) choices.push_back({std::to_string(info.id), info.name, list});
    }
    std::printf("\nparameters (--set KEY=VALUE takes a value as the range shows it; a bare number is in its unit):\n");
    printColumns(params);
    if (choices.size() > 1) {
        std::printf("\nchoices (--set takes the label or its number):\n");
        printColumns(choices);
    }
    if (hasSeed)
        std::printf("\nA Random Seed of 0 plays a new realization every time; any other seed plays the same one\n"
                    "on every render.\n");

    PresetIndex presets;
    if (!indexPresets(module, host, presets, error)) return false;
    // The user's own, as the editor lists them (by collection, then name),
    // and the factory presets last, so that a script reads the names of
    // every factory preset from the heading to the end.
    if (!presets.userDir.empty()) {
        std::vector<Row> user{{"--preset", "file"}};
        for (const KnownPreset& p : presets.user) user.push_back({p.name, p.file});
        std::printf("\nuser presets (in %s; --preset takes NAME or COLLECTION/NAME):\n", presets.userDir.c_str());
        if (user.size() > 1)
            printColumns(user);
        else
            std::printf("  none yet (the editor saves them there)\n");
    }
    std::vector<Row> rows{{"--preset", "name"}};
    for (const KnownPreset& p : presets.factory) rows.push_back({p.name, p.title});
    std::printf("\nfactory presets:\n");
    if (rows.size() > 1)
        printColumns(rows);
    else
        std::printf("  none\n");
    return true;
}

// ------------------------------------------------------------ parameters

// The typed parameter's nearest keys and names, for a refusal.
std::vector<std::string> paramNames(const Host& host) {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < host.paramCount(); ++i) {
        clap_param_info_t info{};
        if (!host.paramInfo(i, info)) continue;
        std::string key;
        names.push_back(host.paramKey(info.id, key) ? key : std::string(info.name));
    }
    return names;
}

// A scene's layer slots: each parameter keyed "<layer>_layer_active" names
// a slot ("rain1"), whose parameters are keyed "<layer>_..."; `on` is
// whether the slot holds a layer, as the preset or state left it.
struct LayerSlot {
    std::string layer;
    clap_id active = 0;
    bool on = false;
};

std::vector<LayerSlot> layerSlots(const Host& host) {
    const std::string tail = "_layer_active";
    std::vector<LayerSlot> slots;
    for (uint32_t i = 0; i < host.paramCount(); ++i) {
        clap_param_info_t info{};
        std::string key;
        double value = 0;
        if (host.paramInfo(i, info) && host.paramKey(info.id, key) && key.size() > tail.size() &&
            key.compare(key.size() - tail.size(), tail.size(), tail) == 0)
            slots.push_back({key.substr(0, key.size() - tail.size()), info.id,
                             host.paramValue(info.id, value) && value >= 0.5});
    }
    return slots;
}

// "wind1, birds1 and birds2", or "none".
std::string heldLayers(const std::vector<LayerSlot>& slots) {
    std::vector<std::string> held;
    for (const LayerSlot& slot : slots)
        if (slot.on) held.push_back(slot.layer);
    if (held.empty()) return "none";
    std::string text;
    for (std::size_t i = 0; i < held.size(); ++i)
        text += (i == 0 ? "" : i + 1 == held.size() ? " and " : ", ") + held[i];
    return text;
}

// The --set values, in order, as one flush. A value for a layer slot the
// scene does not hold is refused (it would set what nothing plays), naming
// the layers it holds; a set of a slot's layer_active itself adds or
// removes the layer for the sets after it.
bool setParams(Host& host, const std::vector<SetSpec>& sets, std::string& error) {
    EventList events;
    std::vector<LayerSlot> slots = layerSlots(host);
    for (const SetSpec& s : sets) {
        clap_param_info_t info{};
        if (!host.findParam(s.param, info)) {
            error = "no parameter '" + s.param + "'" + remedy(s.param, paramNames(host), "key");
            return false;
        }
        double value = 0;
        std::string why, note;
        if (!lumbra::host::paramFromText(host, info, s.value, value, why, &note)) {
            error = "bad value '" + s.value + "' for parameter '" + s.param + "': " + why;
            return false;
        }
        std::string key;
        if (!slots.empty() && host.paramKey(info.id, key)) {
            for (LayerSlot& slot : slots) {
                if (info.id == slot.active) {
                    slot.on = value >= 0.5;
                } else if (!slot.on && key.compare(0, slot.layer.size() + 1, slot.layer + "_") == 0) {
                    error = "--set " + s.param + "=" + s.value + ": the scene holds no " + slot.layer +
                            " layer (it holds " + heldLayers(slots) +
                            "; a --preset or --state gives it its layers, --list names the presets)";
                    return false;
                }
            }
        }
        if (!note.empty()) warn("--set " + s.param + "=" + s.value + " " + note);
        events.paramValue(0, info.id, value, info.cookie);
    }
    if (!host.flushParams(&events)) {
        error = "the plugin has no parameters to set";
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- outputs

struct Input {
    const char* what;
    std::string path;  // "" when not given
};

// Refuses an output `out` (of `flag`) that is the same file as one of the
// first `count` inputs: the same device and inode, so a second name, a
// link or another spelling is caught.  Outputs that do not exist yet, and
// devices (/dev/null may be given as both), cannot be an input.
bool refuseInputs(const char* flag, const std::string& out, const Input* inputs, std::size_t count,
                  std::string& error) {
    struct stat o {};
    if (out.empty() || out == "-" || ::stat(out.c_str(), &o) != 0 || !S_ISREG(o.st_mode)) return true;
    for (std::size_t i = 0; i < count; ++i) {
        struct stat in {};
        if (inputs[i].path.empty() || ::stat(inputs[i].path.c_str(), &in) != 0) continue;
        if (in.st_dev == o.st_dev && in.st_ino == o.st_ino) {
            error = std::string(flag) + " " + out + " is " + inputs[i].what + " it reads (" + inputs[i].path +
                    "); give another file";
            return false;
        }
    }
    return true;
}

std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Refuses a --save-state name with a preset's extension: the family's
// instruments' and their packs', and those the module's preset providers
// declare. The binary state would then stand among the presets, where the
// editor and --preset take it for one and fail on its first line.
bool refusePresetName(const Module& module, const std::string& path, std::string& error) {
    const std::string dotted = std::filesystem::path(path).extension().string();
    if (dotted.size() < 2) return true;
    const std::string ext = lowerAscii(dotted.substr(1));
    std::vector<std::string> presetTypes;
    for (const FamilyInstrument& f : kFamily) presetTypes.push_back(lowerAscii(f.name));
    if (const clap_preset_discovery_factory_t* factory = module.presetDiscoveryFactory()) {
        for (uint32_t i = 0; i < factory->count(factory); ++i) {
            const clap_preset_discovery_provider_descriptor_t* d = factory->get_descriptor(factory, i);
            lumbra::host::DiscoveryResult found;
            std::string ignored;
            if (d && d->id && lumbra::host::discoverPresets(module, d->id, found, ignored, /*factoryOnly=*/true))
                for (const auto& type : found.indexer.fileTypes) presetTypes.push_back(lowerAscii(type.extension));
        }
    }
    for (const std::string& type : presetTypes) {
        if (type.empty() || (ext != type && ext != type + "pack")) continue;
        const std::string stem = std::filesystem::path(path).stem().string();
        error = "--save-state " + path + " names a preset file (" + dotted + "), but a state is binary: give it a " +
                "name of its own, e.g. " + (stem.empty() ? "saved" : stem) + ".state (the editor's SAVE writes " +
                "presets)";
        return false;
    }
    return true;
}

// Whether an output's name ends in .wav (any case), or names a device or a
// FIFO, whose name has no extension to mind.
bool isWavName(const std::string& out) {
    std::error_code ec;
    const auto type = std::filesystem::status(out, ec).type();
    if (type != std::filesystem::file_type::regular && type != std::filesystem::file_type::not_found &&
        type != std::filesystem::file_type::none)
        return true;
    const std::string ext = std::filesystem::path(out).extension().string();
    return lumbra::equalsIgnoringAsciiCase(ext, ".wav") || lumbra::equalsIgnoringAsciiCase(ext, ".wave");
}

// ---------------------------------------------------------------- render

struct Scheduled {
    uint64_t frame;
    int order;  // note offs before note ons at the same frame
    uint16_t type;
    int key;
    double velocity;
    int32_t noteId;
};

// Whether the plugin is a scene of layers (a parameter keyed
// "..._layer_active"), which is silent until a preset or state adds some.
bool hasLayers(const Host& host) {
    const std::string tail = "_layer_active";
    for (uint32_t i = 0; i < host.paramCount(); ++i) {
        clap_param_info_t info{};
        std::string key;
        if (host.paramInfo(i, info) && host.paramKey(info.id, key) && key.size() > tail.size() &&
            key.compare(key.size() - tail.size(), tail.size(), tail) == 0)
            return true;
    }
    return false;
}

// Why the render is silent, as far as the command line tells.
std::string silenceReason(const Args& args, const Host& host) {
    if (args.notes.empty())
        return "no --note given (an instrument sounds only while a note is held, e.g. --note 60:0:8)";
    if (std::all_of(args.notes.begin(), args.notes.end(), [&](const NoteSpec& n) {
            return std::llround(n.start * args.rate) >= std::llround(args.seconds * args.rate);
        }))
        return "every --note starts at or after the end (" + numberText(args.seconds) + " s)";
    if (hasLayers(host) && args.preset.empty() && args.state.empty())
        return "the plugin made no sound (a scene has no layers until a --preset or --state gives it some; --list "
               "names the presets)";
    if (!args.sets.empty()) {
        std::string sets;
        for (const SetSpec& s : args.sets) sets += " --set " + s.param + "=" + s.value;
        return "the plugin made no sound with" + sets + " (--list gives each parameter's range and default)";
    }
    return "the plugin made no sound";
}

// The blocks a run may hold before a host timer falls due: the timers'
// clocks are moved a block at a time exactly as Host::advanceTimers moves
// them, so they fire after the same blocks as they would one block a run.
uint32_t blocksBeforeTimer(const Host& host, double blockMs, uint32_t most) {
    uint32_t n = most;
    for (const Host::Timer& t : host.timers()) {
        double elapsed = t.elapsedMs;
        const double period = std::max<uint32_t>(t.periodMs, 1);
        for (uint32_t k = 1; k < n; ++k) {
            elapsed += blockMs;
            if (elapsed >= period) {
                n = k;
                break;
            }
        }
    }
    return n;
}

// The rates the plugin refuses to activate at are its own; a refusal names
// the common rates it does play, found by activating it at each.
std::string playedRates(Host& host, uint32_t block) {
    std::vector<std::size_t> played;
    for (std::size_t i = 0; i < std::size(kCommonRates); ++i)
        if (host.activate(kCommonRates[i], 1, block)) {
            host.deactivate();
            played.push_back(i);
        }
    const auto rate = [](double r) { return numberText(r); };
    if (played.empty())
        return "it plays none of the common rates " + rate(kCommonRates[0]) + " .. " +
               rate(kCommonRates[std::size(kCommonRates) - 1]) +
               " Hz with blocks of " + std::to_string(block) + " frames either";
    if (played.back() - played.front() + 1 == played.size())
        return played.size() == 1 ? "of the common rates it plays " + rate(kCommonRates[played.front()]) + " Hz only"
                                  : "of the common rates it plays " + rate(kCommonRates[played.front()]) + " .. " +
                                        rate(kCommonRates[played.back()]) + " Hz";
    std::string list;
    for (std::size_t i = 0; i < played.size(); ++i) list += (i ? ", " : "") + rate(kCommonRates[played[i]]);
    return "of the common rates it plays " + list + " Hz";
}

// Frames a run holds at most (blocks are never split).
constexpr uint32_t kRunFrames = 16384;

// ------------------------------------------------------------------ steps

// Loads the module, or says what to give instead: the .clap file the build
// makes (for a VST3 bundle, the one of the same name).
bool loadModule(Module& module, const std::string& path, std::string& error) {
    if (module.load(path, error)) return true;
    std::string given = path;
    while (given.size() > 1 && given.back() == '/') given.pop_back();
    std::string stem = std::filesystem::path(given).stem().string();
    if (std::filesystem::path(given).extension() != ".vst3") stem = "WhirrCoppice";
    error += " (give a .clap file, e.g. build/release/clap/" + stem + ".clap)";
    return false;
}

// The --state, the --preset and the --set values, in that order. Input
// files are read with the framework's reader: a folder, a FIFO, a device or
// a file over its size cap is refused before any byte is read. `presetFile`
// gets the preset file read, "" for none or a built-in.
bool loadInputs(const Module& module, Host& host, const Args& args, std::string& presetFile, std::string& error) {
    if (!args.state.empty()) {
        std::string data;
        const bool standardInput = args.state == "-";
        if (standardInput ? !readStandardInput("--state", data, error) : !lumbra::readRegularFile(args.state, data, error))
            return false;
        if (!host.loadState(std::vector<uint8_t>(data.begin(), data.end()))) {
            error = "the plugin refused the state in " + (standardInput ? "standard input" : args.state);
            return false;
        }
    }
    if (!args.preset.empty() && !loadPreset(module, host, args.preset, presetFile, error)) return false;
    return args.sets.empty() || setParams(host, args.sets, error);
}

// No output may be one of the inputs, under whatever name: the WAV would
// replace the module or the preset it was made from. A WAV's name without
// its extension is warned of.
bool checkOutputs(const Module& module, const Args& args, const std::string& presetFile, std::string& error) {
    const Input inputs[] = {{"the module", args.module}, {"the --preset file", presetFile}, {"the --state file", args.state}};
    if (!refuseInputs("-o", args.out, inputs, std::size(inputs), error)) return false;
    // --save-state may replace the --state it read (it is read whole first).
    if (!refuseInputs("--save-state", args.saveState, inputs, 2, error)) return false;
    if (!args.saveState.empty() && !refusePresetName(module, args.saveState, error)) return false;
    if (args.out != "-" && !isWavName(args.out))
        warn("-o " + args.out + " does not end in .wav; it is written as a WAV file all the same");
    return true;
}

// The outputs, open before the first block, their temporary files held for
// the signal handler.
struct Outputs {
    lumbra::host::WavWriter wav;
    lumbra::FileReplacement state;
};

bool openOutputs(const Args& args, uint32_t channels, uint64_t totalFrames, Outputs& outputs, std::string& error) {
    auto format = args.floatWav ? lumbra::host::WavFormat::Float32 : lumbra::host::WavFormat::Pcm16;
    // What a run of ours that was killed left beside the outputs goes first.
    if (args.out != "-") lumbra::FileReplacement::removeLeftovers(args.out);
    if (!args.saveState.empty()) lumbra::FileReplacement::removeLeftovers(args.saveState);
    if (!outputs.wav.open(args.out, channels, static_cast<uint32_t>(std::lround(args.rate)), format, totalFrames,
                          error))
        return false;
    holdTemp(0, outputs.wav.temporaryPath());
    if (!args.saveState.empty()) {
        if (!outputs.state.open(args.saveState, error)) return false;
        holdTemp(1, outputs.state.temporaryPath());
    }
    return true;
}

// The notes' ons and offs in the order they play; `lastOn` gets the frame
// of the last note on that plays (-1 for none).
std::vector<Scheduled> scheduleNotes(const Args& args, uint64_t totalFrames, int64_t& lastOn) {
    std::vector<Scheduled> schedule;
    lastOn = -1;
    for (std::size_t i = 0; i < args.notes.size(); ++i) {
        const NoteSpec& n = args.notes[i];
        auto on = static_cast<uint64_t>(std::llround(n.start * args.rate));
        auto off = static_cast<uint64_t>(std::llround(n.end * args.rate));
        schedule.push_back(Scheduled{on, 1, CLAP_EVENT_NOTE_ON, n.key, n.velocity, static_cast<int32_t>(i)});
        schedule.push_back(Scheduled{off, 0, CLAP_EVENT_NOTE_OFF, n.key, 0.0, static_cast<int32_t>(i)});
        if (on < totalFrames) lastOn = std::max(lastOn, static_cast<int64_t>(on));
    }
    std::stable_sort(schedule.begin(), schedule.end(), [](const Scheduled& a, const Scheduled& b) {
        return a.frame != b.frame ? a.frame < b.frame : a.order < b.order;
    });
    return schedule;
}

// Plays the render run by run into the WAV, measuring what it writes, and
// warns of a silent render as soon as it is sure to stay silent.
bool render(Host& host, const Args& args, uint64_t totalFrames, uint32_t channels, lumbra::host::WavWriter& wav,
            lumbra::host::AudioMeasure& measure, std::string& error) {
    int64_t lastOn = -1;
    const std::vector<Scheduled> schedule = scheduleNotes(args, totalFrames, lastOn);
    const uint32_t blocksPerRun = std::max<uint32_t>(1, kRunFrames / args.block);
    std::vector<float> run(static_cast<std::size_t>(blocksPerRun) * args.block * channels);
    progress.enable(!args.quiet && ::isatty(STDERR_FILENO) == 1);
    EventList events;
    std::size_t next = 0;
    const double blockMs = 1000.0 * args.block / args.rate;
    // Until the silence is judged: once the plugin sleeps with every note
    // played and nothing heard, the render will stay silent.
    bool judgeSilence = true;
    uint64_t pos = 0;
    while (pos < totalFrames) {
        const uint32_t most = args.timers ? blocksBeforeTimer(host, blockMs, blocksPerRun) : blocksPerRun;
        const uint64_t runStart = pos;
        uint32_t blocks = 0;
        bool failed = false, asleep = false;
        host.runOnAudioThread([&] {
            while (blocks < most && pos < totalFrames) {
                const auto frames = static_cast<uint32_t>(std::min<uint64_t>(args.block, totalFrames - pos));
                events.clear();
                while (next < schedule.size() && schedule[next].frame < pos + frames) {
                    const Scheduled& s = schedule[next++];
                    events.noteEvent(s.type, static_cast<uint32_t>(s.frame - pos), static_cast<int16_t>(s.key),
                                     s.velocity, s.noteId, 0, 0);
                }
                const clap_process_status status = host.processHere(frames, &events);
                if (status == CLAP_PROCESS_ERROR) {
                    failed = true;
                    return;
                }
                float* to = run.data() + static_cast<std::size_t>(pos - runStart) * channels;
                for (uint32_t f = 0; f < frames; ++f)
                    for (uint32_t c = 0; c < channels; ++c) to[static_cast<std::size_t>(f) * channels + c] = host.output(c)[f];
                pos += frames;
                ++blocks;
                if (judgeSilence && status == CLAP_PROCESS_SLEEP && static_cast<int64_t>(pos) > lastOn) {
                    asleep = true;
                    return;
                }
                if (host.callbackRequested()) return;
            }
        });
        if (failed) {
            error = "the plugin failed to process the block at " + std::to_string(pos / args.rate) + " s";
            return false;
        }
        const std::size_t frames = static_cast<std::size_t>(pos - runStart);
        if (!wav.write(run.data(), frames, error)) return false;
        measure.add(run.data(), frames * channels);
        // What the host does after each block, for the blocks of the run:
        // none but the last asked for a callback (the run ends after the
        // block that asks) or made a timer due, so the callback is served
        // where it would have been after that block alone.
        for (uint32_t b = 0; b < blocks; ++b) {
            if (b + 1 == blocks) host.pumpMainThread();
            if (args.timers) host.advanceTimers(blockMs);
        }
        if (asleep) {
            judgeSilence = false;
            if (measure.stats().peak == 0.0) warn("the render will be silent: " + silenceReason(args, host));
        }
        progress.update(pos, totalFrames, args.rate);
    }
    progress.clear();
    if (judgeSilence && measure.stats().peak == 0.0) warn("the render is silent: " + silenceReason(args, host));
    return true;
}

// Saves the state (before the plugin goes), then puts each output in place
// of its old file.
bool finishOutputs(Host& host, const Args& args, Outputs& outputs, std::string& error) {
    std::vector<uint8_t> state;
    if (!args.saveState.empty() && !host.saveState(state)) {
        error = "the plugin failed to save its state";
        return false;
    }
    host.destroy();

    if (!outputs.wav.finish(error)) return false;
    releaseTemp(0);
    if (!args.saveState.empty()) {
        if (!outputs.state.write(state.data(), state.size(), error) || !outputs.state.commit(error)) {
            error += " (" + args.out + " is written)";
            return false;
        }
        releaseTemp(1);
    }
    return true;
}

// The summary line, for a person: on stdout, or on a terminal's stderr with
// the WAV on standard output; none under --quiet.
void printSummary(const Args& args, uint64_t totalFrames, uint32_t channels, const lumbra::host::AudioStats& stats) {
    if (args.quiet) return;
    FILE* summary = stdout;
    if (args.out == "-") {
        if (::isatty(STDERR_FILENO) != 1) return;
        summary = stderr;
    }
    // The numbers in the C locale's form whatever a loaded plugin set, since
    // scripts read this line.
    const auto fixed = [](double v, int decimals) {
        char text[64];
        lumbra::cFixed(text, sizeof text, v, decimals);
        return std::string(text);
    };
    std::fprintf(summary, "%s: %s s, %u Hz, %u ch, %s, peak %s (%s dBFS), rms %s (%s dBFS)\n",
                 args.out == "-" ? "standard output" : args.out.c_str(),
                 fixed(static_cast<double>(totalFrames) / args.rate, 3).c_str(),
                 static_cast<unsigned>(std::lround(args.rate)), channels, args.floatWav ? "float" : "16-bit",
                 fixed(stats.peak, 4).c_str(), fixed(lumbra::host::toDecibels(stats.peak), 2).c_str(),
                 fixed(stats.rms, 4).c_str(), fixed(lumbra::host::toDecibels(stats.rms), 2).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    // A write beyond the file size limit then fails with its reason instead
    // of ending the process, so the old output stays and the error says why.
    std::signal(SIGXFSZ, SIG_IGN);

    Args args;
    std::string error;
    if (!parseArgs(argc, argv, args, error)) return fail(error);
    quiet = args.quiet;
    if (args.help) {
        printUsage();
        return 0;
    }
    if (args.version) {
        std::printf("lumbra-render %s (commit %s)\n", LUMBRA_RENDER_VERSION, LUMBRA_RENDER_COMMIT);
        return 0;
    }

    // Until the outputs' temporary files are held for the handler, the
    // ending signals wait; every thread started meanwhile keeps them
    // blocked for good.
    catchEndingSignals();
    blockEndingSignals(true);

    Module module;
    if (!loadModule(module, args.module, error)) return fail(error);
    Host::Options options;
    options.name = "lumbra-render";
    options.timerSupport = args.timers;
    options.echoLog = args.verbose;
    Host host(options);
    if (!host.create(module, args.pluginId, error)) return fail(error);
    if (args.list) {
        blockEndingSignals(false);
        return listPlugin(module, host, error) ? 0 : fail(error);
    }

    std::string presetFile;
    if (!loadInputs(module, host, args, presetFile, error)) return fail(error);
    if (!checkOutputs(module, args, presetFile, error)) return fail(error);
    if (!host.activate(args.rate, 1, args.block)) {
        return fail("the plugin refused to activate at " + numberText(args.rate) + " Hz with blocks of " +
                    std::to_string(args.block) + " frames; " + playedRates(host, args.block));
    }
    // Every output is checked, and the WAV's header written, before the
    // first block (the channel count is known once the plugin is active).
    const uint64_t totalFrames = static_cast<uint64_t>(std::llround(args.seconds * args.rate));
    const uint32_t channels = host.outputChannels();
    Outputs outputs;
    if (!openOutputs(args, channels, totalFrames, outputs, error)) return fail(error);
    blockEndingSignals(false);
    if (!host.startProcessing()) return fail("the plugin failed to start processing");

    lumbra::host::AudioMeasure measure;
    if (!render(host, args, totalFrames, channels, outputs.wav, measure, error)) return fail(error);
    const lumbra::host::AudioStats stats = measure.stats();
    host.stopProcessing();
    host.deactivate();
    if (!finishOutputs(host, args, outputs, error)) return fail(error);
    printSummary(args, totalFrames, channels, stats);
    return 0;
}
