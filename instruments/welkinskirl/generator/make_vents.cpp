// Synthesizes the wind's 54 vent clips and writes them as a C++ source:
// kVentSampleBase64 (the 16-bit mono 48 kHz recording as base64, in chunks)
// and kVentSpans (the clip table). Usage: welkinskirl_make_vents OUTPUT.
//
// Every clip is a breathy gust of its own: noise through a band-pass that
// brightens as the gust swells, a darker body underneath, a rough flutter
// of the level, a raised-cosine swell and an exponential decay. Length,
// brightness, roughness and level vary from clip to clip. The output is the
// same on every run: all randomness comes from one fixed-seed generator.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kClips = 54;
constexpr uint32_t kTotal = 1242777;
constexpr uint32_t kShortest = 6195;
constexpr uint32_t kLongest = 85143;
// The first clips are fixed; the shortest and longest sit at fixed places.
constexpr uint32_t kFirst[3] = {20145, 29698, 11581};
constexpr int kShortestAt = 17;
constexpr int kLongestAt = 38;
constexpr double kRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;

struct Random {
    uint64_t state = 0x5EED0F7E57u;
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
    double uniform() { return next() / 2147483648.0; }  // [0, 1)
    double bipolar() { return 2.0 * uniform() - 1.0; }
    double between(double a, double b) { return a + (b - a) * uniform(); }
};

bool clipLengths(Random& rng, std::vector<uint32_t>& lengths) {
    lengths.assign(kClips, 0);
    for (int i = 0; i < 3; ++i) lengths[i] = kFirst[i];
    lengths[kShortestAt] = kShortest;
    lengths[kLongestAt] = kLongest;
    std::vector<int> free;
    uint64_t fixed = 0;
    for (int i = 0; i < kClips; ++i) {
        if (lengths[i]) fixed += lengths[i];
        else free.push_back(i);
    }
    // The free clips share what is left above the shortest length by weight.
    const uint64_t extra = kTotal - fixed - uint64_t{kShortest} * free.size();
    std::vector<double> weights;
    double sum = 0.0;
    for (size_t k = 0; k < free.size(); ++k) {
        const double u = rng.uniform();
        weights.push_back(0.05 + u * u * u);
        sum += weights.back();
    }
    uint64_t given = 0;
    for (size_t k = 0; k < free.size(); ++k) {
        const uint64_t share = k + 1 == free.size() ? extra - given
                                                    : static_cast<uint64_t>(std::floor(extra * weights[k] / sum));
        given += share;
        lengths[free[k]] = static_cast<uint32_t>(kShortest + share);
    }
    uint64_t total = 0;
    for (uint32_t n : lengths) {
        if (n < kShortest || n > kLongest) return false;
        total += n;
    }
    return total == kTotal;
}

