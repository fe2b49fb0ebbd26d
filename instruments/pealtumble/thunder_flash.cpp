// Flashes: a strike's geometry, its channel grown through the air, the
// channel's elements as arrivals at the listener, the near-field blasts and
// the return strokes. Every random number comes from `rng` in the order
// written here, so a fixed seed repeats the same strikes.
#include <algorithm>
#include <cmath>

#include "pealtumble/thunder_engine.h"

namespace pealtumble {

namespace {

// Builds one Flash record from a voice and the engine's parameters. lightFlash draws the geometry,
// growChannel turns it into a chain of points, and addElements turns each stretch between points
// into arrivals. lightFlash then sorts and scales those arrivals, picks the blasts, schedules the
// strokes and marks the flash active last. flashEnded is the counterpart that takes the flash off
// its voice again. The steps share `params`, the flash's arrival array and `rng`, so an added or
// skipped draw changes the values that follow it.
constexpr float kTwoPi = 6.2831855f;
// Sizes the stack arrays in growChannel. The trunk stops at 110 points, leaving 90 for the run in
// the cloud; lightFlash's widest spread, 40 km in steps of 500 m, takes 80.
constexpr int kMaxPoints = 200;
constexpr int kMaxTrunkPoints = 110;

using Vec3 = ThunderEngine::Vec3;

Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float length(Vec3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

// (3 - 2x) x^2 on 0..1, 0 below and 1 above.
float smooth(float x) {
    if (x < 0.0f) return 0.0f;
    if (x > 1.0f) return 1.0f;
    return (3.0f - 2.0f * x) * x * x;
}

// Normalises (a, b, c) in place by its length (left alone at length 0).
void normalise(float& a, float& b, float& c) {
    const float len = std::sqrt(a * a + b * b + c * c);
    if (len > 0.0f) {
        a /= len;
        b /= len;
        c /= len;
    }
}

}  // namespace

// Rises from 1 - bloom at t = 0 towards 1, and negative t counts as 0. With bloom 1 the time
// constant is 0.024 s, so the value is 0 at the start and about 0.63 after 24 ms.
float ThunderEngine::bloomCoherence(float t) const {
    if (params.bloom <= 0.001f) return 1.0f;
    return 1.0f - params.bloom * std::exp(-std::max(t, 0.0f) / (0.018f * params.bloom + 0.006f));
}

// Frees the flash first, so one with no valid voice index still ends. The voice's envelope is
// gated off only when its last flash ends, and the zero check keeps an extra call from taking the
// count below zero.
void ThunderEngine::flashEnded(Flash& flash) {
    flash.active = 0;
    if (flash.voice < 0 || flash.voice >= kVoiceCount) return;
    Voice& v = voices[flash.voice];
    if (v.flashCount != 0) --v.flashCount;
    // Gated voices wait for their note off.
    const bool released = v.mode == kModeOneShot || (v.mode == kModeStorm && !v.held);
    if (v.flashCount == 0 && released && v.env.active()) v.env.gateOff();
}

// Rounds 5 * branching up or down by chance, so that evenly spread u gives that mean. Branching
// 0.5 gives 2.5: u = 0.3 makes 2 branches, u = 0.7 makes 3.
int ThunderEngine::branchCount(float u, float branching) {
    const int n = static_cast<int>(std::floor(u + 5.0f * branching));
    return n < 1 ? 0 : std::min(n, 6);
}

// Distances and heights are in km here and in metres from growChannel on. Returns false if no
// arrival was made, before this function raises the voice's flash count or the event counter.
bool ThunderEngine::lightFlash(Voice& voice, int voiceIndex) {
    Flash& flash = *allocateFlash();
    const EngineParams& p = params;
    const float v = p.variation;

    // Softer notes strike farther away: at full velToDistance, velocity 1 keeps the set distance,
    // 0.5 multiplies it by about 2.8 and 0 by 8.
    const float d0 = p.distance * std::exp2(3.0f * p.velToDistance * (1.0f - voice.velocity));
    const float d = std::clamp(d0 * std::exp(0.6f * v * rng.gaussian()), 0.1f, 40.0f);
    const float azimuth = std::clamp(0.9f * v * rng.gaussian(), -1.3f, 1.3f);
    const float height = std::clamp(p.height * std::exp(0.3f * v * rng.gaussian()), 0.5f, 15.0f);
    float spread = 0.0f;
    // The draw is skipped when there is no spread, so moving cloudSpread across 0.01 shifts the
    // later draws of the same seed. The other draws here are made even at variation 0.
    if (p.cloudSpread > 0.01f) spread = std::min(p.cloudSpread * std::exp(0.5f * v * rng.gaussian()), 40.0f);
    const float tortuosity = std::clamp(p.tortuosity + 0.2f * v * rng.gaussian(), 0.0f, 1.0f);
    const float branching = std::clamp(p.branching + 0.2f * v * rng.gaussian(), 0.0f, 1.0f);
    const float weight = std::exp2(2.0f * p.weight - 1.0f) * std::exp(0.25f * v * rng.gaussian());
    const float crack = std::clamp(p.crack + 0.15f * v * rng.gaussian(), 0.0f, 1.0f);

    growChannel(flash, d * 1000.0f, azimuth, height * 1000.0f, spread * 1000.0f, tortuosity, branching, weight, crack);
    const uint32_t count = flash.arrivalCount;
    if (count == 0) return false;
    Arrival* a = flash.arrivals.data();
    // The window sweep, the search for the first audible arrival and the loops that stop at 0.35 s
    // all rely on this order.
    std::sort(a, a + count, [](const Arrival& x, const Arrival& y) { return x.time < y.time; });

    // The loudest 100 ms of every flash carries the same energy: a sweep
    // with the window's end running ahead of its start.
    double best = 0.0, sum = 0.0;
    // `end` only moves forward, so each arrival is added once and removed once. The inner test
    // always admits arrival i itself, so what is subtracted was added before.
    uint32_t end = 0;
    for (uint32_t i = 0; i < count; ++i) {
        while (end < count && a[end].time <= a[i].time + 0.1f) {
            sum += static_cast<double>(a[end].level) * a[end].level * a[end].duration;
            ++end;
        }
        best = std::max(best, sum);
        sum -= static_cast<double>(a[i].level) * a[i].level * a[i].duration;
    }
    const float energy = static_cast<float>(best);
    // Energy goes with the square of level, hence the root: a loudest window of 0.024 gives a
    // scale of 0.5 and ends at 0.006. The floor avoids dividing by zero when the levels are all
    // silent.
    const float scale = std::sqrt(0.006f / (energy < 1e-12f ? 1e-12f : energy));
    float loudest = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        a[i].level *= scale;
        loudest = std::max(loudest, a[i].level);
    }

