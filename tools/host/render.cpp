// lumbra-render: renders a CLAP plugin to a WAV file through the headless host.
//
//   lumbra-render MODULE.clap [--plugin ID] [--rate 48000] [--block 256]
//                 [--seconds 10] [--preset FILE|KEY | --state FILE]
//                 [--note KEY:START:END[:VEL]]... [--set PARAM=VALUE]...
//                 [--float] [--no-timer] [--save-state FILE] [--verbose]
//                 -o OUT.wav
//
// Notes are CLAP note events: KEY 0..127, START and END in seconds, VEL 0..1
// (default 0.8).  --preset takes a preset file (a path that exists or that
// holds a '/') or else the load key of a preset built into the plugin.  PARAM is a parameter name or decimal id; VALUE is a number
// in the parameter's plain units or a text the plugin can parse.  Every error
// is one line on stderr and exit status 1.
#include "host.h"
#include "wav.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using lumbra::host::EventList;
using lumbra::host::Host;
using lumbra::host::Module;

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
};

int fail(const std::string& message) {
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
        error = "no module given (usage: lumbra-render MODULE.clap [options] -o OUT.wav)";
        return false;
    }
    if (a.out.empty()) {
        error = "no output file given (-o OUT.wav)";
        return false;
    }
    if (!a.preset.empty() && !a.state.empty()) {
        error = "--preset and --state exclude each other";
        return false;
    }
    return true;
}

bool readFile(const std::string& path, std::vector<uint8_t>& data, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& data, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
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
    Args args;
    std::string error;
    if (!parseArgs(argc, argv, args, error)) return fail(error);

    Module module;
    if (!module.load(args.module, error)) return fail(error);

    Host::Options options;
    options.name = "lumbra-render";
    options.timerSupport = args.timers;
    options.echoLog = args.verbose;
    Host host(options);
    if (!host.create(module, args.pluginId, error)) return fail(error);

    if (!args.state.empty()) {
        std::vector<uint8_t> data;
        if (!readFile(args.state, data, error)) return fail(error);
        if (!host.loadState(data)) return fail("the plugin refused the state in " + args.state);
    }
    if (!args.preset.empty()) {
        std::error_code ec;
        const bool isFile = args.preset.find('/') != std::string::npos || std::filesystem::exists(args.preset, ec);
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

    if (!host.activate(args.rate, 1, args.block)) return fail("the plugin failed to activate");
    if (!host.startProcessing()) return fail("the plugin failed to start processing");

    const uint64_t totalFrames = static_cast<uint64_t>(std::llround(args.seconds * args.rate));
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

    const uint32_t channels = host.outputChannels();
    std::vector<float> audio;
    audio.reserve(static_cast<std::size_t>(totalFrames) * channels);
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
            for (uint32_t c = 0; c < channels; ++c) audio.push_back(host.output(c)[f]);
        host.pumpMainThread();
        if (args.timers) host.advanceTimers(blockMs);
    }
    host.stopProcessing();
    host.deactivate();

    if (!args.saveState.empty()) {
        std::vector<uint8_t> data;
        if (!host.saveState(data)) return fail("the plugin failed to save its state");
        if (!writeFile(args.saveState, data, error)) return fail(error);
    }
    host.destroy();

    auto format = args.floatWav ? lumbra::host::WavFormat::Float32 : lumbra::host::WavFormat::Pcm16;
    if (!lumbra::host::writeWav(args.out, audio.data(), static_cast<std::size_t>(totalFrames), channels,
                                static_cast<uint32_t>(std::lround(args.rate)), format, error))
        return fail(error);
    lumbra::host::AudioStats stats = lumbra::host::measureAudio(audio.data(), audio.size());
    std::printf("%s: %.3f s, %u Hz, %u ch, %s, peak %.4f (%.2f dBFS), rms %.4f (%.2f dBFS)\n", args.out.c_str(),
                static_cast<double>(totalFrames) / args.rate, static_cast<unsigned>(std::lround(args.rate)), channels,
                args.floatWav ? "float" : "16-bit", stats.peak, lumbra::host::toDecibels(stats.peak), stats.rms,
                lumbra::host::toDecibels(stats.rms));
    return 0;
}
