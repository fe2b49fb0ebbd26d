// Runs a call on a thread of its own whose stack is small, painted and
// guarded, and tells how deep the call reached into it: the bytes from the
// frame the call was made from down to the lowest word it changed. A call
// that goes past the stack's end meets the guard page and stops the test
// program there (SIGSEGV), so an overflow never passes unseen.
//
//   lumbra::test::SmallStack stack(32 * 1024);
//   const size_t deepest = stack.run([&] { plugin->process(plugin, &p); });
//   EXPECT_LE(deepest, 16u * 1024);
//
// The depth counts the words written, not the frames reserved: a frame's
// array that the call never touches does not count, as it would not reach a
// guard page either.
//
// What the flavours add: AddressSanitizer puts red zones around every
// array on the stack (frames two to three times their size), and
// ThreadSanitizer calls into its run-time at every function's entry and
// exit; kStackBoundFactor is how much deeper a bound is held in each.
// ThreadSanitizer also keeps about 900 KB of its own records on a thread's
// stack, so a small stack starts no thread under it (run() gives 0).
//
// Test code only: the constructor maps memory, run() starts a thread.
#pragma once

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace lumbra::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr size_t kStackBoundFactor = 3;
inline constexpr const char* kStackFlavour = "AddressSanitizer";
#elif defined(__SANITIZE_THREAD__)
inline constexpr size_t kStackBoundFactor = 2;
inline constexpr const char* kStackFlavour = "ThreadSanitizer";
#else
inline constexpr size_t kStackBoundFactor = 1;
inline constexpr const char* kStackFlavour = "optimised";
#endif

class SmallStack {
public:
    // A stack of `bytes` (rounded up to whole pages), with a guard page
    // below it. The thread's own records take the top of it (a few KB).
    explicit SmallStack(size_t bytes) {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        size_ = (bytes + page_ - 1) / page_ * page_;
        void* p = mmap(nullptr, size_ + page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return;
        base_ = static_cast<unsigned char*>(p);
        mprotect(base_, page_, PROT_NONE);
    }
    ~SmallStack() {
        if (base_) munmap(base_, size_ + page_);
    }
    SmallStack(const SmallStack&) = delete;
    SmallStack& operator=(const SmallStack&) = delete;

    bool ready() const { return base_ != nullptr; }

    // Paints the stack, calls fn on a new thread on it and waits for the
    // thread; returns the depth fn reached (0 when the thread did not start).
    size_t run(const std::function<void()>& fn) {
        if (!base_) return 0;
        auto* words = reinterpret_cast<uint64_t*>(base_ + page_);
        const size_t count = size_ / sizeof(uint64_t);
        for (size_t i = 0; i < count; ++i) words[i] = kPaint;
        Job job{&fn, 0};
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstack(&attr, base_ + page_, size_);
        pthread_t thread;
        const bool started = pthread_create(&thread, &attr, &SmallStack::enter, &job) == 0;
        pthread_attr_destroy(&attr);
        if (!started) return 0;
        pthread_join(thread, nullptr);
        size_t low = 0;
        while (low < count && words[low] == kPaint) ++low;
        const auto lowest = reinterpret_cast<uintptr_t>(words + low);
        return job.top > lowest ? job.top - lowest : 0;
    }

private:
    static constexpr uint64_t kPaint = 0x5ca1ab1e0ddba11ull;

    struct Job {
        const std::function<void()>* fn;
        uintptr_t top;  // the frame fn is called from
    };

    static void* enter(void* arg) {
        Job* job = static_cast<Job*>(arg);
        job->top = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        call(*job->fn);
        return nullptr;
    }
    // Out of line, so that fn's frames lie below `top`.
    [[gnu::noinline]] static void call(const std::function<void()>& fn) { fn(); }

    unsigned char* base_ = nullptr;
    size_t page_ = 0;
    size_t size_ = 0;
};

}  // namespace lumbra::test