    // Silent early elements do not delay the strike.
    float t0 = a[0].time;
    for (uint32_t i = 0; i < count; ++i) {
        if (a[i].level >= 0.03f * loudest) {
            t0 = a[i].time;
            break;
        }
    }
    // Arrivals before t0 collapse onto 0 instead of going negative, which leaves the array in time
    // order.
    for (uint32_t i = 0; i < count; ++i) a[i].time = std::max(0.0f, a[i].time - t0);

    // Near-field blasts: the loudest early arrival of each of eight level
    // bins, the bins within 0.12 of the loudest kept one.
    int kept[kMaxBlasts];
    std::fill(kept, kept + kMaxBlasts, -1);
    for (uint32_t i = 0; i < count && a[i].time < 0.35f; ++i) {
        int bin = 0;
        // Eight equal ratios span 0.004 to 0.35, as 4.4716 is ln(87.5): level 0.02 gives 2.88, bin
        // 2. Quieter arrivals stay in bin 0, which also keeps the log of a zero level out of the
        // cast to int.
        if (a[i].level >= 0.004f)
            bin = std::clamp(static_cast<int>(std::log(a[i].level / 0.004f) * 8.0f / 4.4716386f), 0, 7);
        if (kept[bin] < 0 || a[i].level > a[kept[bin]].level) kept[bin] = static_cast<int>(i);
    }
    float keptMax = 0.0f;
    for (int b = 0; b < kMaxBlasts; ++b)
        if (kept[b] >= 0) keptMax = std::max(keptMax, a[kept[b]].level);
    // Gives 0.0026 s at 1 km, and about 0.0013 s to 0.0079 s over the 0.1 to 40 km that d can
    // take.
    const float blastBase = std::clamp(0.0026f * std::pow(d, 0.3f), 0.0008f, 0.05f);
    flash.blastCount = 0;
    for (int b = 0; b < kMaxBlasts; ++b) {
        if (kept[b] < 0 || a[kept[b]].level < 0.12f * keptMax) continue;
        const Arrival& src = a[kept[b]];
        // Weakens and shortens blasts that come before the bloom has built up: at bloom 1 a blast
        // at time 0 keeps 12 % of its level, one at 24 ms about 68 %.
        const float w = p.bloom > 0.001f ? 0.12f + 0.88f * bloomCoherence(src.time) : 1.0f;
        // Blasts are kept in time order, bin order among equal times, so a
        // stroke's cursor never holds a due blast behind a later one.
        int k = flash.blastCount++;
        while (k > 0 && flash.blastTime[k - 1] > src.time) {
            // The blast arrays are parallel, so every field of a slot has to move together; a new
            // blast field needs its own shift here.
            flash.blastTime[k] = flash.blastTime[k - 1];
            flash.blastLevel[k] = flash.blastLevel[k - 1];
            flash.blastCutoff[k] = flash.blastCutoff[k - 1];
            flash.blastRise[k] = flash.blastRise[k - 1];
            flash.blastGroundDelay[k] = flash.blastGroundDelay[k - 1];
            flash.blastPan[k] = flash.blastPan[k - 1];
            flash.blastDuration[k] = flash.blastDuration[k - 1];
            --k;
        }
        flash.blastTime[k] = src.time;
        flash.blastLevel[k] = 12.0f * src.level * w;
        flash.blastCutoff[k] = src.cutoff;
        flash.blastRise[k] = src.rise;
        flash.blastGroundDelay[k] = src.groundDelay;
        flash.blastPan[k] = src.pan;
        flash.blastDuration[k] = std::max(0.0008f, blastBase * w);
    }
    std::fill(flash.blastCursor, flash.blastCursor + kMaxStrokes, 0);

