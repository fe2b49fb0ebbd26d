#include "plugins/plugin_support.h"

#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace lumbra::plugin {

DenormalGuard::DenormalGuard() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    const unsigned csr = _mm_getcsr();
    saved_ = csr;
    _mm_setcsr(csr | 0x8040u);  // flush-to-zero (bit 15) and denormals-are-zero (bit 6)
#elif defined(__aarch64__)
    uint64_t fpcr = 0;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
    saved_ = fpcr;
    __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr | (uint64_t(1) << 24)));  // FZ
#endif
}

DenormalGuard::~DenormalGuard() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_setcsr(static_cast<unsigned>(saved_));
#elif defined(__aarch64__)
    __asm__ __volatile__("msr fpcr, %0" : : "r"(saved_));
#endif
}

uint32_t tailFrames(float seconds, double sampleRate) {
    const double t = static_cast<double>(seconds) * sampleRate;
    if (!(t >= 0.0)) return 0;  // negative (or not a number)
    if (t > 2e9) return 2000000000u;
    return static_cast<uint32_t>(t);
}

float meterDecay(uint32_t frames, double sampleRate) {
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    return static_cast<float>(std::exp(-(static_cast<double>(frames) / rate) / 0.35));
}

namespace {
thread_local bool tClockThread = false;
}

bool onClockThread() { return tClockThread; }
void markClockThread() { tClockThread = true; }

void requestFlush(const clap_host_t* host) {
    if (!host || !host->get_extension) return;
    auto* params = static_cast<const clap_host_params_t*>(host->get_extension(host, CLAP_EXT_PARAMS));
    if (params && params->request_flush) params->request_flush(host);
}

}  // namespace lumbra::plugin
