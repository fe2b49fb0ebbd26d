// lumbra-render: renders a CLAP plugin to a WAV file through the headless
// host, or lists what the plugin offers.  kUsage below is the whole command
// line; every error is one line on stderr and exit status 1.
//
// The output is opened and its header written before the first block, then
// streamed block by block, so a render's memory does not grow with its
// length and an output that cannot be written fails at once.
//
// Everything the tool learns about a plugin comes through the plugin's own
// CLAP interfaces, as a host would learn it: parameters through clap.params
// (their preset-file keys through the family's param-keys extension, when the
// plugin offers it), built-in presets through the preset-discovery factory.
#include "discovery.h"
#include "host.h"
#include "wav.h"

#include "framework/preset.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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

constexpr const char* kUsage =
    "usage: lumbra-render MODULE.clap [options] -o OUT.wav\n"
    "       lumbra-render MODULE.clap [--plugin ID] --list\n"
    "       lumbra-render --help | --version\n"
    "\n"
    "Renders a CLAP instrument through the headless host into a WAV file.\n"
    "\n"
    "  -o, --output FILE      the WAV file; an old one is replaced only once the new\n"
    "                         one is completely written\n"
    "  --plugin ID            the plugin to create (default: the module's only one)\n"
    "  --rate HZ              sample rate (default 48000); the Lumbra modules play\n"
    "                         8000..768000, another plugin may take 1000 and up\n"
    "  --block FRAMES         frames per block, 1..65536 (default 256)\n"
    "  --seconds S            length, above 0 and up to 3600 (default 10)\n"
    "  --preset FILE|KEY      a preset file (a path that exists or holds a '/'), else\n"
    "                         the load key of a preset built into the plugin\n"
    "  --state FILE           a state saved with --save-state (excludes --preset)\n"
    "  --note KEY:START:END[:VEL]\n"
    "                         a note: key 0..127, start and end in seconds, velocity\n"
    "                         0..1 (default 0.8); may be repeated\n"
    "  --set PARAM=VALUE      a parameter by name, preset-file key or id, set to a\n"
    "                         number (the range --list shows) or a text the plugin\n"
    "                         reads; after --preset or --state; may be repeated\n"
    "  --float                32-bit float samples (default 16-bit)\n"
    "  --no-timer             offer the plugin no host timers\n"
    "  --save-state FILE      save the plugin's state after rendering\n"
    "  --verbose              echo the plugin's log on stderr\n"
    "  --quiet                show no progress (it shows on a terminal only, for a\n"
    "                         render that takes more than a second)\n"
    "  --list                 print the plugin's parameters and built-in presets and\n"
    "                         render nothing\n"
    "  -h, --help             print this text\n"
    "  --version              print the tool's version and commit\n"
    "\n"
    "Every error is one line on stderr and exit status 1.\n";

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

int fail(const std::string& message) {
    progress.clear();
    std::string line = message;
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::fprintf(stderr, "lumbra-render: %s\n", line.c_str());
    return 1;
}

bool parseDouble(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v)) return false;
    out = v;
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
        error = "bad --note '" + text + "' (want KEY:START:END[:VEL])";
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

