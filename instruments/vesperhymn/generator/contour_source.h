// Authoring of the night's call archetypes. No recordings stand behind these
// records: each is shaped here after what its caller sounds like, the eight
// records of a caller eight different calls of it -- Wolf long
// howls rising and sinking slowly with few partials, Owl short hoots with a
// slight fall, Screech descending whinnies and trills nearly pure, Scops short
// steady whistles, Fox short rich barks and long screams, Loon wails,
// tremolos and yodels -- from a seeded generator, then turned into the cosine
// series of the record layout (the inverse of the table expansion, cut to the
// record's pitch terms, 24 level and 12 partial terms). The headers, and the
// leading coefficients of the eight rows whose values are fixed facts, are
// held exactly.
//
// make_contours.cpp writes contour_data.cpp from this; a test holds the
// committed file to it. Build-time code only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/presets/number_text.h"

namespace vesperhymn::contourgen {

inline constexpr int kRecords = 48, kPitchTerms = 128, kLevelTerms = 24, kPartialTerms = 12;
inline constexpr int kDense = 1024, kPartialDense = 128;

struct Header {
    float duration;   // s
    float centre;     // Hz
    int32_t count;    // pitch terms
    float explained;
};

// Eight per caller in kCallerNames order, ascending centre within a caller;
// the middle two of each caller's durations and centres straddle its median.
inline constexpr Header kHeaders[kRecords] = {
    // Wolf
    {1.2277550f, 288.0f, 68, 0.854f}, {0.94f, 352.0f, 48, 0.88f}, {1.71f, 401.0f, 80, 0.91f},
    {1.18f, 462.0f, 60, 0.86f},       {1.352f, 506.0f, 64, 0.9f}, {2.05f, 590.0f, 96, 0.93f},
    {0.86f, 690.0f, 44, 0.87f},       {2.7631750f, 804.0f, 128, 0.934f},
    // Owl
    {0.1131970f, 297.0f, 12, 0.793f}, {0.214f, 356.0f, 16, 0.82f}, {0.176f, 421.0f, 14, 0.76f},
    {0.142f, 478.0f, 12, 0.85f},      {0.186f, 516.0f, 16, 0.8f},  {0.38f, 562.0f, 24, 0.74f},
    {0.165f, 640.0f, 12, 0.81f},      {0.26f, 760.0f, 20, 0.78f},
    // Screech
    {0.62f, 640.0f, 40, 0.9f},   {3.1253331f, 873.6f, 128, 0.925f}, {0.43f, 1010.0f, 36, 0.88f},
    {0.482f, 1180.0f, 40, 0.91f}, {0.51f, 1330.0f, 40, 0.86f},      {0.30f, 1720.0f, 28, 0.83f},
    {0.18f, 2600.0f, 20, 0.72f},  {0.0746670f, 5601.4f, 12, 0.0f},
    // Scops
    {0.9066670f, 1176.2f, 50, 0.702f}, {0.62f, 1204.0f, 36, 0.78f},  {0.74f, 1238.0f, 40, 0.74f},
    {0.907333f, 1262.0f, 48, 0.81f},   {0.81f, 1282.0f, 50, 0.76f},  {0.934f, 1315.0f, 52, 0.79f},
    {1.02f, 1370.0f, 56, 0.72f},       {1.16f, 1460.0f, 44, 0.75f},
    // Fox
    {0.1386670f, 725.2f, 12, 0.514f}, {0.21f, 812.0f, 16, 0.56f},  {1.42f, 901.0f, 72, 0.62f},
    {0.31f, 1010.0f, 20, 0.48f},      {1.018f, 1096.0f, 56, 0.66f}, {0.88f, 1240.0f, 52, 0.58f},
    {2.3f, 1480.0f, 110, 0.69f},      {1.76f, 1820.0f, 90, 0.64f},
    // Loon
    {0.5804990f, 737.5f, 32, 0.969f}, {0.25f, 860.0f, 24, 0.93f}, {1.9f, 975.0f, 96, 0.95f},
    {0.16f, 1090.0f, 16, 0.9f},       {0.286f, 1174.0f, 24, 0.94f}, {2.4f, 1320.0f, 120, 0.96f},
    {0.2f, 1510.0f, 20, 0.91f},       {0.12f, 1760.0f, 12, 0.88f},
};

// The rows whose leading coefficients are fixed: pitch c0..c2, level d0, d1
// and the constant term of partials 1..6.
struct Telling {
    int record;
    float pitch[3];
    float level[2];
    float partial[6];
};
inline constexpr Telling kTelling[8] = {
    {0, {-0.1822f, 0.2050f, -0.0557f}, {-10.407f, 6.877f}, {-0.02f, -29.46f, -35.20f, -44.77f, -54.32f, -59.55f}},
    {7, {0.4198f, -0.3959f, 0.4065f}, {-14.923f, 12.097f}, {-0.32f, -16.07f, -33.06f, -45.45f, -52.14f, -56.86f}},
    {8, {-0.1685f, 0.0960f, -0.1647f}, {-6.420f, 6.599f}, {-0.42f, -11.05f, -26.85f, -27.57f, -29.26f, -37.16f}},
    {17, {0.0148f, 0.0093f, -0.0295f}, {-8.018f, 1.458f}, {0.00f, -44.75f, -48.11f, -48.01f, -48.15f, -48.93f}},
    {23, {0.1793f, -0.1058f, -0.0186f}, {-4.073f, 0.537f}, {0, 0, 0, 0, 0, 0}},
    {24, {-0.2208f, -0.1352f, 0.0727f}, {-8.150f, -1.319f}, {0.00f, -38.73f, -39.61f, -52.87f, -50.34f, -48.93f}},
    {32, {-0.0271f, 0.0250f, 0.0030f}, {-5.507f, 1.844f}, {-0.02f, -23.56f, -36.26f, -37.65f, -39.05f, -41.94f}},
    {40, {-0.3977f, -0.3942f, 0.0361f}, {-10.882f, -10.180f}, {0.00f, -39.33f, -42.15f, -58.66f, -60.00f, -60.00f}},
};

[[noreturn]] inline void fault(int record, const char* what) {
    std::fprintf(stderr, "contour %d: %s\n", record, what);
    std::abort();
}

// xorshift64*, one stream per record.
struct Draw {
    uint64_t state;
    double unit() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return static_cast<double>((state * 0x2545F4914F6CDD1Dull) >> 11) / 9007199254740992.0;
    }
    double between(double lo, double hi) { return lo + (hi - lo) * unit(); }
};