// One gust of n samples into out, peak `peak` of full scale.
void synthesizeGust(Random& rng, uint32_t n, std::vector<int16_t>& out) {
    const double low = rng.between(250.0, 900.0);         // centre at the start and end
    const double high = low * rng.between(1.8, 5.0);      // centre at the swell's top
    const double q = rng.between(0.6, 1.6);
    const double body = rng.between(0.15, 0.6);           // darker noise underneath
    const double bodyHz = rng.between(120.0, 400.0);
    const double rough = rng.between(0.05, 0.55);         // flutter depth
    const double roughHz = rng.between(6.0, 35.0);
    const double riseShare = rng.between(0.15, 0.6);
    const double decayDb = rng.between(30.0, 55.0);       // lost over the fall
    const double peak = rng.between(0.35, 0.72);

    std::vector<double> x(n);
    double ic1 = 0.0, ic2 = 0.0;  // band-pass (trapezoidal state-variable filter)
    double bodyState = 0.0, flutter = 0.0, flutterState = 0.0;
    const double bodyCoef = 1.0 - std::exp(-2.0 * kPi * bodyHz / kRate);
    const double flutterCoef = 1.0 - std::exp(-2.0 * kPi * roughHz / kRate);
    const uint32_t rise = std::max<uint32_t>(1, static_cast<uint32_t>(riseShare * n));
    double maxAbs = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
        double env;
        if (i < rise) {
            env = 0.02 + 0.98 * (0.5 - 0.5 * std::cos(kPi * i / rise));
        } else {
            const double t = static_cast<double>(i - rise) / std::max<uint32_t>(1, n - rise);
            env = std::pow(10.0, -decayDb * t / 20.0);
        }
        // A short fade at the very end so the clip stops without a click.
        const uint32_t tail = n - i;
        if (tail < 256) env *= tail / 256.0;

        const double centre = low + (high - low) * env;
        const double g = std::tan(kPi * std::min(centre, 0.45 * kRate) / kRate);
        const double k = 1.0 / q;
        const double a1 = 1.0 / (1.0 + g * (g + k));
        const double noise = rng.bipolar();
        const double v3 = noise - ic2;
        const double v1 = a1 * ic1 + g * a1 * v3;
        const double v2 = ic2 + g * v1;
        ic1 = 2.0 * v1 - ic1;
        ic2 = 2.0 * v2 - ic2;
        bodyState += bodyCoef * (rng.bipolar() - bodyState);
        flutterState += flutterCoef * (rng.bipolar() - flutterState);
        flutter += flutterCoef * (flutterState - flutter);
        const double level = std::max(0.0, 1.0 + rough * 6.0 * flutter);
        x[i] = env * level * (v1 + body * 4.0 * bodyState);
        maxAbs = std::max(maxAbs, std::fabs(x[i]));
    }
    const double scale = maxAbs > 0.0 ? peak * 32767.0 / maxAbs : 0.0;
    for (uint32_t i = 0; i < n; ++i) out.push_back(static_cast<int16_t>(std::lround(x[i] * scale)));
}

std::string base64(const std::vector<int16_t>& samples) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<uint8_t> bytes;
    bytes.reserve(samples.size() * 2);
    for (int16_t s : samples) {
        const uint16_t u = static_cast<uint16_t>(s);
        bytes.push_back(static_cast<uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
    std::string text;
    text.reserve(bytes.size() / 3 * 4 + 4);
    uint32_t bits = 0;
    int pending = 0;
    for (uint8_t b : bytes) {
        bits = (bits << 8) | b;
        pending += 8;
        while (pending >= 6) {
            pending -= 6;
            text.push_back(alphabet[(bits >> pending) & 63]);
        }
    }
    if (pending > 0) text.push_back(alphabet[(bits << (6 - pending)) & 63]);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: welkinskirl_make_vents OUTPUT\n");
        return 2;
    }
    Random rng;
    std::vector<uint32_t> lengths;
    if (!clipLengths(rng, lengths)) {
        std::fprintf(stderr, "welkinskirl_make_vents: the clip lengths do not add up\n");
        return 1;
    }
    std::vector<int16_t> samples;
    samples.reserve(kTotal);
    for (uint32_t n : lengths) synthesizeGust(rng, n, samples);
    const std::string text = base64(samples);

    std::string out;
    out.reserve(text.size() + text.size() / 16 + 4096);
    out += "// Written by welkinskirl_make_vents: the vent recording and its clips.\n";
    out += "#include \"welkinskirl/vents.h\"\n\nnamespace welkinskirl {\n\n";
    out += "const char kVentSampleBase64[" + std::to_string(text.size() + 1) + "] =\n";
    constexpr size_t kChunk = 1000;
    for (size_t i = 0; i < text.size(); i += kChunk) {
        out += "    \"";
        out.append(text, i, kChunk);
        out += i + kChunk >= text.size() ? "\";\n" : "\"\n";
    }
    out += "\nconst VentSpan kVentSpans[kVentClipCount] = {\n";
    uint32_t start = 0;
    for (uint32_t n : lengths) {
        out += "    {" + std::to_string(start) + ", " + std::to_string(n) + "},\n";
        start += n;
    }
    out += "};\n\n}  // namespace welkinskirl\n";

    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file << out;
    file.close();
    if (!file) {
        std::fprintf(stderr, "welkinskirl_make_vents: cannot write '%s'\n", argv[1]);
        return 1;
    }
    return 0;
}