bool parseArgs(int argc, char** argv, Args& a, std::string& error) {
    auto need = [&](int& i, const char* flag, std::string& value) {
        if (i + 1 >= argc) {
            error = std::string("missing value after ") + flag;
            return false;
        }
        value = argv[++i];
        return true;
    };
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string v;
        if (arg == "--plugin") {
            if (!need(i, "--plugin", a.pluginId)) return false;
        } else if (arg == "--rate") {
            if (!need(i, "--rate", v)) return false;
            if (!parseDouble(v, a.rate) || a.rate < 1000 || a.rate > 768000) {
                error = "bad --rate '" + v + "'";
                return false;
            }
        } else if (arg == "--block") {
            double b = 0;
            if (!need(i, "--block", v)) return false;
            if (!parseDouble(v, b) || b < 1 || b > 65536 || b != std::floor(b)) {
                error = "bad --block '" + v + "'";
                return false;
            }
            a.block = static_cast<uint32_t>(b);
        } else if (arg == "--seconds") {
            if (!need(i, "--seconds", v)) return false;
            if (!parseDouble(v, a.seconds) || a.seconds <= 0 || a.seconds > 3600) {
                error = "bad --seconds '" + v + "'";
                return false;
            }
        } else if (arg == "--preset") {
            if (!need(i, "--preset", a.preset)) return false;
        } else if (arg == "--state") {
            if (!need(i, "--state", a.state)) return false;
        } else if (arg == "--save-state") {
            if (!need(i, "--save-state", a.saveState)) return false;
        } else if (arg == "--note") {
            if (!need(i, "--note", v)) return false;
            NoteSpec n;
            if (!parseNote(v, n, error)) return false;
            a.notes.push_back(n);
        } else if (arg == "--set") {
            if (!need(i, "--set", v)) return false;
            std::size_t eq = v.find('=');
            if (eq == std::string::npos || eq == 0) {
                error = "bad --set '" + v + "' (want PARAM=VALUE)";
                return false;
            }
            a.sets.push_back(SetSpec{v.substr(0, eq), v.substr(eq + 1)});
        } else if (arg == "-o" || arg == "--output") {
            if (!need(i, "-o", a.out)) return false;
        } else if (arg == "--float") {
            a.floatWav = true;
        } else if (arg == "--no-timer") {
            a.timers = false;
        } else if (arg == "--verbose") {
            a.verbose = true;
        } else if (arg == "--quiet") {
            a.quiet = true;
        } else if (arg == "--version") {
            a.version = true;
            return true;
        } else if (arg == "--list") {
            a.list = true;
        } else if (arg == "-h" || arg == "--help") {
            a.help = true;
            return true;
        } else if (!arg.empty() && arg[0] == '-') {
            error = "unknown option '" + arg + "'";
            return false;
        } else if (a.module.empty()) {
            a.module = arg;
        } else {
            error = "unexpected argument '" + arg + "'";
            return false;
        }
    }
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
    return true;
}

// The number as the shortest text that reads back the same.
std::string numberText(double v) {
    char buf[64];
    if (v == std::trunc(v) && std::fabs(v) < 1e15) {
        std::snprintf(buf, sizeof buf, "%.0f", v);
        return buf;
    }
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    return buf;
}

// A number and, when the plugin shows it otherwise, its text: "4 (Honeybee)".
std::string valueText(const Host& host, const clap_param_info_t& info, double v) {
    std::string text = numberText(v);
    auto* params = host.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    char shown[256] = {};
    if (params && params->value_to_text && params->value_to_text(host.plugin(), info.id, v, shown, sizeof shown) &&
        shown[0] != '\0' && text != shown)
        text += std::string(" (") + shown + ")";
    return text;
}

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

// --list: the parameters through clap.params, and through every preset
// provider of the module the factory presets it lists for this plugin.
bool listPlugin(const Module& module, const Host& host, std::string& error) {
    const clap_plugin_descriptor_t* desc = host.plugin()->desc;
    std::printf("%s (%s %s)\n", desc->id, desc->name ? desc->name : "", desc->version ? desc->version : "");

    std::vector<Row> params{{"id", "key", "name", "range", "default"}};
    for (uint32_t i = 0; i < host.paramCount(); ++i) {
        clap_param_info_t info{};
        if (!host.paramInfo(i, info)) continue;
        std::string key;
        if (!host.paramKey(info.id, key)) key = "-";
        std::string name = info.name;
        if (info.flags & CLAP_PARAM_IS_READONLY) name += " (read-only)";
        params.push_back({std::to_string(info.id), key, name,
                          numberText(info.min_value) + " .. " + numberText(info.max_value),
                          valueText(host, info, info.default_value)});
    }
    std::printf("\nparameters:\n");
    printColumns(params);

    // The labels of every choice, as the plugin shows them, and what a seed
    // of 0 means (a parameter keyed "seed" or named "... Random Seed").
    auto* ext = host.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    std::vector<Row> choices{{"id", "name", "choices"}};
    bool hasSeed = false;
    for (uint32_t i = 0; i < host.paramCount(); ++i) {
        clap_param_info_t info{};
        if (!host.paramInfo(i, info)) continue;
        std::string key;
        const std::string name = info.name;
        const std::string seedName = "Random Seed";
        if ((host.paramKey(info.id, key) && key == "seed") ||
            (name.size() >= seedName.size() && name.compare(name.size() - seedName.size(), seedName.size(), seedName) == 0))
            hasSeed = true;
        if (!(info.flags & CLAP_PARAM_IS_ENUM) || !ext || !ext->value_to_text) continue;
        if (info.min_value != std::floor(info.min_value) || !(info.max_value - info.min_value <= 256)) continue;
        std::string labels;
        for (double v = info.min_value; v <= info.max_value; v += 1.0) {
            char shown[256] = {};
            if (!ext->value_to_text(host.plugin(), info.id, v, shown, sizeof shown) || shown[0] == '\0') continue;
            if (!labels.empty()) labels += ", ";
            labels += numberText(v) + " " + shown;
        }
        if (!labels.empty()) choices.push_back({std::to_string(info.id), name, labels});
    }
    if (choices.size() > 1) {
        std::printf("\nchoices:\n");
        printColumns(choices);
    }
    if (hasSeed)
        std::printf("\nA Random Seed of 0 plays a new realization every time; any other seed plays the same one\n"
                    "on every render.\n");

    std::vector<Row> presets{{"--preset", "name"}};
    if (const clap_preset_discovery_factory_t* factory = module.presetDiscoveryFactory()) {
        for (uint32_t i = 0; i < factory->count(factory); ++i) {
            const clap_preset_discovery_provider_descriptor_t* d = factory->get_descriptor(factory, i);
            if (!d || !d->id) continue;
            lumbra::host::DiscoveryResult found;
            if (!lumbra::host::discoverPresets(module, d->id, found, error, /*factoryOnly=*/true)) return false;
            for (const auto& p : found.receiver.presets) {
                const bool ours = std::any_of(p.pluginIds.begin(), p.pluginIds.end(), [&](const auto& id) {
                    return id.first == "clap" && id.second == desc->id;
                });
                // What --preset takes: the load key of a preset served by the
                // plugin, else the file the provider found it in.
                const std::string& preset = p.hasLoadKey && !p.loadKey.empty() ? p.loadKey : p.location;
                if (ours && !preset.empty()) presets.push_back({preset, p.name});
            }
        }
    }
    std::printf("\nfactory presets:\n");
    if (presets.size() > 1)
        printColumns(presets);
    else
        std::printf("  none\n");
    return true;
}