    // Early shocks arrive short and bright while the clap assembles.
    if (p.bloom > 0.001f) {
        // Runs after the energy scaling, so the shortening really takes energy out of the opening
        // instead of being made up by a larger scale.
        for (uint32_t i = 0; i < count && a[i].time < 0.35f; ++i)
            a[i].duration = std::clamp(a[i].duration * (0.3f + 0.7f * bloomCoherence(a[i].time)), 0.0015f, 0.25f);
    }

    const int extra = static_cast<int>(std::round(1.5f * v * rng.gaussian()));
    flash.strokeCount = std::clamp(p.strokes + extra, 1, kMaxStrokes);
    std::fill(flash.strokeCursor, flash.strokeCursor + kMaxStrokes, 0u);
    flash.strokeStart[0] = 0.0f;
    flash.strokeLevel[0] = 1.0f;
    for (int k = 1; k < flash.strokeCount; ++k) {
        const float ga = rng.gaussian();
        const float gb = rng.gaussian();
        // Stroke starts are in samples, while arrival times are in seconds. Without variation, a
        // gap of 0.05 s at 48 kHz puts strokes at 0, 2400 and 4800.
        flash.strokeStart[k] = flash.strokeStart[k - 1] + p.strokeGap * sampleRate * std::exp(0.5f * v * ga);
        // This spread does not depend on variation, so return strokes differ in level even when it
        // is 0.
        flash.strokeLevel[k] = std::clamp(0.55f * std::exp(0.3f * gb), 0.2f, 1.0f);
    }

