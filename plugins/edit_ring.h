// The gesture-safe ring of editor edits on their way to the host: the
// window pushes begin, value and end edits; the audio thread (process or
// flush) turns them into CLAP parameter events. 512 entries in the
// single-instrument plugins, 1024 in the scene.
//
// Threads: push and the open-gesture list belong to the window (main or
// clock thread, under the plugin mutex): the ring's only producer. drain
// belongs to the audio thread (or the main thread's flush while inactive):
// the only consumer. The write count's release store publishes a slot to
// drain; the read count's release store hands slots back to push. Neither
// side allocates or locks.
#pragma once

#include <clap/clap.h>

#include <atomic>
#include <cstdint>

namespace lumbra {

// One editor edit on its way from the window to the host.
struct GuiEdit {
    enum Kind : uint8_t { Begin = 0, Value = 1, End = 2 };
    uint32_t paramId = 0;
    double value = 0.0;
    uint8_t kind = Value;
};

// Pushes `edit` to `out` as a CLAP param-value event (value edits: note id,
// port, channel and key -1) or a gesture begin or end, at time 0.
void pushEditEvent(const clap_output_events_t* out, const GuiEdit& edit);

template <uint32_t Size, uint32_t MaxOpenGestures = 32>
class EditRing {
public:
    static constexpr uint32_t kSize = Size;

    // A begin is accepted only when its end will fit too, and every edit
    // leaves room for the ends of the gestures still open, so the host never
    // sees a gesture that does not end. An end whose begin was dropped is
    // dropped as well. True when the edit went in.
    bool push(const GuiEdit& edit) {
        const uint32_t used = write_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire);
        const uint32_t freeSlots = used >= Size ? 0 : Size - used;
        const uint32_t reserved = openCount_;
        switch (edit.kind) {
            case GuiEdit::Begin:
                if (openCount_ >= MaxOpenGestures || freeSlots < reserved + 2) return false;
                open_[openCount_++] = edit.paramId;
                break;
            case GuiEdit::End: {
                const int at = openIndex(edit.paramId);
                if (at < 0 || freeSlots < 1) return false;
                open_[at] = open_[--openCount_];
                break;
            }
            default:
                if (freeSlots < reserved + 1) return false;
                break;
        }
        const uint32_t w = write_.load(std::memory_order_relaxed);
        ring_[w % Size] = edit;
        write_.store(w + 1, std::memory_order_release);
        return true;
    }

    // Sends every queued edit to `out` in order (dropped when `out` has no
    // try_push) and frees their slots.
    void drain(const clap_output_events_t* out) {
        const uint32_t w = write_.load(std::memory_order_acquire);
        const uint32_t r = read_.load(std::memory_order_relaxed);
        if (w == r) return;
        if (out && out->try_push)
            for (uint32_t k = r; k != w; ++k) pushEditEvent(out, ring_[k % Size]);
        read_.store(w, std::memory_order_release);
    }

private:
    int openIndex(uint32_t id) const {
        for (uint32_t i = 0; i < openCount_; ++i)
            if (open_[i] == id) return static_cast<int>(i);
        return -1;
    }

    GuiEdit ring_[Size];
    std::atomic<uint32_t> write_{0};
    std::atomic<uint32_t> read_{0};
    // Producer only: gestures whose begin went into the ring and whose end
    // has not yet.
    uint32_t open_[MaxOpenGestures] = {};
    uint32_t openCount_ = 0;
};

}  // namespace lumbra