// The cells' centres x = (j + 0.5) / n and the series of a curve sampled on
// them: the inverse of c0 + sum c_k cos(k pi x), the constant at full weight.
inline std::vector<double> seriesOf(const std::vector<double>& curve, int terms) {
    const double n = static_cast<double>(curve.size());
    std::vector<double> c;
    for (int k = 0; k < terms; ++k) {
        double acc = 0;
        for (size_t j = 0; j < curve.size(); ++j) acc += curve[j] * std::cos(k * M_PI * (j + 0.5) / n);
        c.push_back(acc / n * (k == 0 ? 1.0 : 2.0));
    }
    return c;
}

inline double seriesAt(const std::vector<double>& c, double x) {
    double acc = 0;
    for (size_t k = 0; k < c.size(); ++k) acc += c[k] * std::cos(static_cast<double>(k) * M_PI * x);
    return acc;
}

// A hump from 0 at both ends to 1 at t = peak.
inline double arch(double t, double peak) { return std::sin(M_PI * std::pow(t, std::log(0.5) / std::log(peak))); }

// Pitch in octaves about the centre, at t in 0..1. Within a caller each
// record is another call of it, not one call at another depth.
inline double pitchShape(int caller, int r, const double* q, double duration, double t) {
    const double turn = 2 * M_PI * t;
    switch (r) {
        // Wolf: howls rising, falling, sagging, swelling twice, a yip.
        case 1: return 0.5 * (1 - std::exp(-3 * t)) - 0.6 * std::pow(t, 6) - 0.2;  // rising, breaking off
        case 2: return 0.3 - 0.4 * arch(t, 0.5);                                    // a moan sagging and returning
        case 3: return 0.3 - 0.5 * std::pow(t, 1.5);                                // falling
        case 4: return 0.5 * std::pow(t, 0.7) - 0.25;                               // rising
        case 5: return 0.15 * std::sin(turn * 1.5);                                 // swelling twice
        case 6: return 0.5 * std::pow(arch(t, 0.3), 2.0) - 0.2;                     // a yip thrown up
        // Owl: hoots arched, broken in two, quavering, wavering, rising, a kewick.
        case 9: return 0.1 * arch(t, 0.4) - 0.05;
        case 10: return -0.06 * std::tanh((t - 0.45) / 0.05);
        case 11: return 0.03 - 0.12 * std::pow(t, 5);
        case 12: return 0.03 * std::sin(turn * 5) - 0.02 * t;
        case 13: return 0.05 * std::sin(turn * 3 + 0.3) - 0.05 * t;
        case 14: return 0.08 * (t - 0.5);
        case 15: return 0.25 * std::pow(arch(t, 0.25), 2.0) - 0.1;
        // Scops: one steady whistle, each record its own small bend.
        case 25: return -0.03 * t;
        case 26: return 0.04 * arch(t, 0.5);
        case 27: return -0.04 * arch(t, 0.4);
        case 28: return 0.05 * (1 - std::exp(-t / 0.1));
        case 29: return -0.05 * std::pow(t, 6);
        case 30: return 0.015 * std::sin(turn * 2);
        case 31: return 0.03 * std::tanh((t - 0.5) / 0.1);
        // Fox: barks rising and hooked, screams arched, wavering, falling, rising.
        case 33: return 0.2 * t;
        case 35: return 0.25 * (1 - t) * (1 - t) - 0.1;
        case 36: return 0.5 * arch(t, 0.2) - 0.15 + 0.04 * std::sin(turn * 7);
        case 37: return 0.2 * std::sin(turn * 2.5) + 0.1 * (1 - t);
        case 38: return 0.4 - 0.6 * std::pow(t, 0.8) + 0.03 * std::sin(turn * 9);
        case 39: return 0.6 * t * t - 0.3;
        // Loon: tremolos rising, falling and arched, a short falling hoot.
        case 43: return 0.06 * std::sin(turn * 8) + 0.1 * t;
        case 44: return 0.07 * std::sin(turn * 5) - 0.1 * t;
        case 46: return 0.06 * std::sin(turn * 7) + 0.1 * arch(t, 0.5);
        case 47: return -0.1 * t * t;
        default: break;
    }
    switch (caller) {
        case 0:  // a howl: a slow rise, a long hold, a slow sink
            return (0.3 + 0.5 * q[0]) * (1 - std::exp(-4 * t)) - (0.2 + 0.5 * q[1]) * t * t * t - 0.25 +
                   0.02 * std::sin(turn * 2);
        case 1:  // a hoot, falling slightly
            return 0.05 * q[0] - (0.06 + 0.1 * q[1]) * t + 0.02 * std::sin(M_PI * t);
        case 2:  // a descending whinny, its trill a few notes a second
            if (r == 17) return 0.05 * std::sin(turn * 24) - 0.06 * t;
            return 0.35 - (0.5 + 0.6 * q[0]) * t + (0.06 + 0.08 * q[1]) * std::sin(turn * duration * 14);
        case 3:  // a short steady whistle
            return 0.02 * q[0] * std::sin(M_PI * t) - 0.01 * q[1] * t;
        case 4:
            if (duration < 0.4)  // a bark
                return 0.2 * q[0] * std::sin(M_PI * t) - 0.08 * q[1] * t;
            // a scream: up hard, then sliding down, rough
            return (0.3 + 0.3 * q[0]) * std::sin(M_PI * std::pow(t, 0.7)) - 0.15 + 0.04 * std::sin(turn * 7);
        default:
            if (r == 45)  // a yodel: two notes thrown back and forth
                return 0.35 * std::tanh(3 * std::sin(turn * 2.5));
            if (duration > 0.5)  // a wail: a long rise to a held note
                return (0.4 + 0.4 * q[0]) * (1 - std::exp(-4 * t)) - 0.35;
            return 0.08 * std::sin(turn * 6) - 0.03 * q[1] * t;  // a tremolo
    }
}