    flash.active = 1;
    flash.age = 0.0;
    flash.nextDue = 0.0;
    flash.voice = voiceIndex;
    // The scaling above evened out the loss with distance, so overall loudness by distance and
    // velocity is set here: at full velocity 2 / (1 + 0.1 d), which is 1 at 10 km.
    flash.gain = 2.0f * (1.0f - p.velToLevel + p.velToLevel * voice.velocity) / (1.0f + 0.1f * d);
    flash.distanceKm = d;
    ++voice.flashCount;
    ++eventCounter;
    return true;
}

// Works in metres with the listener's spot on the ground as the origin. The points are laid out in
// full first, because sharing out the elements needs the total weight of all segments. Trunk and
// cloud run are added before the branches, so if the arrival array fills up it is the branches
// that lose elements.
void ThunderEngine::growChannel(Flash& flash, float distance, float azimuth, float height, float spread,
                                float tortuosity, float branching, float weight, float crack) {
    flash.arrivalCount = 0;
    Vec3 points[kMaxPoints];
    int count = 0;
    points[count++] = {distance * std::cos(azimuth), distance * std::sin(azimuth), 0.0f};
    const float step = std::clamp(height / 36.0f, 30.0f, 300.0f);
    const float j = 0.12f + 0.75f * tortuosity;

    // The trunk, from the ground up to the cloud base.
    float hx = 0.0f, hy = 0.0f, vz = 1.0f;
    while (height > 0.0f && count < kMaxTrunkPoints) {
        const float gx = rng.gaussian();
        const float gy = rng.gaussian();
        const float gz = rng.gaussian();
        hx += j * gx;
        hy += j * gy;
        vz += 0.5f * j * gz + 0.3f;
        // Keeps every step climbing, so the trunk cannot turn back down; it ends at the cloud base
        // or at the point cap, whichever comes first.
        if (vz < 0.15f) vz = 0.15f;
        normalise(hx, hy, vz);
        points[count] = points[count - 1] + Vec3{hx, hy, vz} * step;
        if (points[count++].z >= height) break;
    }
    const int trunkPoints = count;
    const int lastTrunk = count - 1;

    // The run inside the cloud, roughly level.
    if (spread > 1.0f) {
        const float angle = rng.uniform() * kTwoPi;
        hx = std::cos(angle);
        hy = std::sin(angle);
        float s = 0.0f, travelled = 0.0f;
        const float cloudStep = std::clamp(spread / 30.0f, 60.0f, 500.0f);
        while (travelled < spread && count < kMaxPoints) {
            const float gx = rng.gaussian();
            const float gy = rng.gaussian();
            const float gz = rng.gaussian();
            hx += 0.5f * j * gx;
            hy += 0.5f * j * gy;
            s = std::clamp(s + 0.25f * j * gz, -0.3f, 0.35f);
            normalise(hx, hy, s);
            const Vec3& last = points[count - 1];
            points[count++] = {last.x + cloudStep * hx, last.y + cloudStep * hy,
                               std::max(0.7f * height, last.z + s * cloudStep)};
            travelled += cloudStep;
        }
    }

    // Elements go where the channel is long and near.
    float segmentWeight[kMaxPoints] = {};
    float total = 0.0f;
    for (int i = 0; i + 1 < count; ++i) {
        const Vec3 mid = (points[i] + points[i + 1]) * 0.5f;
        // A 100 m segment weighs 0.1 at 1 km and 0.02 at 5 km, so the near one gets about five
        // times the elements. The 60 m floor stops a segment close by from taking the whole
        // budget.
        segmentWeight[i] = length(points[i + 1] - points[i]) / std::max(60.0f, length(mid));
        total += segmentWeight[i];
    }
    if (total <= 0.0f) return;

    const int branches = branchCount(rng.uniform(), branching);
    const float trunkShare = branches > 0 ? 0.65f : 1.0f;
    const int budget = std::clamp(params.maxShocks, 128, static_cast<int>(kMaxArrivals));
    const float shadowAngle = params.swell * (0.05f + 0.02f * distance * 0.001f);
    const float shadowWidth = params.swell > 0.001f ? 0.01f + 0.5f * shadowAngle : 0.0f;

    for (int i = 0; i + 1 < count; ++i) {
        // With a budget of 1000 and branches present, a segment holding a tenth of the weight gets
        // 65 elements. The minimum of one can push the sum over budget; addElements enforces the
        // array's limit.
        const int n = std::max(1, static_cast<int>(trunkShare * budget * segmentWeight[i] / total + 0.5f));
        addElements(flash, points[i], points[i + 1], n, tortuosity, 1.0f, false, weight, shadowAngle, shadowWidth,
                    height, crack);
    }

    const bool cloudRun = count > trunkPoints;
    for (int b = 0; b < branches; ++b) {
        const int branchBudget = std::max(4, static_cast<int>(budget * 0.35f / branches));
        const float jb = 1.3f * j;
        // All four are drawn before the case is chosen, so both kinds of branch use up the same
        // number of draws here.
        const float u1 = rng.uniform();
        const float u2 = rng.uniform();
        const float u3 = rng.uniform();
        const float u4 = rng.uniform();
        int start;
        float bz, len, branchStep, floorZ, levelScale;
        if (cloudRun && (b & 1)) {
            // A cloud run has at least one point past the trunk, so count - 2 is never below
            // lastTrunk and the clamp's bounds stay in order.
            start = std::clamp(lastTrunk + static_cast<int>((count - trunkPoints) * u1), lastTrunk, count - 2);
            bz = 0.3f * u3 - 0.15f;
            len = (0.4f * u4 + 0.25f) * spread;
            branchStep = std::clamp(len / 20.0f, 60.0f, 500.0f);
            floorZ = std::max(20.0f, 0.6f * height);
            levelScale = 0.6f;
        } else {
            start = std::clamp(static_cast<int>(lastTrunk * u1 * 0.85f), 0, std::max(0, trunkPoints - 2));
            bz = 0.6f * u3 - 0.5f;
            len = (0.35f * u4 + 0.08f) * height;
            branchStep = step;
            floorZ = 20.0f;
            levelScale = 0.35f;
        }
        const float angle = u2 * kTwoPi;
        // The length is kept and the steps adjusted: 1000 m with a step of 139 m makes 8 segments
        // of 125 m.
        const int segments = std::clamp(static_cast<int>(len / branchStep) + 1, 2, 24);
        const float segmentLength = len / static_cast<float>(segments);
        const int perSegment = std::max(1, branchBudget / segments);
        float bx = std::cos(angle), by = std::sin(angle);
        Vec3 previous = points[start];
        for (int s = 0; s < segments; ++s) {
            const float gx = rng.gaussian();
            const float gy = rng.gaussian();
            const float gz = rng.gaussian();
            bx += jb * gx;
            by += jb * gy;
            bz += 0.6f * j * gz;
            normalise(bx, by, bz);
            Vec3 next = previous + Vec3{bx, by, bz} * segmentLength;
            next.z = std::max(next.z, floorZ);
            addElements(flash, previous, next, perSegment, tortuosity, levelScale, true, weight, shadowAngle,
                        shadowWidth, height, crack);
            previous = next;
        }
    }
}

void ThunderEngine::addElements(Flash& flash, Vec3 a, Vec3 b, int32_t n, float tortuosity, float levelScale,
                                bool branch, float weight, float shadowAngle, float shadowWidth, float height,
                                float crack) {
    const Vec3 ab = b - a;
    const float seg = length(ab);
    // Leaves before any draw is made and before the division by seg.
    if (seg < 1.0f || n <= 0) return;
    const EngineParams& p = params;
    const float spacing = seg / static_cast<float>(n);
    const Vec3 dir = ab * (1.0f / seg);
    const float jitterPos = spacing * tortuosity * 0.6f;
    const float jitterDir = tortuosity * 0.9f;
    const float air = 5.0f * std::exp2(2.0f * p.air - 1.0f);
    // Level squared goes with spacing, so the summed energy does not depend on n: 100 m gives 10
    // elements at level 1 or 40 at 0.5, a sum of squares of 10 either way.
    const float levelBase = std::sqrt(spacing / 10.0f) * levelScale;
    const float riseScale = 14.0f * (1.0f - crack) * (1.0f - crack) + 1.0f;
    const float maxCutoff = 0.45f * sampleRate;

    // Each pass makes eight gaussian draws, so a change in element count also shifts the draws of
    // whatever comes after.
    for (int32_t i = 0; i < n && flash.arrivalCount < kMaxArrivals; ++i) {
        const float f = (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
        Vec3 pos = a + ab * f;
        pos.x += jitterPos * rng.gaussian();
        pos.y += jitterPos * rng.gaussian();
        pos.z += jitterPos * rng.gaussian();
        Vec3 d = dir;
        d.x += jitterDir * rng.gaussian();
        d.y += jitterDir * rng.gaussian();
        d.z += jitterDir * rng.gaussian();
        const float dl = length(d);
        d = dl > 1e-6f ? d * (1.0f / dl) : dir;

        float J = length(pos - Vec3{0.0f, 0.0f, kEarHeight});
        const float G = length(pos - Vec3{0.0f, 0.0f, -kEarHeight});
        Arrival& out = flash.arrivals[flash.arrivalCount];
        // The extra path of the ground reflection, measured to the ear's mirror image below the
        // ground. It uses the true J, so it must come before J is raised to 60. Jitter can put an
        // element below ground, where the difference is negative and becomes 0.
        out.groundDelay = std::clamp((G - J) / kSpeedOfSound, 0.0f, 0.05f);

        // Inside 60 m every element uses the 60 m terms, line of sight
        // included: the near field arrives as one.
        float km, spreading, absorption, lengthFactor;
        // The literals are the other case's formulas worked out at 60 m, such as 1000 / 60 = 16.67
        // and 60 m at 343 m/s = 0.1749 s. Change both cases together or there will be a jump at 60
        // m.
        if (J < 60.0f) {
            km = 0.06f;
            J = 60.0f;
            spreading = 16.666666f;
            absorption = 1.430898e-5f;
            out.time = 0.17492712f;
            lengthFactor = 0.42997715f;
        } else {
            km = J / 1000.0f;
            spreading = 1000.0f / J;
            absorption = 1.8e-4f * std::pow(km, 0.9f);
            out.time = J / kSpeedOfSound;
            lengthFactor = std::pow(km, 0.3f);
        }

        // Side-on elements are loud: the sine between element and line of sight.
        const Vec3 r{-pos.x / J, -pos.y / J, -pos.z / J};
        const Vec3 cross{r.y * d.z - r.z * d.y, r.z * d.x - r.x * d.z, r.x * d.y - r.y * d.x};
        // The floor keeps end-on elements from vanishing. Focus 0 makes all directions equal, 0.5
        // uses the sine itself and 1 its square.
        const float directivity = std::pow(std::max(0.05f, length(cross)), 2.0f * p.focus);

        float shadow = 1.0f;
        if (shadowWidth > 0.0f) {
            // J is measured from the ear but pos.z from the ground, so the ratio can pass 1
            // overhead; unclamped, asin would return NaN.
            const float e = std::asin(std::clamp(pos.z / J, -1.0f, 1.0f));
            // Fades in over shadowAngle plus or minus shadowWidth. At swell 1 and 5 km that is
            // 0.15 ± 0.085 rad: silent below 0.065, half at 0.15, full above 0.235.
            shadow = smooth((e - shadowAngle + shadowWidth) / (2.0f * shadowWidth));
        }

        const float scatterGain = std::exp(0.5f * p.scatter * rng.gaussian());

        // High elements are longer, louder and carry less front noise.
        const float h = (pos.z / height - 0.35f) / 0.6f;
        float P = 1.0f, Q = 1.0f, crackScale = 1.0f;
        if (h > 1.0f) {
            P = 2.0f;
            Q = 1.5f;
            crackScale = 0.5f;
        } else if (h >= 0.0f) {
            const float s = smooth(h);
            P = 1.0f + s;
            Q = 1.0f + 0.5f * s;
            crackScale = 1.0f / P;
        }

        out.level = levelBase * directivity * shadow * spreading * scatterGain * Q;
        out.duration = std::clamp(weight * 0.0045f * P * lengthFactor * std::exp(0.35f * p.scatter * rng.gaussian()),
                                  0.0015f, 0.25f);
        // Distance dulls the sound: with air at its middle setting (factor 5) the cutoff is about
        // 1150 Hz at 1 km and 196 Hz at 10 km.
        float cutoff = 1000.0f * std::pow(6.0f / (air * km), 0.7692308f);
        out.cutoff = cutoff < 30.0f ? 30.0f : std::min(cutoff, maxCutoff);
        // The sine of the bearing is y over horizontal distance; going through atan2 gives 0
        // rather than a division by zero directly overhead.
        out.pan = std::clamp(std::sin(std::atan2(pos.y, pos.x)) * p.width * 1.2f + p.pan, -1.0f, 1.0f);
        out.rise = std::clamp(riseScale * absorption, 0.00002f, 0.02f);
        out.crackScale = crackScale;
        out.branch = branch ? 1 : 0;
        ++flash.arrivalCount;
    }
}

}  // namespace pealtumble
