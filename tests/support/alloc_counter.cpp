/*
 * Puts counting hooks in front of the heap and the pthread mutex calls, then forwards to malloc,
 * posix_memalign or the real lock functions. AllocCounter::begin() zeroes the calling thread's
 * counters and raises its flag; the hooks add to those counters only while that flag is up. The
 * process-wide total ignores the flag and grows with every request through operator new.
 */
#include "support/alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

namespace {

thread_local bool tCounting = false;
thread_local std::size_t tAllocs = 0;
thread_local std::size_t tLocks = 0;
// Constant-initialised, so it is ready for allocations made by static constructors in other files.
std::atomic<std::size_t> gTotal{0};

inline void noteAlloc() {
    // Relaxed order is enough because the total is only a tally and publishes no other data.
    gTotal.fetch_add(1, std::memory_order_relaxed);
    if (tCounting) ++tAllocs;
}

void* allocate(std::size_t size) {
    noteAlloc();
    // malloc(0) may return null, which would look like a failure here, while operator new must
    // return a non-null pointer.
    if (size == 0) size = 1;
    void* p = std::malloc(size);
    if (!p) throw std::bad_alloc();
    return p;
}

void* allocateAligned(std::size_t size, std::size_t align) {
    noteAlloc();
    if (size == 0) size = 1;
    // posix_memalign rejects alignments below the size of a pointer; with 8-byte pointers, a
    // request for 4 becomes 8.
    if (align < sizeof(void*)) align = sizeof(void*);
    void* p = nullptr;
    if (posix_memalign(&p, align, size) != 0) throw std::bad_alloc();
    return p;
}

using LockFn = int (*)(pthread_mutex_t*);
LockFn realLock() {
    // RTLD_NEXT finds the next definition after this one; calling pthread_mutex_lock by name would
    // recurse into the hook. The static keeps the lookup to the first call.
    static LockFn fn = reinterpret_cast<LockFn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    return fn;
}
LockFn realTryLock() {
    static LockFn fn = reinterpret_cast<LockFn>(dlsym(RTLD_NEXT, "pthread_mutex_trylock"));
    return fn;
}

}  // namespace

namespace lumbra::test {
void AllocCounter::begin() {
    tAllocs = 0;
    tLocks = 0;
    tCounting = true;
}
void AllocCounter::end() { tCounting = false; }
std::size_t AllocCounter::count() { return tAllocs; }
std::size_t AllocCounter::locks() { return tLocks; }
std::size_t AllocCounter::totalAllocations() { return gTotal.load(std::memory_order_relaxed); }
}  // namespace lumbra::test

extern "C" int pthread_mutex_lock(pthread_mutex_t* m) {
    if (tCounting) ++tLocks;
    return realLock()(m);
}
extern "C" int pthread_mutex_trylock(pthread_mutex_t* m) {
    // Counted before the outcome is known, so an attempt that finds the mutex busy counts too.
    if (tCounting) ++tLocks;
    return realTryLock()(m);
}

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // The exception must not leave a noexcept function, which would terminate the program. The
    // request is counted even when it fails.
    try { return allocate(size); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try { return allocate(size); } catch (...) { return nullptr; }
}
void* operator new(std::size_t size, std::align_val_t a) { return allocateAligned(size, std::size_t(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAligned(size, std::size_t(a)); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    try { return allocateAligned(size, std::size_t(a)); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    try { return allocateAligned(size, std::size_t(a)); } catch (...) { return nullptr; }
}
// All forms of delete can share free, since posix_memalign memory is released the same way and
// free accepts null. Releases are not counted.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