struct Scheduled {
    uint64_t frame;
    int order;  // note offs before note ons at the same frame
    uint16_t type;
    int key;
    double velocity;
    int32_t noteId;
};

}  // namespace

int main(int argc, char** argv) {
    // A write beyond the file size limit then fails with its reason instead
    // of ending the process, so the old output stays and the error says why.
    std::signal(SIGXFSZ, SIG_IGN);

    Args args;
    std::string error;
    if (!parseArgs(argc, argv, args, error)) return fail(error);
    if (args.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args.version) {
        std::printf("lumbra-render %s (commit %s)\n", LUMBRA_RENDER_VERSION, LUMBRA_RENDER_COMMIT);
        return 0;
    }

    Module module;
    if (!module.load(args.module, error)) return fail(error);

    Host::Options options;
    options.name = "lumbra-render";
    options.timerSupport = args.timers;
    options.echoLog = args.verbose;
    Host host(options);
    if (!host.create(module, args.pluginId, error)) return fail(error);
    if (args.list) return listPlugin(module, host, error) ? 0 : fail(error);

    // Input files are read with the framework's reader: a folder, a FIFO, a
    // device or a file over its size cap is refused before any byte is read.
    if (!args.state.empty()) {
        std::string data;
        if (!lumbra::readRegularFile(args.state, data, error)) return fail(error);
        if (!host.loadState(std::vector<uint8_t>(data.begin(), data.end())))
            return fail("the plugin refused the state in " + args.state);
    }
    if (!args.preset.empty()) {
        std::error_code ec;
        const bool isFile = args.preset.find('/') != std::string::npos || std::filesystem::exists(args.preset, ec);
        std::string text;
        if (isFile && !lumbra::readRegularFile(args.preset, text, error)) return fail(error);
        const bool ok = isFile ? host.loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_FILE, args.preset, "", error)
                               : host.loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "", args.preset, error);
        if (!ok) return fail("preset " + args.preset + " refused: " + error);
    }
    if (!args.sets.empty()) {
        EventList sets;
        auto* params = host.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
        for (const SetSpec& s : args.sets) {
            clap_param_info_t info{};
            if (!host.findParam(s.param, info)) return fail("no parameter '" + s.param + "'");
            double value = 0;
            if (!parseDouble(s.value, value) &&
                !(params && params->text_to_value && params->text_to_value(host.plugin(), info.id, s.value.c_str(), &value)))
                return fail("bad value '" + s.value + "' for parameter '" + s.param + "'");
            value = std::clamp(value, info.min_value, info.max_value);
            sets.paramValue(0, info.id, value, info.cookie);
        }
        if (!host.flushParams(&sets)) return fail("the plugin has no parameters to set");
    }

    if (!host.activate(args.rate, 1, args.block)) {
        return fail("the plugin refused to activate at " + numberText(args.rate) + " Hz with blocks of " +
                    std::to_string(args.block) + " frames (a plugin may not play every sample rate)");
    }
    // The output is checked and its header written before the first block
    // (the channel count is known once the plugin is active).
    const uint64_t totalFrames = static_cast<uint64_t>(std::llround(args.seconds * args.rate));
    const uint32_t channels = host.outputChannels();
    auto format = args.floatWav ? lumbra::host::WavFormat::Float32 : lumbra::host::WavFormat::Pcm16;
    lumbra::host::WavWriter wav;
    if (!wav.open(args.out, channels, static_cast<uint32_t>(std::lround(args.rate)), format, totalFrames, error))
        return fail(error);
    if (!host.startProcessing()) return fail("the plugin failed to start processing");

    std::vector<Scheduled> schedule;
    for (std::size_t i = 0; i < args.notes.size(); ++i) {
        const NoteSpec& n = args.notes[i];
        auto on = static_cast<uint64_t>(std::llround(n.start * args.rate));
        auto off = static_cast<uint64_t>(std::llround(n.end * args.rate));
        schedule.push_back(Scheduled{on, 1, CLAP_EVENT_NOTE_ON, n.key, n.velocity, static_cast<int32_t>(i)});
        schedule.push_back(Scheduled{off, 0, CLAP_EVENT_NOTE_OFF, n.key, 0.0, static_cast<int32_t>(i)});
    }
    std::stable_sort(schedule.begin(), schedule.end(), [](const Scheduled& a, const Scheduled& b) {
        return a.frame != b.frame ? a.frame < b.frame : a.order < b.order;
    });

    std::vector<float> block(static_cast<std::size_t>(args.block) * channels);
    lumbra::host::AudioMeasure measure;
    progress.enable(!args.quiet && ::isatty(STDERR_FILENO) == 1);
    EventList events;
    std::size_t next = 0;
    const double blockMs = 1000.0 * args.block / args.rate;
    for (uint64_t pos = 0; pos < totalFrames; pos += args.block) {
        auto frames = static_cast<uint32_t>(std::min<uint64_t>(args.block, totalFrames - pos));
        events.clear();
        while (next < schedule.size() && schedule[next].frame < pos + frames) {
            const Scheduled& s = schedule[next++];
            events.noteEvent(s.type, static_cast<uint32_t>(s.frame - pos), static_cast<int16_t>(s.key), s.velocity,
                             s.noteId, 0, 0);
        }
        if (host.process(frames, &events) == CLAP_PROCESS_ERROR)
            return fail("the plugin failed to process the block at " + std::to_string(pos / args.rate) + " s");
        for (uint32_t f = 0; f < frames; ++f)
            for (uint32_t c = 0; c < channels; ++c) block[static_cast<std::size_t>(f) * channels + c] = host.output(c)[f];
        const std::size_t count = static_cast<std::size_t>(frames) * channels;
        if (!wav.write(block.data(), frames, error)) return fail(error);
        measure.add(block.data(), count);
        host.pumpMainThread();
        if (args.timers) host.advanceTimers(blockMs);
        progress.update(pos + frames, totalFrames, args.rate);
    }
    progress.clear();
    host.stopProcessing();
    host.deactivate();

    if (!args.saveState.empty()) {
        std::vector<uint8_t> data;
        if (!host.saveState(data)) return fail("the plugin failed to save its state");
        if (!lumbra::replaceFile(args.saveState, data.data(), data.size(), error)) return fail(error);
    }
    host.destroy();

    if (!wav.finish(error)) return fail(error);
    const lumbra::host::AudioStats stats = measure.stats();
    std::printf("%s: %.3f s, %u Hz, %u ch, %s, peak %.4f (%.2f dBFS), rms %.4f (%.2f dBFS)\n", args.out.c_str(),
                static_cast<double>(totalFrames) / args.rate, static_cast<unsigned>(std::lround(args.rate)), channels,
                args.floatWav ? "float" : "16-bit", stats.peak, lumbra::host::toDecibels(stats.peak), stats.rms,
                lumbra::host::toDecibels(stats.rms));
    return 0;
}
