// Authoring of the bird's call contours. No recordings stand behind these
// records: each is shaped here after what its species sounds like, and the
// eight records of a species are eight different syllables of it, not one
// shape at eight depths (Contour picks which syllable is heard). Whistler
// slurs, arches and held whistles, record 4 the flattest of them (Melody
// Bird's); Sparrow chips, cheeps and buzzes; Warbler trills among the long
// fall and a few slurs; Budgie warbles; Woodpecker calls that all arch, the
// widest at the top of the set (Green Woodpecker's); Crane bugles and Goose
// honks rich in partials; Screech noisy, wide and fast; Piper piping, mostly
// rising; Cuckoo two nearly steady notes, each record its own small bend.
// The shapes are fitted to the cosine series of the record layout. The
// headers, and the few rows whose ranges are fixed facts, are held exactly.
//
// make_contours.cpp writes contour_data.cpp from this; a test holds the
// committed file to it. Build-time code only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/presets/number_text.h"

namespace liltmarch::contourgen {

// duration s, centre Hz, explained share, by record.
inline constexpr float kHeaders[80][3] = {
    {0.069f, 2792, 0.916f}, {0.05633f, 3057, 0.471f}, {0.131f, 4114, 0.982f}, {0.08381f, 4148, 0.84f},
    {0.09333f, 4373, 0.965f}, {0.2193f, 4471, 0.871f}, {0.312f, 4790, 0.947f}, {0.09542f, 6902, 0.73f},
    {0.07733f, 1807, 0.836f}, {0.1785f, 2492, 0.615f}, {0.2184f, 2721, 0.651f}, {0.02967f, 2821, 0.703f},
    {0.06494f, 3323, 0.992f}, {0.05986f, 3382, 0.782f}, {0.04898f, 3551, 0.365f}, {0.07801f, 4089, 0.74f},
    {0.4379f, 873.4f, 0.844f}, {0.6128f, 979.3f, 0.779f}, {0.02721f, 1184, 0.418f}, {0.06167f, 2126, 0.986f},
    {0.03592f, 2638, 0.825f}, {0.07837f, 2864, 0.904f}, {0.07801f, 3365, 0.455f}, {0.1411f, 3935, 0.725f},
    {0.03156f, 896.8f, 0.393f}, {0.06059f, 2162, 0.855f}, {0.07655f, 2223, 0.859f}, {0.197f, 2236, 0.696f},
    {0.03737f, 2497, 0.76f}, {0.07147f, 3388, 0.703f}, {0.1121f, 3484, 0.937f}, {0.02576f, 3510, 0.771f},
    {0.05007f, 1797, 0.94f}, {0.1302f, 1984, 0.817f}, {0.0722f, 2178, 0.816f}, {0.1563f, 2472, 0.953f},
    {0.3193f, 3045, 0.915f}, {0.398f, 4678, 0.853f}, {0.03156f, 5903, 1.0f}, {0.1273f, 6190, 0.82f},
    {0.07365f, 731.9f, 0.451f}, {0.03556f, 765.9f, 0.558f}, {0.04245f, 872.1f, 0.646f}, {0.2638f, 896.8f, 0.764f},
    {0.0722f, 958.5f, 0.675f}, {0.2267f, 1071, 0.612f}, {0.3334f, 1727, 0.69f}, {0.2006f, 2199, 0.797f},
    {0.1582f, 594.3f, 0.406f}, {0.2384f, 756.5f, 0.529f}, {0.3251f, 925.9f, 0.624f}, {0.1981f, 1059, 0.525f},
    {0.1361f, 1658, 0.162f}, {0.107f, 1668, 0.035f}, {0.2173f, 1741, 0.049f}, {0.02177f, 4086, 0.997f},
    {0.1767f, 629.5f, 0.397f}, {0.1927f, 649.2f, 0.499f}, {0.1433f, 840.5f, 0.595f}, {0.2583f, 1005, 0.624f},
    {0.1981f, 1059, 0.525f}, {0.2812f, 1735, 0.059f}, {0.2173f, 1741, 0.049f}, {0.2576f, 1840, 0.599f},
    {0.099f, 1613, 0.769f}, {0.051f, 1843, 0.601f}, {0.06667f, 2132, 0.856f}, {0.04933f, 2169, 0.935f},
    {0.07767f, 2402, 0.758f}, {0.024f, 2420, 0.58f}, {0.073f, 3194, 0.876f}, {0.02417f, 3280, 0.948f},
    {0.08833f, 644, 0.466f}, {0.08272f, 655.4f, 0.468f}, {0.07982f, 661.9f, 0.468f}, {0.1092f, 665.9f, 0.468f},
    {0.1295f, 517.8f, 0.47f}, {0.1603f, 525.6f, 0.461f}, {0.1633f, 525.7f, 0.464f}, {0.1778f, 549.3f, 0.467f},
};

[[noreturn]] inline void fault(int record, const char* what) {
    std::fprintf(stderr, "contour %d: %s\n", record, what);
    std::abort();
}

// splitmix64, one stream per record.
struct Rand {
    uint64_t s;
    double next() {
        uint64_t z = (s += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        return static_cast<double>(z >> 11) * (1.0 / 9007199254740992.0);
    }
    double in(double a, double b) { return a + (b - a) * next(); }
};

// Cosine coefficients of `f` sampled at the centres of n cells.
inline std::vector<double> fit(const std::vector<double>& f, uint32_t terms) {
    const size_t n = f.size();
    std::vector<double> c(terms, 0.0);
    for (uint32_t k = 0; k < terms; ++k) {
        double s = 0;
        for (size_t j = 0; j < n; ++j) s += f[j] * std::cos(k * M_PI * (j + 0.5) / n);
        c[k] = s * (k == 0 ? 1.0 : 2.0) / n;
    }
    return c;
}

inline std::vector<double> expandSeries(const std::vector<double>& c, uint32_t n) {
    std::vector<double> out(n);
    for (uint32_t j = 0; j < n; ++j) {
        double s = 0;
        for (size_t k = 0; k < c.size(); ++k) s += c[k] * std::cos(k * M_PI * (j + 0.5) / n);
        out[j] = s;
    }
    return out;
}

// Maps the series so that its expansion spans exactly lo..hi.
inline void mapRange(std::vector<double>& c, uint32_t n, double lo, double hi) {
    const std::vector<double> e = expandSeries(c, n);
    const double mn = *std::min_element(e.begin(), e.end()), mx = *std::max_element(e.begin(), e.end());
    const double s = (hi - lo) / (mx - mn);
    for (double& v : c) v *= s;
    c[0] += lo - s * mn;
}

inline double path(const std::vector<double>& c, uint32_t n) {
    const std::vector<double> e = expandSeries(c, n);
    double p = 0;
    for (size_t j = 1; j < e.size(); ++j) p += std::fabs(e[j] - e[j - 1]);
    return p;
}

// Shape pieces, t in 0..1.
inline double ease(double t, double p) { return std::pow(t, p); }
// A hump from 0 at both ends to 1 at t = peak.
inline double arch(double t, double peak) { return std::sin(M_PI * std::pow(t, std::log(0.5) / std::log(peak))); }
inline double wave(double t, double cycles, double phase = 0) { return std::sin(2 * M_PI * cycles * t + phase); }

// The pitch shape of one record, octaves about the centre, at t in 0..1.
// Within a species each record is another syllable: rising, falling,
// arched, trilled or held, as the species has them.
inline double pitchShape(int species, int r, const double* q, double t) {
    const double tw = 2 * M_PI * t;
    switch (r) {
        // Whistler: up- and down-slurs, arches, held whistles.
        case 0: return 0.36 * (ease(t, 1.6) - 0.5);                           // upslur
        case 1: return -0.46 * (ease(t, 0.6) - 0.5);                          // downslur, quick then settling
        case 2: return -std::exp(-t / 0.1) - 0.4 * ease(t, 5);                 // held: a dip into it, a sag out
        case 3: return 0.3 * arch(t, 0.4) - 0.15;                             // arch
        case 4: return std::cos(tw) + 0.5 * std::cos(2 * tw);                 // the flattest: a held note
        case 5: return 0.15 - 0.3 * arch(t, 0.55);                            // long dip and return
        case 6: return -0.4 * (t - 0.5) + 0.05 * wave(t, 6);                  // long glide down with vibrato
        case 7: return 0.26 * (1 - std::exp(-t / 0.12)) - 0.13;               // quick rise, held high
        // Sparrow: chips, cheeps and buzzes.
        case 8: return 0.9 * (ease(1 - t, 2.5) - 0.3);                        // steep down chip
        case 9: return 0.12 * wave(t, 9) - 0.12 * t;                          // buzzy trill
        case 10: return 0.5 * arch(t, 0.7) - 0.25;                            // long slur up and over
        case 11: return 0.5 * (ease(t, 0.5) - 0.5);                           // up chip
        case 12: return 0.7 * std::pow(arch(t, 0.3), 1.5) - 0.35;             // cheep
        case 13: return 0.6 * ease(1 - t, 3) + 0.3 * ease(t, 6) - 0.3;        // down with a hook up
        case 14: return 0.08 * wave(t, 14);                                   // flat buzz
        case 15: return 0.35 - 0.7 * arch(t, 0.5);                            // down and up
        // Warbler: trills, with the long fall and a few slurs among them.
        case 17: return 1.0 - t * t * t;                                      // the long fall, mapped below
        case 18: return 0.45 * (ease(t, 2.2) - 0.5);                          // short up chip
        case 19: return 0.6 * (t - 0.5) + 0.08 * wave(t, 7);                  // rising trill
        case 23: return 0.6 * arch(t, 0.4) - 0.3 + 0.05 * wave(t, 5);         // arched glide
        // Budgie: warbles.
        case 24: return 0.3 * (ease(1 - t, 3) - 0.3);                         // down chirp
        case 25: return 0.15 * wave(t, 1.5);                                  // up, down, up
        case 26: return 0.3 * (t - 0.5) + 0.06 * wave(t, 5);                  // rising wobble
        case 27: return 0.2 * wave(t, 3.5, 0.5) + 0.05 * wave(t, 7);          // long warble
        case 28: return 0.25 * (ease(t, 0.6) - 0.5);                          // short rise
        case 29: return -0.3 * (t - 0.5) + 0.06 * wave(t, 4);                 // falling wobble
        case 30: return 0.3 * arch(t, 0.45) - 0.15 + 0.04 * wave(t, 8);       // arch with vibrato
        case 31: return 0.1 - 0.2 * arch(t, 0.35);                            // little dip
        // Woodpecker: every call arches; the top of the set travels furthest.
        case 32: return 0.2 * arch(t, 0.5) - 0.1;
        case 33: return 0.25 * arch(t, 0.22) - 0.12;                          // early peak
        case 34: return 0.3 * std::pow(arch(t, 0.5), 0.35) - 0.15;            // flat top
        case 35: return 0.32 * arch(t, 0.78) - 0.16;                          // late peak
        case 36: return 0.45 * arch(t, 0.35) - 0.12 * t - 0.15;               // arch falling away
        case 37: return 0.7 * std::pow(arch(t, 0.45), 2.0) - 0.35;            // sharp arch
        case 38: return 0.85 * std::pow(arch(t, 0.62), 1.5) - 0.2 * t - 0.3;  // wide, late, ending low
        case 39: return 0.95 * std::pow(arch(t, 0.62), 0.6) - 0.45;           // widest, broad top
        // Crane: bugles.
        case 40: return 0.25 * (1 - std::exp(-t / 0.15)) - 0.12;              // rise into a held note
        case 41: return -0.2 * (ease(t, 0.8) - 0.5);                          // short fall
        case 42: return 0.2 * arch(t, 0.4) - 0.1;                             // arch
        case 43: return 0.2 * (1 - std::exp(-t / 0.06)) - 0.25 * ease(t, 8);  // rise, hold, fall away
        case 44: return 0.3 * (ease(t, 2.5) - 0.4);                           // late upslur
        case 45: return 0.125 * std::tanh((t - 0.5) / 0.05);                  // break up to a second note
        case 46: return -0.15 * std::tanh((t - 0.6) / 0.04) - 0.1 * t;        // falling, breaking down
        case 47: return 0.3 * arch(t, 0.72) - 0.15 + 0.02 * wave(t, 6);       // rise and turn late
        // Goose: honks (51 and 54 are the wide travellers Screech borrows).
        case 48: return 0.15 * arch(t, 0.5) - 0.07;                           // honk
        case 49: return 0.2 * t - 0.3 * ease(t, 8);                           // rising, dropping off
        case 50: return -0.3 * (ease(t, 1.5) - 0.4);                          // long falling honk
        case 52: return -0.15 * std::exp(-t / 0.1) + 0.03 * t;                // break up into the honk
        case 53: return 0.05 * wave(t, 2.3) + 0.04 * wave(t, 5.1, 1.0);       // wandering
        case 55: return 0.15 * (t - 0.5) + 0.05 * arch(t, 0.3);               // short up chip
        // Piper: piping, mostly rising.
        case 64: return 0.3 * (t - 0.5) + 0.1 * wave(t, 1.0);                 // rising in two steps
        case 65: return -0.4 * (ease(t, 0.6) - 0.5);                          // falling peep
        case 66: return 0.2 * arch(t, 0.35) - 0.1;                            // arch
        case 67: return 0.5 * (1 - std::exp(-t / 0.2)) - 0.25;                // steep rise, levelling
        case 68: return 0.3 * (t - 0.5) + 0.1 * wave(t, 6);                   // rising trill
        case 69: return 0.4 * (ease(t, 3) - 0.3);                             // late flick up
        case 70: return 0.25 - 0.5 * arch(t, 0.4);                            // down and up
        case 71: return -0.3 * ease(t, 6) + 0.05;                             // held, dropping off
        // Cuckoo: two nearly steady notes, each its own small bend.
        case 72: return arch(t, 0.15) - 0.8 * t;                              // "cu": lift, then fall
        case 73: return -0.12 * (t - 0.5) + 0.06 * ease(t, 6);                // falling, lifting at the end
        case 74: return 0.1 * ease(t, 4);                                     // held, turning up at the end
        case 75: return 0.1 * arch(t, 0.55) - 0.05;                           // arched
        case 76: return 0.4 * arch(t, 0.3) - t * t;                           // "coo": lift, then fall
        case 77: return 0.06 * (1 - std::exp(-t / 0.2));                      // rising into it
        case 78: return -0.06 * arch(t, 0.6);                                 // sagging in the middle
        case 79: return 0.03 * wave(t, 1.5);                                  // a slow waver
        default: break;
    }
    switch (species) {
        case 2: return 0.18 * q[0] * std::sin(tw * (3 + 4 * q[1])) - 0.3 * q[2] * t;  // trill
        case 7: return 0.4 * std::sin(tw * (5 + 3 * q[0])) + 0.15 * std::sin(tw * (11 + 4 * q[1])) + 0.3 * (q[2] - 0.5) * t;
        default: return 0.0;  // 51 and 54 are written in makeRecord
    }
}

// The pitch cycles of a trilled record outside Warbler and Screech, whose
// level pulses with them; 0 for the rest.
inline double trillCycles(int r) {
    switch (r) {
        case 9: return 9;
        case 14: return 14;
        case 19: return 7;
        case 68: return 6;
        default: return 0;
    }
}

// The fast flutter of a record's level: real song's level shakes from one
// beat of the syrinx to the next, a few dB at 16 to 64 Hz, where a smooth
// rise and fall has next to nothing. Three beats of their own depth, each
// between 2 and 8 cycles across the syllable (20 to 80 Hz over the library's
// median 96 ms; the 24 level terms hold up to 11), drawn from a stream of
// the record's own so that its pitch and partials stay as they were. The
// depth, in dB, is the species': the rough voices and Screech shake most,
// the pure whistles and the cuckoo's hoots least.
inline constexpr int kFlutterBeats = 3;
struct Flutter {
    double db[kFlutterBeats], cycles[kFlutterBeats], phase[kFlutterBeats];
};
inline Flutter flutterOf(int r) {
    static const double depthDb[10] = {1.2, 1.5, 1.8, 1.5, 1.5, 2.5, 2.5, 4.0, 1.5, 0.8};
    Rand rnd{0x466c7574ull * 131 + static_cast<uint64_t>(r) * 7919};
    Flutter f{};
    // Screech's syllables are sung two and a half times as long as the
    // library's median, so its beats are as many more across one.
    const double lo = r / 8 == 7 ? 5.0 : 2.0, hi = r / 8 == 7 ? 11.0 : 8.0;
    for (int b = 0; b < kFlutterBeats; ++b) {
        f.db[b] = depthDb[r / 8] * rnd.in(0.6, 1.0);
        f.cycles[b] = rnd.in(lo, hi);
        f.phase[b] = rnd.in(0.0, 2 * M_PI);
    }
    return f;
}
// The flutter at t in 0..1, in dB, before the record's level is set so that
// the syllable carries the energy it had without it (levelEnergyDb).
inline double flutterDb(const Flutter& f, double t) {
    double v = 0.0;
    for (int b = 0; b < kFlutterBeats; ++b) v += f.db[b] * std::cos(2 * M_PI * f.cycles[b] * t + f.phase[b]);
    return v;
}

// The energy of a level series over the syllable, in dB: its power
// averaged over the expanded table, as the engine reads it.
inline double levelEnergyDb(const std::vector<double>& c) {
    const std::vector<double> e = expandSeries(c, 512);
    double sum = 0.0;
    for (double db : e) sum += std::pow(10.0, db / 10.0);
    return 10.0 * std::log10(sum / static_cast<double>(e.size()));
}

struct Record {
    std::vector<double> pitch, level;
    std::vector<double> smoothLevel;  // the level series without the flutter
    std::vector<std::vector<double>> partials;
};

inline Record makeRecord(int r) {
    const int species = r / 8;
    Rand rnd{0x4c696c74ull * 131 + static_cast<uint64_t>(r) * 7919};
    double q[3] = {rnd.in(0.2, 1.0), rnd.in(0.0, 1.0), rnd.in(0.0, 1.0)};
    Record out;
    std::vector<double> f(512);
    for (int j = 0; j < 512; ++j) f[j] = pitchShape(species, r, q, (j + 0.5) / 512);
    out.pitch = fit(f, 96);
    // Level: a rise and fall in dB, pulsed for trills, with the fast flutter
    // of real song over it.
    const double peak = rnd.in(-6, 0), depth = rnd.in(12, 22), power = rnd.in(2, 4);
    const Flutter flutter = flutterOf(r);
    std::vector<double> shake(512);
    for (int j = 0; j < 512; ++j) shake[j] = flutterDb(flutter, (j + 0.5) / 512);
    std::vector<double> smooth(512);
    for (int j = 0; j < 512; ++j) {
        const double t = (j + 0.5) / 512;
        double v = peak - depth * std::pow(std::fabs(2 * t - 1), power);
        if (species == 2 || species == 7) v -= 3 * (0.5 + 0.5 * std::cos(2 * M_PI * t * (4 + 3 * q[1])));
        if (trillCycles(r) > 0) v -= 4 * (0.5 + 0.5 * std::cos(2 * M_PI * t * trillCycles(r)));
        smooth[j] = v;
    }
    // The flutter moves level within the syllable, not the syllable's
    // loudness: the series is shifted (its constant term) so that its energy
    // is the smooth one's. The records whose level range the data fix are
    // mapped to it below, which takes the shift out again.
    out.smoothLevel = fit(smooth, 24);
    for (int j = 0; j < 512; ++j) f[j] = smooth[j] + shake[j];
    out.level = fit(f, 24);
    out.level[0] -= levelEnergyDb(out.level) - levelEnergyDb(out.smoothLevel);
    // Partials: richer for the honkers and Screech, moving a few dB over the syllable.
    static const double slope[10] = {22, 18, 16, 9, 12, 5, 4, 3, 14, 24};
    std::vector<double> g(128);
    for (int p = 0; p < 6; ++p) {
        const double base = -slope[species] * p - rnd.in(0, 4), swing = rnd.in(1, 3.5), ph = rnd.in(0, M_PI);
        for (int j = 0; j < 128; ++j) {
            const double t = (j + 0.5) / 128;
            g[j] = std::max(-58.0, base + swing * std::cos(M_PI * t + ph));
        }
        out.partials.push_back(fit(g, 12));
    }
    // Ranges fixed by the data.
    if (r == 2) {
        mapRange(out.pitch, 512, -0.0035, 0.0015);
        mapRange(out.level, 512, -14.6, -0.05);
        mapRange(out.smoothLevel, 512, -14.6, -0.05);
    } else if (r == 4) {
        mapRange(out.pitch, 512, -0.0007, 0.0008);
    } else if (r == 17) {
        mapRange(out.pitch, 512, -2.699, 0.1399);
        mapRange(out.level, 512, -23.4, -13.4);
        mapRange(out.smoothLevel, 512, -23.4, -13.4);
    } else if (r == 72 || r == 76) {
        if (r == 72) mapRange(out.pitch, 512, -0.139, 0.049);
        else mapRange(out.pitch, 512, -0.069, 0.029);
        mapRange(out.level, 512, -depth, -0.1);
        mapRange(out.smoothLevel, 512, -depth, -0.1);
    }
    // The widest travellers: Screech and the two Goose records it borrows.
    if (species == 7 || r == 51 || r == 54) {
        if (r == 51 || r == 54) {
            for (int j = 0; j < 512; ++j) {
                const double t = (j + 0.5) / 512;
                f[j] = 0.3 * std::sin(M_PI * t) + 0.35 * std::sin(2 * M_PI * t * (6 + 2 * q[1]));
            }
            out.pitch = fit(f, 96);
        }
        const double target = 7.6 + 2.6 * rnd.next();
        const double s = target / path(out.pitch, 512);
        const double mean = out.pitch[0];
        for (double& v : out.pitch) v *= s;
        out.pitch[0] = mean;
    }
    return out;
}

// The 80 records, 195 floats each.
inline std::vector<std::vector<float>> records() {
    std::vector<std::vector<float>> all(80);
    for (int r = 0; r < 80; ++r) {
        if (r == 60 || r == 62) continue;
        const Record rec = makeRecord(r);
        std::vector<float>& v = all[r];
        v = {kHeaders[r][0], kHeaders[r][1], kHeaders[r][2]};
        for (double c : rec.pitch) v.push_back(static_cast<float>(c));
        for (double c : rec.level) v.push_back(static_cast<float>(c));
        for (const auto& p : rec.partials)
            for (double c : p) v.push_back(static_cast<float>(c));
        if (v.size() != 195) fault(r, "wrong size");
        for (int i = 3; i < 195; ++i) {
            const float c = v[i];
            const bool ok = i < 99 ? (c >= -1.98f && c <= 1.14f) : i < 123 ? (c >= -25.3f && c <= 11.6f)
                                                                             : (c >= -60.0f && c <= 18.3f);
            if (!ok) fault(r, "coefficient out of bounds");
        }
    }
    all[60] = all[51];
    all[62] = all[54];
    all[60][0] = kHeaders[60][0];
    all[62][0] = kHeaders[62][0];
    return all;
}

// The whole of contour_data.cpp.
inline std::string contourSource() {
    std::string out =
        "// Generated by generator/make_contours.cpp from generator/contour_source.h;\n"
        "// change the sources and run the generator instead of editing this file.\n"
        "#include \"liltmarch/contours.h\"\n"
        "\n"
        "namespace liltmarch {\n"
        "\n"
        "const Contour kContours[kContourCount] = {\n";
    char buf[64];
    const auto all = records();
    for (int r = 0; r < 80; ++r) {
        out += "    {{  // " + std::to_string(r) + "\n";
        for (int i = 0; i < 195; ++i) {
            if (i % 8 == 0) out += "        ";
            lumbra::cGeneral(buf, sizeof buf, static_cast<double>(all[r][i]), 9);
            const std::string number = buf;
            out += number + (number.find_first_of(".e") == std::string::npos ? ".0f," : "f,");
            out += (i % 8 == 7 || i == 194) ? "\n" : " ";
        }
        out += "    }},\n";
    }
    out += "};\n\n}  // namespace liltmarch\n";
    return out;
}

}  // namespace liltmarch::contourgen