// Level in dB at t in 0..1: rising to a peak and falling away, pulsed for the
// trills and tremolos.
inline double levelShape(int caller, int r, const double* q, double duration, double t) {
    static const double peakAt[6] = {0.35, 0.12, 0.2, 0.4, 0.15, 0.45};
    const double at = peakAt[caller], peak = -6 * q[2], depth = 14 + 8 * q[1];
    const double w = t < at ? (at - t) / at : (t - at) / (1 - at);
    double v = peak - depth * std::pow(w, 1.6 + q[0]);
    if (caller == 2) v -= 4 * (0.5 + 0.5 * std::cos(2 * M_PI * t * std::max(2.0, duration * 14)));
    if (caller == 5 && duration < 0.5 && r != 40) v -= 6 * (0.5 + 0.5 * std::cos(2 * M_PI * t * 6));
    return v;
}

struct Record {
    std::vector<double> pitch, level;
    std::vector<std::vector<double>> partials;
};

inline Record makeRecord(int r) {
    const int caller = r / 8;
    const Header& h = kHeaders[r];
    Draw d{0x5EC7A11ull * 2654435761ull + static_cast<uint64_t>(r + 1) * 0x9E3779B97F4A7C15ull};
    for (int i = 0; i < 4; ++i) d.unit();
    const double q[3] = {d.unit(), d.unit(), d.unit()};
    std::vector<double> curve(kDense);
    for (int j = 0; j < kDense; ++j) curve[j] = pitchShape(caller, r, q, h.duration, (j + 0.5) / kDense);
    Record out;
    out.pitch = seriesOf(curve, std::clamp(h.count, 1, kPitchTerms));
    out.pitch.resize(kPitchTerms, 0.0);
    for (int j = 0; j < kDense; ++j) curve[j] = levelShape(caller, r, q, h.duration, (j + 0.5) / kDense);
    out.level = seriesOf(curve, kLevelTerms);
    // Partials: steep for the pure callers, shallow for the fox, each moving a
    // few dB over the call.
    static const double slope[6] = {14, 11, 40, 30, 6, 24};
    std::vector<double> band(kPartialDense);
    for (int p = 0; p < 6; ++p) {
        const double base = p == 0 ? -d.between(0, 1) : -slope[caller] * p - d.between(0, 5);
        const double swing = d.between(0.5, 3), phase = d.between(0, M_PI);
        for (int j = 0; j < kPartialDense; ++j)
            band[j] = std::max(-58.0, base + swing * std::cos(M_PI * (j + 0.5) / kPartialDense + phase));
        out.partials.push_back(seriesOf(band, kPartialTerms));
    }
    for (const Telling& t : kTelling) {
        if (t.record != r) continue;
        for (int k = 0; k < 3; ++k) out.pitch[k] = t.pitch[k];
        for (int k = 0; k < 2; ++k) out.level[k] = t.level[k];
        for (int p = 0; p < 6; ++p) out.partials[p][0] = t.partial[p];
    }
    if (h.explained == 0.0f)  // nothing measured: a flat 0 dB balance
        for (auto& p : out.partials) std::fill(p.begin(), p.end(), 0.0);
    return out;
}

// Holds each record to the bounds its expanded tables must keep.
inline void check(int r, const Record& rec) {
    const Header& h = kHeaders[r];
    std::vector<double> pitchTerms(rec.pitch.begin(), rec.pitch.begin() + std::clamp(h.count, 1, kPitchTerms));
    double peak = -1e9, mean[6] = {};
    for (int j = 0; j < kDense; ++j) {
        const double x = (j + 0.5) / kDense;
        if (std::fabs(seriesAt(pitchTerms, x)) > 1.9) fault(r, "pitch beyond 1.9 octaves");
        peak = std::max(peak, seriesAt(rec.level, x));
    }
    if (peak < -19.5 || peak > 5.5) fault(r, "level peak outside -19.5..5.5 dB");
    for (int p = 0; p < 6; ++p)
        for (int j = 0; j < kPartialDense; ++j) {
            const double v = std::clamp(seriesAt(rec.partials[p], (j + 0.5) / kPartialDense), -60.0, 6.0);
            mean[p] += std::pow(10.0, v / 20);
        }
    if (h.explained > 0.0f)
        for (int p = 1; p < 6; ++p)
            if (mean[p] >= mean[0]) fault(r, "partial 1 not the strongest");
}

inline void appendNumber(std::string& out, double v) {
    char buf[40];
    lumbra::cGeneral(buf, sizeof buf, static_cast<double>(static_cast<float>(v)), 9);
    const std::string number = buf;
    out += number + (number.find_first_of(".en") == std::string::npos ? ".0f" : "f");
}

inline void appendRow(std::string& out, const std::vector<double>& values, const char* indent) {
    for (size_t i = 0; i < values.size(); ++i) {
        if (i % 8 == 0) out += indent;
        appendNumber(out, values[i]);
        out += (i % 8 == 7 || i + 1 == values.size()) ? ",\n" : ", ";
    }
}

// The whole of contour_data.cpp.
inline std::string contourSource() {
    static const char* const callers[6] = {"Wolf", "Owl", "Screech", "Scops", "Fox", "Loon"};
    std::string out =
        "// Generated by generator/make_contours.cpp from generator/contour_source.h;\n"
        "// change the sources and run the generator instead of editing this file.\n"
        "#include \"vesperhymn/contours.h\"\n"
        "\n"
        "namespace vesperhymn {\n"
        "\n"
        "const Contour kContours[kContourCount] = {\n";
    for (int r = 0; r < kRecords; ++r) {
        const Header& h = kHeaders[r];
        const Record rec = makeRecord(r);
        check(r, rec);
        out += "    {  // " + std::to_string(r) + " " + callers[r / 8] + "\n        ";
        appendNumber(out, h.duration);
        out += ", ";
        appendNumber(out, h.centre);
        out += ", " + std::to_string(h.count) + ", ";
        appendNumber(out, h.explained);
        out += ",\n        {\n";
        appendRow(out, rec.pitch, "            ");
        out += "        },\n        {\n";
        appendRow(out, rec.level, "            ");
        out += "        },\n        {\n";
        for (const auto& p : rec.partials) {
            out += "            {\n";
            appendRow(out, p, "                ");
            out += "            },\n";
        }
        out += "        },\n    },\n";
    }
    out += "};\n\n}  // namespace vesperhymn\n";
    return out;
}

}  // namespace vesperhymn::contourgen
