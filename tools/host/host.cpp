/*
 * Plays the host for one CLAP plugin at a time: it loads a module, creates a plugin from it and
 * drives its audio, parameters, state, presets, timers and editor. Audio-side calls go as jobs to
 * a dedicated thread while the caller waits, so the two take turns. The plugin's calls to its host
 * land in HostCallbacks, which records them in fixed tables and marks those made on the wrong
 * thread. The order is load, create, activate, startProcessing, process; destroy unwinds it in
 * reverse. The Module has to stay loaded until the plugin is destroyed, since the plugin's code
 * lives in it.
 */
#include "host.h"

#include "plugins/clap_param_keys.h"
#include "plugins/clap_preset_notes.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace lumbra::host {

// ================================================================ Module

Module::~Module() { unload(); }

namespace {

// Why `path` cannot be a CLAP module before dlopen is asked, or "" when it
// may be one: a folder (a .vst3 bundle among them), or a file that is no ELF
// object.  The loader's own words for these ("Is a directory", "invalid ELF
// header") do not say what was wrong with the choice.
std::string notAModule(const std::string& path) {
    std::error_code ec;
    const auto type = std::filesystem::status(path, ec).type();
    if (type == std::filesystem::file_type::directory) {
        // Trailing slashes go first because std::filesystem sees no extension in "x.vst3/";
        // without the slash it is ".vst3".
        std::string name = path;
        while (name.size() > 1 && name.back() == '/') name.pop_back();
        const std::string ext = std::filesystem::path(name).extension().string();
        if (ext == ".vst3") return path + " is a VST3 bundle";
        return path + " is a folder";
    }
    // A path that does not exist or cannot be examined also ends here with "", which leaves it to
    // dlopen to name the problem.
    if (type != std::filesystem::file_type::regular) return "";
    char magic[4] = {};
    std::ifstream in(path, std::ios::binary);
    // A file shorter than four bytes fails the read and is refused too. The literal is split
    // because E is a hex digit and would otherwise be drawn into the \x7f escape.
    if (!in.read(magic, 4) || std::memcmp(magic, "\x7f" "ELF", 4) != 0) return path + " is no shared library";
    return "";
}

}  // namespace

// Drops the module loaded before, even when the new one then fails. The members are set only after
// every check has passed, so a failed load leaves the Module empty, and each failure after dlopen
// has to close the handle itself.
bool Module::load(const std::string& path, std::string& error) {
    unload();
    if (const std::string why = notAModule(path); !why.empty()) {
        error = "not a CLAP module: " + why;
        return false;
    }
    // dlopen searches the library path for a bare file name; a module named
    // on the command line is a file in the current folder.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes unresolved functions fail here, where the error can be reported, and not at
    // their first call. RTLD_LOCAL keeps the module's symbols from serving libraries loaded later.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror() begins with the file it was given; the path is said once.
        const char* said = dlerror();
        std::string why = said ? said : "";
        // For "a.so" the file is "./a.so", so a message starting "./a.so: " loses its first 6 + 2
        // = 8 characters.
        if (why.rfind(file + ": ", 0) == 0) why.erase(0, file.size() + 2);
        // A program (glibc says "cannot dynamically load executable" or
        // "... position-independent executable") is no module either.
        if (why.find("dynamically load") != std::string::npos && why.find("executable") != std::string::npos) {
            error = "not a CLAP module: " + path + " is a program";
            return false;
        }
        error = "cannot load module " + path + ": " + (why.empty() ? "unknown error" : why);
        return false;
    }
    auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry"));
    if (!entry) {
        error = "not a CLAP module: " + path + " is a shared library without clap_entry";
        dlclose(handle);
        return false;
    }
    if (!clap_version_is_compatible(entry->clap_version)) {
        error = "module " + path + " has an incompatible CLAP version";
        dlclose(handle);
        return false;
    }
    // The pointers are tested before init is called through them. After a failed init entry_ is
    // still unset, so unload() will not call deinit for it.
    if (!entry->init || !entry->get_factory || !entry->init(file.c_str())) {
        error = "module " + path + " failed to initialise";
        dlclose(handle);
        return false;
    }
    handle_ = handle;
    entry_ = entry;
    path_ = path;
    return true;
}

// deinit has to run while the library is still mapped, hence before dlclose. A second call finds
// both pointers null and does nothing, which lets load() and the destructor call it without
// asking.
void Module::unload() {
    if (entry_ && entry_->deinit) entry_->deinit();
    entry_ = nullptr;
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
    path_.clear();
}

// What it returns belongs to the module and must not be used after unload().
const void* Module::factory(const char* id) const {
    if (!entry_) return nullptr;
    return entry_->get_factory(id);
}

const clap_plugin_factory_t* Module::pluginFactory() const {
    return static_cast<const clap_plugin_factory_t*>(factory(CLAP_PLUGIN_FACTORY_ID));
}

// Asks for the current id first and then the compat id, so a module that answers only to the
// latter still works.
const clap_preset_discovery_factory_t* Module::presetDiscoveryFactory() const {
    auto* f = static_cast<const clap_preset_discovery_factory_t*>(factory(CLAP_PRESET_DISCOVERY_FACTORY_ID));
    if (!f) f = static_cast<const clap_preset_discovery_factory_t*>(factory(CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT));
    return f;
}

// The descriptors belong to the module and are good until unload(). Null ones are skipped, so a
// position in this list need not be the factory's index.
std::vector<const clap_plugin_descriptor_t*> Module::descriptors() const {
    std::vector<const clap_plugin_descriptor_t*> out;
    const clap_plugin_factory_t* f = pluginFactory();
    if (!f) return out;
    uint32_t n = f->get_plugin_count(f);
    for (uint32_t i = 0; i < n; ++i) {
        if (const clap_plugin_descriptor_t* d = f->get_plugin_descriptor(f, i)) out.push_back(d);
    }
    return out;
}

// ============================================================= EventList

namespace {

// Rounds up to a multiple of 8, so that every event starts on an 8-byte boundary and its doubles
// and pointers can be read in place: 40 stays 40, 41 becomes 48.
constexpr std::size_t alignedSize(std::size_t bytes) { return (bytes + 7) & ~std::size_t(7); }

}  // namespace

EventList::EventList(std::size_t reserveEvents) {
    storage_.reserve(reserveEvents * 8);  // 64 bytes per event
    offsets_.reserve(reserveEvents);
    // The C callbacks find the list through this address, so the object must not move while a
    // plugin may read it.
    clap_.ctx = this;
    clap_.size = &EventList::clapSize;
    clap_.get = &EventList::clapGet;
}

// storage_ keeps its size, so a list reused for block after block stops allocating once it has
// held its largest load.
void EventList::clear() {
    offsets_.clear();
    used_ = 0;
}

// The pointer leads into storage_, and a later add() that grows the storage leaves it dangling.
const clap_event_header_t* EventList::get(uint32_t index) const {
    if (index >= offsets_.size()) return nullptr;
    return reinterpret_cast<const clap_event_header_t*>(reinterpret_cast<const uint8_t*>(storage_.data()) +
                                                        offsets_[index]);
}

// Appends a copy, so the caller's event may go out of scope at once. Events stand in the order
// they were added; if that is not time order, sortByTime() is needed before a plugin reads them.
void EventList::add(const clap_event_header_t* event) {
    std::size_t bytes = alignedSize(std::max<std::size_t>(event->size, sizeof(clap_event_header_t)));
    // storage_ counts in words of 8 bytes. It grows to double its size or to the need plus 64
    // words, whichever is more: a 40-byte event in an empty list gives max(0, 5 + 64) = 69 words.
    if (used_ + bytes > storage_.size() * 8) storage_.resize(std::max(storage_.size() * 2, (used_ + bytes) / 8 + 64));
    uint8_t* dst = reinterpret_cast<uint8_t*>(storage_.data()) + used_;
    // clear() leaves old bytes behind, so the room is zeroed first; this also covers the padding
    // after a size that is no multiple of 8.
    std::memset(dst, 0, bytes);
    std::memcpy(dst, event, event->size);
    offsets_.push_back(static_cast<uint32_t>(used_));
    used_ += bytes;
}

namespace {

// size must be that of the whole event struct and not of its header, because add() copies that
// many bytes.
clap_event_header_t header(uint16_t type, uint32_t time, uint32_t size) {
    clap_event_header_t h{};
    h.size = size;
    h.time = time;
    h.space_id = CLAP_CORE_EVENT_SPACE_ID;
    h.type = type;
    h.flags = 0;
    return h;
}

}  // namespace

void EventList::noteEvent(uint16_t type, uint32_t time, int16_t key, double velocity, int32_t noteId, int16_t port,
                          int16_t channel) {
    // Built on the stack; add() copies it before this returns.
    clap_event_note_t e{};
    e.header = header(type, time, sizeof(e));
    e.note_id = noteId;
    e.port_index = port;
    e.channel = channel;
    e.key = key;
    e.velocity = velocity;
    add(&e.header);
}

void EventList::noteOn(uint32_t time, int16_t key, double velocity, int32_t noteId, int16_t port, int16_t channel) {
    noteEvent(CLAP_EVENT_NOTE_ON, time, key, velocity, noteId, port, channel);
}

void EventList::noteOff(uint32_t time, int16_t key, double velocity, int32_t noteId, int16_t port, int16_t channel) {
    noteEvent(CLAP_EVENT_NOTE_OFF, time, key, velocity, noteId, port, channel);
}

void EventList::noteChoke(uint32_t time, int16_t key, int32_t noteId, int16_t port, int16_t channel) {
    noteEvent(CLAP_EVENT_NOTE_CHOKE, time, key, 0.0, noteId, port, channel);
}

namespace {

// A parameter event of `Event`'s kind with every field but its value filled.
template <class Event>
Event paramEvent(uint16_t type, uint32_t time, clap_id id, void* cookie, int32_t noteId, int16_t port,
                 int16_t channel, int16_t key) {
    Event e{};
    e.header = header(type, time, sizeof(e));
    e.param_id = id;
    e.cookie = cookie;
    e.note_id = noteId;
    e.port_index = port;
    e.channel = channel;
    e.key = key;
    return e;
}

}  // namespace

void EventList::paramValue(uint32_t time, clap_id id, double value, void* cookie, int32_t noteId, int16_t port,
                           int16_t channel, int16_t key) {
    auto e = paramEvent<clap_event_param_value_t>(CLAP_EVENT_PARAM_VALUE, time, id, cookie, noteId, port, channel, key);
    e.value = value;
    add(&e.header);
}

void EventList::paramMod(uint32_t time, clap_id id, double amount, void* cookie, int32_t noteId, int16_t port,
                         int16_t channel, int16_t key) {
    auto e = paramEvent<clap_event_param_mod_t>(CLAP_EVENT_PARAM_MOD, time, id, cookie, noteId, port, channel, key);
    e.amount = amount;
    add(&e.header);
}

void EventList::midi(uint32_t time, uint8_t status, uint8_t data1, uint8_t data2, uint16_t port) {
    clap_event_midi_t e{};
    e.header = header(CLAP_EVENT_MIDI, time, sizeof(e));
    e.port_index = port;
    // The status byte holds the kind and the channel together: 0x90 is a note-on for the first
    // channel, 0x91 for the second.
    e.data[0] = status;
    e.data[1] = data1;
    e.data[2] = data2;
    add(&e.header);
}

void EventList::transport(uint32_t time, const clap_event_transport_t& transport) {
    clap_event_transport_t e = transport;
    // The header is written anew, so the caller's own header fields are ignored and need not be
    // filled.
    e.header = header(CLAP_EVENT_TRANSPORT, time, sizeof(e));
    add(&e.header);
}

// Only the offsets are reordered; the events stay where they are, so pointers from get() remain
// good while their indices may change. The sort has to be stable: a parameter change added before
// a note-on of the same time must still come first.
void EventList::sortByTime() {
    std::stable_sort(offsets_.begin(), offsets_.end(), [this](uint32_t a, uint32_t b) {
        auto* base = reinterpret_cast<const uint8_t*>(storage_.data());
        return reinterpret_cast<const clap_event_header_t*>(base + a)->time <
               reinterpret_cast<const clap_event_header_t*>(base + b)->time;
    });
}

// Equal times count as sorted, and so does a list of no events or one, since the loop begins at 1.
bool EventList::isSorted() const {
    for (uint32_t i = 1; i < size(); ++i)
        if (get(i)->time < get(i - 1)->time) return false;
    return true;
}

uint32_t EventList::clapSize(const clap_input_events_t* list) {
    return static_cast<const EventList*>(list->ctx)->size();
}

// The plugin's index goes through get(), so one past the end gives null.
const clap_event_header_t* EventList::clapGet(const clap_input_events_t* list, uint32_t index) {
    return static_cast<const EventList*>(list->ctx)->get(index);
}

// ========================================================== OutputEvents

OutputEvents::OutputEvents(uint32_t capacityEvents, std::size_t capacityBytes)
    : storage_(capacityBytes / 8 + 1), offsets_(capacityEvents) {
    // Both tables got their full size above and push() does not grow them, so recording on the
    // audio thread allocates nothing. The byte capacity is turned into words with a spare one: 100
    // gives 100 / 8 + 1 = 13 words, or 104 bytes.
    clap_.ctx = this;
    clap_.try_push = &OutputEvents::clapTryPush;
}

// refuseAfter_ is left as it is, so a limit runs on over several blocks and does not start again
// with each.
void OutputEvents::clear() {
    used_ = 0;
    count_ = 0;
    refused_ = 0;
}

const clap_event_header_t* OutputEvents::get(uint32_t index) const {
    if (index >= count_) return nullptr;
    return reinterpret_cast<const clap_event_header_t*>(reinterpret_cast<const uint8_t*>(storage_.data()) +
                                                        offsets_[index]);
}

// Event type numbers have meaning only within their space, so events of other spaces are left out
// even when the number matches. The pointers hold until clear() lets later events overwrite them.
std::vector<const clap_event_header_t*> OutputEvents::ofType(uint16_t type) const {
    std::vector<const clap_event_header_t*> out;
    for (uint32_t i = 0; i < count_; ++i)
        if (get(i)->space_id == CLAP_CORE_EVENT_SPACE_ID && get(i)->type == type) out.push_back(get(i));
    return out;
}

// Copies the event into the fixed storage, or counts a refusal and leaves the recorded events as
// they were. It refuses a malformed event, one past the set limit, and one for which either table
// has no room.
bool OutputEvents::push(const clap_event_header_t* event) {
    if (!event || event->size < sizeof(clap_event_header_t)) {
        ++refused_;
        return false;
    }
    // A value of 2 accepts two events and refuses the third. A negative value is never counted
    // down, so it sets no limit.
    if (refuseAfter_ == 0) {
        ++refused_;
        return false;
    }
    std::size_t bytes = alignedSize(event->size);
    if (count_ >= offsets_.size() || used_ + bytes > storage_.size() * 8) {
        ++refused_;
        return false;
    }
    uint8_t* dst = reinterpret_cast<uint8_t*>(storage_.data()) + used_;
    std::memcpy(dst, event, event->size);
    offsets_[count_++] = static_cast<uint32_t>(used_);
    used_ += bytes;
    if (refuseAfter_ > 0) --refuseAfter_;
    return true;
}

bool OutputEvents::clapTryPush(const clap_output_events_t* list, const clap_event_header_t* event) {
    return static_cast<OutputEvents*>(list->ctx)->push(event);
}

// =============================================================== Streams

VectorOStream::VectorOStream(std::vector<uint8_t>& data, StreamOptions options) : data_(data), options_(options) {
    clap_.ctx = this;
    clap_.write = &VectorOStream::clapWrite;
}

// Takes as many bytes as the options allow and returns that number, so the writer has to loop over
// the rest. With chunk 4 and failAfter 10, writes of 8 bytes return 4, 4, 2 and then -1.
int64_t VectorOStream::clapWrite(const clap_ostream_t* stream, const void* buffer, uint64_t size) {
    auto* self = static_cast<VectorOStream*>(stream->ctx);
    ++self->calls_;
    if (self->options_.failAfter >= 0 && self->written_ >= static_cast<uint64_t>(self->options_.failAfter)) return -1;
    uint64_t n = size;
    if (self->options_.chunk > 0) n = std::min(n, self->options_.chunk);
    if (self->options_.failAfter >= 0)
        n = std::min(n, static_cast<uint64_t>(self->options_.failAfter) - self->written_);
    // A null buffer is an error only when there are bytes to take from it; an empty write returns
    // 0.
    if (n > 0 && !buffer) return -1;
    auto* bytes = static_cast<const uint8_t*>(buffer);
    self->data_.insert(self->data_.end(), bytes, bytes + n);
    self->written_ += n;
    return static_cast<int64_t>(n);
}

BufferIStream::BufferIStream(const uint8_t* data, std::size_t size, StreamOptions options)
    : data_(data), size_(size), options_(options) {
    // The stream reads the caller's memory without copying it, so the data must outlive the
    // stream.
    clap_.ctx = this;
    clap_.read = &BufferIStream::clapRead;
}

// Short reads work as in VectorOStream::clapWrite. At the end of the data n is 0, which CLAP reads
// as end of stream; if failAfter has been reached by then, the answer is -1 instead.
int64_t BufferIStream::clapRead(const clap_istream_t* stream, void* buffer, uint64_t size) {
    auto* self = static_cast<BufferIStream*>(stream->ctx);
    ++self->calls_;
    if (self->options_.failAfter >= 0 && self->pos_ >= static_cast<uint64_t>(self->options_.failAfter)) return -1;
    uint64_t n = std::min<uint64_t>(size, self->size_ - self->pos_);
    if (self->options_.chunk > 0) n = std::min(n, self->options_.chunk);
    if (self->options_.failAfter >= 0) n = std::min(n, static_cast<uint64_t>(self->options_.failAfter) - self->pos_);
    if (n > 0 && !buffer) return -1;
    if (n > 0) std::memcpy(buffer, self->data_ + self->pos_, n);
    self->pos_ += n;
    return static_cast<int64_t>(n);
}

// ====================================================== callback records

namespace {

// mainThreadOnly makes Host::record() count a call from any other thread as a violation.
struct CallInfo {
    const char* name;
    bool mainThreadOnly;
};

// Indexed by the value of HostCall, so the rows must keep the enum's order. The assertion below
// checks only their number: two swapped rows would compile and give calls the wrong name and
// thread rule. params.request_flush is false here because its rule is a different one, which
// record() applies itself.
constexpr CallInfo kCallInfo[] = {
    {"get_extension", false},
    {"request_restart", false},
    {"request_process", false},
    {"request_callback", false},
    {"params.rescan", true},
    {"params.clear", true},
    {"params.request_flush", false},
    {"state.mark_dirty", true},
    {"timer_support.register_timer", true},
    {"timer_support.unregister_timer", true},
    {"log.log", false},
    {"preset_load.on_error", true},
    {"preset_load.loaded", true},
    {"thread_check.is_main_thread", false},
    {"thread_check.is_audio_thread", false},
    {"gui.resize_hints_changed", false},
    {"gui.request_resize", false},
    {"gui.request_show", false},
    {"gui.request_hide", false},
    {"gui.closed", false},
    {"tail.changed", false},
    {"voice_info.changed", true},
    {"note_ports.supported_dialects", true},
    {"note_ports.rescan", true},
    {"audio_ports.is_rescan_flag_supported", true},
    {"audio_ports.rescan", true},
};
static_assert(sizeof(kCallInfo) / sizeof(kCallInfo[0]) == static_cast<std::size_t>(HostCall::Count));

}  // namespace

const char* hostCallName(HostCall call) {
    auto i = static_cast<std::size_t>(call);
    // A value outside the enum gets a name too, without a read past the table.
    return i < static_cast<std::size_t>(HostCall::Count) ? kCallInfo[i].name : "unknown";
}

bool hostCallIsMainThreadOnly(HostCall call) {
    auto i = static_cast<std::size_t>(call);
    return i < static_cast<std::size_t>(HostCall::Count) && kCallInfo[i].mainThreadOnly;
}

// Runs on whichever thread the plugin calls from, so it works with atomics and a fixed table:
// fetch_add gives every call a slot of its own. The counters go on after the table is full, so
// callCount() stays exact when the details no longer fit.
void Host::record(HostCall call) {
    bool main = isMainThread();
    bool audio = isAudioThread();
    bool violation = hostCallIsMainThreadOnly(call) && !main;
    // request_flush must not come from the audio thread
    if (call == HostCall::ParamsRequestFlush && audio) violation = true;
    callCounts_[static_cast<std::size_t>(call)].fetch_add(1, std::memory_order_relaxed);
    if (violation) violationCount_.fetch_add(1, std::memory_order_relaxed);
    uint32_t slot = recordCount_.fetch_add(1, std::memory_order_relaxed);
    if (slot >= kMaxRecords) return;
    RecordSlot& s = records_[slot];
    s.record.call = call;
    s.record.thread = std::this_thread::get_id();
    s.record.onMainThread = main;
    s.record.onAudioThread = audio;
    s.record.violation = violation;
    // The slot number is handed out before the slot is filled, so recordCount_ does not prove that
    // a record is complete. This release pairs with the acquire in calls(): a reader that sees
    // ready also sees the fields written above.
    s.ready.store(true, std::memory_order_release);
}

uint32_t Host::callCount(HostCall call) const {
    return callCounts_[static_cast<std::size_t>(call)].load(std::memory_order_relaxed);
}

std::vector<CallRecord> Host::calls() const {
    std::vector<CallRecord> out;
    // The count runs on past the table, so it is clipped before it is used as a bound. Slots taken
    // but not yet filled are skipped below.
    uint32_t n = std::min(recordCount_.load(std::memory_order_acquire), kMaxRecords);
    for (uint32_t i = 0; i < n; ++i)
        if (records_[i].ready.load(std::memory_order_acquire)) out.push_back(records_[i].record);
    return out;
}

// Picked from the stored records, so a violation after the first kMaxRecords calls is in
// violationCount_ but not in this list.
std::vector<CallRecord> Host::violations() const {
    std::vector<CallRecord> out;
    for (const CallRecord& r : calls())
        if (r.violation) out.push_back(r);
    return out;
}

// Uses the slot scheme of record(). snprintf cuts the message to kLogChars - 1 characters and ends
// it with a zero; a null message is kept as an empty one.
void Host::logMessage(int32_t severity, const char* msg) {
    if (options_.echoLog) std::fprintf(stderr, "[plugin log %d] %s\n", severity, msg ? msg : "");
    uint32_t slot = logCount_.fetch_add(1, std::memory_order_relaxed);
    if (slot >= kMaxLogs) return;
    LogSlot& s = logs_[slot];
    s.severity = severity;
    s.onAudioThread = isAudioThread();
    std::snprintf(s.text, kLogChars, "%s", msg ? msg : "");
    s.ready.store(true, std::memory_order_release);
}

std::vector<LogEntry> Host::logs() const {
    std::vector<LogEntry> out;
    uint32_t n = std::min(logCount_.load(std::memory_order_acquire), kMaxLogs);
    for (uint32_t i = 0; i < n; ++i)
        if (logs_[i].ready.load(std::memory_order_acquire))
            out.push_back(LogEntry{logs_[i].severity, logs_[i].text, logs_[i].onAudioThread});
    return out;
}

// Meant for a moment when the plugin makes no calls: a slot being filled on another thread could
// become ready again after its flag was cleared. The flags have to fall with the counts, or
// calls() could take an old record for a new one once its slot is handed out again.
void Host::clearRecords() {
    uint32_t n = std::min(recordCount_.load(), kMaxRecords);
    for (uint32_t i = 0; i < n; ++i) records_[i].ready.store(false);
    recordCount_.store(0);
    for (auto& c : callCounts_) c.store(0);
    violationCount_.store(0);
    uint32_t m = std::min(logCount_.load(), kMaxLogs);
    for (uint32_t i = 0; i < m; ++i) logs_[i].ready.store(false);
    logCount_.store(0);
    std::lock_guard<std::mutex> lock(presetMutex_);
    presetErrors_.clear();
    presetsLoaded_.clear();
}

// ======================================================= host callbacks

struct HostCallbacks {
    // host_data was set to the Host in its constructor; this is how the static callbacks get back
    // to their object.
    static Host* self(const clap_host_t* h) { return static_cast<Host*>(h->host_data); }

    static const void* getExtension(const clap_host_t* h, const char* id) {
        Host* host = self(h);
        // Recorded before the lookup, so a request for an extension the host does not offer is
        // counted as well.
        host->record(HostCall::GetExtension);
        return host->hostExtension(id);
    }
    static void requestRestart(const clap_host_t* h) {
        self(h)->record(HostCall::RequestRestart);
    }
    static void requestProcess(const clap_host_t* h) {
        self(h)->record(HostCall::RequestProcess);
    }
    static void requestCallback(const clap_host_t* h) {
        self(h)->record(HostCall::RequestCallback);
        // Only noted here; the plugin's on_main_thread runs when pumpMainThread() is next called.
        // Several requests before that collapse into one.
        self(h)->callbackRequested_.store(true);
    }

    // params
    static void paramsRescan(const clap_host_t* h, clap_param_rescan_flags) { self(h)->record(HostCall::ParamsRescan); }
    static void paramsClear(const clap_host_t* h, clap_id, clap_param_clear_flags) {
        self(h)->record(HostCall::ParamsClear);
    }
    static void paramsRequestFlush(const clap_host_t* h) {
        self(h)->record(HostCall::ParamsRequestFlush);
    }

    // state
    static void stateMarkDirty(const clap_host_t* h) { self(h)->record(HostCall::StateMarkDirty); }

    // timers
    static bool timerRegister(const clap_host_t* h, uint32_t periodMs, clap_id* timerId) {
        Host* host = self(h);
        host->record(HostCall::TimerRegister);
        // The call is already recorded when it is refused, and *timerId stays untouched.
        if (!timerId || host->options_.timerRefuses) return false;
        std::lock_guard<std::mutex> lock(host->timerMutex_);
        // Ids count up and are not taken back on unregistering, so an old id does not come to mean
        // a newer timer.
        clap_id id = host->nextTimerId_++;
        host->timers_.push_back(Host::Timer{id, periodMs, 0.0});
        *timerId = id;
        return true;
    }
    static bool timerUnregister(const clap_host_t* h, clap_id timerId) {
        Host* host = self(h);
        host->record(HostCall::TimerUnregister);
        std::lock_guard<std::mutex> lock(host->timerMutex_);
        auto it = std::find_if(host->timers_.begin(), host->timers_.end(),
                               [timerId](const Host::Timer& t) { return t.id == timerId; });
        if (it == host->timers_.end()) return false;
        host->timers_.erase(it);
        return true;
    }

    // log
    static void log(const clap_host_t* h, clap_log_severity severity, const char* msg) {
        self(h)->record(HostCall::Log);
        self(h)->logMessage(severity, msg);
    }

    // preset-load
    static void presetOnError(const clap_host_t* h, uint32_t kind, const char* location, const char* key,
                              int32_t osError, const char* msg) {
        Host* host = self(h);
        host->record(HostCall::PresetLoadOnError);
        // presetErrors() copies the list under the same lock; loadPreset() compares its length
        // before and after a load to find the message that belongs to it.
        std::lock_guard<std::mutex> lock(host->presetMutex_);
        host->presetErrors_.push_back(
            PresetError{kind, location ? location : "", key ? key : "", osError, msg ? msg : ""});
    }
    static void presetLoaded(const clap_host_t* h, uint32_t kind, const char* location, const char* key) {
        Host* host = self(h);
        host->record(HostCall::PresetLoadLoaded);
        std::lock_guard<std::mutex> lock(host->presetMutex_);
        host->presetsLoaded_.push_back(PresetLoaded{kind, location ? location : "", key ? key : ""});
    }

    // thread check
    static bool isMainThread(const clap_host_t* h) {
        // Asking is itself recorded, so a plugin that checks its thread often also fills the
        // record table.
        self(h)->record(HostCall::ThreadCheckIsMain);
        return self(h)->isMainThread();
    }
    static bool isAudioThread(const clap_host_t* h) {
        self(h)->record(HostCall::ThreadCheckIsAudio);
        return self(h)->isAudioThread();
    }

    // gui
    static void guiResizeHintsChanged(const clap_host_t* h) { self(h)->record(HostCall::GuiResizeHintsChanged); }
    static bool guiRequestResize(const clap_host_t* h, uint32_t, uint32_t) {
        self(h)->record(HostCall::GuiRequestResize);
        // The request is accepted but no size is stored or applied; a caller that wants the
        // editor's size asks guiSize().
        return true;
    }
    static bool guiRequestShow(const clap_host_t* h) {
        self(h)->record(HostCall::GuiRequestShow);
        return false;
    }
    static bool guiRequestHide(const clap_host_t* h) {
        self(h)->record(HostCall::GuiRequestHide);
        return false;
    }
    static void guiClosed(const clap_host_t* h, bool) { self(h)->record(HostCall::GuiClosed); }

    // tail, voice info, ports
    static void tailChanged(const clap_host_t* h) { self(h)->record(HostCall::TailChanged); }
    static void voiceInfoChanged(const clap_host_t* h) { self(h)->record(HostCall::VoiceInfoChanged); }
    static uint32_t notePortsSupportedDialects(const clap_host_t* h) {
        self(h)->record(HostCall::NotePortsSupportedDialects);
        return CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
    }
    static void notePortsRescan(const clap_host_t* h, uint32_t) { self(h)->record(HostCall::NotePortsRescan); }
    static bool audioPortsIsRescanFlagSupported(const clap_host_t* h, uint32_t) {
        self(h)->record(HostCall::AudioPortsIsRescanFlagSupported);
        return false;
    }
    static void audioPortsRescan(const clap_host_t* h, uint32_t) { self(h)->record(HostCall::AudioPortsRescan); }
};

namespace {

// These tables hold functions only, and each function finds its Host through the clap_host_t it is
// given, so all Hosts share them. The initialisers are positional and must follow the field order
// of CLAP's structs.
const clap_host_params_t kHostParams = {&HostCallbacks::paramsRescan, &HostCallbacks::paramsClear,
                                        &HostCallbacks::paramsRequestFlush};
const clap_host_state_t kHostState = {&HostCallbacks::stateMarkDirty};
const clap_host_timer_support_t kHostTimer = {&HostCallbacks::timerRegister, &HostCallbacks::timerUnregister};
const clap_host_log_t kHostLog = {&HostCallbacks::log};
const clap_host_preset_load_t kHostPresetLoad = {&HostCallbacks::presetOnError, &HostCallbacks::presetLoaded};
const clap_host_thread_check_t kHostThreadCheck = {&HostCallbacks::isMainThread, &HostCallbacks::isAudioThread};
const clap_host_gui_t kHostGui = {&HostCallbacks::guiResizeHintsChanged, &HostCallbacks::guiRequestResize,
                                  &HostCallbacks::guiRequestShow, &HostCallbacks::guiRequestHide,
                                  &HostCallbacks::guiClosed};
const clap_host_tail_t kHostTail = {&HostCallbacks::tailChanged};
const clap_host_voice_info_t kHostVoiceInfo = {&HostCallbacks::voiceInfoChanged};
const clap_host_note_ports_t kHostNotePorts = {&HostCallbacks::notePortsSupportedDialects,
                                               &HostCallbacks::notePortsRescan};
const clap_host_audio_ports_t kHostAudioPorts = {&HostCallbacks::audioPortsIsRescanFlagSupported,
                                                 &HostCallbacks::audioPortsRescan};

}  // namespace

// An extension switched off in the options answers null just as an unknown id does, so a plugin
// can be run against a host that lacks it. Ids are compared as text, because the plugin's
// constants have addresses of their own.
const void* Host::hostExtension(const char* id) const {
    if (!id) return nullptr;
    auto is = [id](const char* want) { return std::strcmp(id, want) == 0; };
    if (is(CLAP_EXT_PARAMS)) return options_.params ? &kHostParams : nullptr;
    if (is(CLAP_EXT_STATE)) return options_.state ? &kHostState : nullptr;
    if (is(CLAP_EXT_TIMER_SUPPORT)) return options_.timerSupport ? &kHostTimer : nullptr;
    if (is(CLAP_EXT_LOG)) return options_.log ? &kHostLog : nullptr;
    if (is(CLAP_EXT_PRESET_LOAD) || is(CLAP_EXT_PRESET_LOAD_COMPAT))
        return options_.presetLoad ? &kHostPresetLoad : nullptr;
    if (is(CLAP_EXT_THREAD_CHECK)) return options_.threadCheck ? &kHostThreadCheck : nullptr;
    if (is(CLAP_EXT_GUI)) return options_.gui ? &kHostGui : nullptr;
    if (is(CLAP_EXT_TAIL)) return options_.tail ? &kHostTail : nullptr;
    if (is(CLAP_EXT_VOICE_INFO)) return options_.voiceInfo ? &kHostVoiceInfo : nullptr;
    if (is(CLAP_EXT_NOTE_PORTS)) return options_.notePorts ? &kHostNotePorts : nullptr;
    if (is(CLAP_EXT_AUDIO_PORTS)) return options_.audioPorts ? &kHostAudioPorts : nullptr;
    return nullptr;
}

// ================================================================== Host

Host::Host() : Host(Options{}) {}

// The thread that constructs the Host becomes its main thread, against which record() judges
// calls, so the Host belongs on the thread that will create and drive the plugin.
Host::Host(Options options)
    : options_(std::move(options)),
      records_(new RecordSlot[kMaxRecords]),
      logs_(new LogSlot[kMaxLogs]) {
    clapHost_.clap_version = CLAP_VERSION;
    clapHost_.host_data = this;
    // Points into options_, so the name must not change while a plugin can read it.
    clapHost_.name = options_.name.c_str();
    clapHost_.vendor = "lumbra";
    clapHost_.url = "";
    clapHost_.version = "1.0.0";
    clapHost_.get_extension = &HostCallbacks::getExtension;
    clapHost_.request_restart = &HostCallbacks::requestRestart;
    clapHost_.request_process = &HostCallbacks::requestProcess;
    clapHost_.request_callback = &HostCallbacks::requestCallback;

    mainThread_ = std::this_thread::get_id();
    // audioLoop() begins by taking this lock, so the new thread cannot get to a job before
    // audioThreadId_ is stored.
    std::unique_lock<std::mutex> lock(jobMutex_);
    audioThread_ = std::thread([this] { audioLoop(); });
    audioThreadId_ = audioThread_.get_id();
}

Host::~Host() {
    // Comes first because stopping a plugin that is still processing needs the audio thread alive.
    destroy();
    {
        // Setting quit_ under the lock means the thread cannot test it, find it false and fall
        // asleep after the notification has passed.
        std::lock_guard<std::mutex> lock(jobMutex_);
        quit_ = true;
    }
    jobCv_.notify_all();
    if (audioThread_.joinable()) audioThread_.join();
}

// Waits for a job, runs it and reports it done, until told to quit. job_ is looked at before
// quit_, so a job already posted still runs and its caller is released.
void Host::audioLoop() {
    std::unique_lock<std::mutex> lock(jobMutex_);
    for (;;) {
        jobCv_.wait(lock, [this] { return quit_ || job_ != nullptr; });
        if (job_) {
            // Points at the caller's function, which stays alive because runOnAudioThread() does
            // not return before jobDone_ is set. The lock is let go during the run, so that a long
            // job does not hold up whoever needs jobMutex_.
            const std::function<void()>* job = job_;
            lock.unlock();
            (*job)();
            lock.lock();
            // Without this the loop would find the same job again and run it a second time.
            job_ = nullptr;
            jobDone_ = true;
            // One condition variable serves both directions, and each waiter tests its own
            // predicate, so all of them have to be woken.
            jobCv_.notify_all();
            continue;
        }
        if (quit_) return;
    }
}

// Returns only after fn has finished, so fn may use the caller's locals by reference. On the audio
// thread it calls fn directly, because posting a job there would make the thread wait for itself.
// There is a single job slot, so jobs must come from one thread at a time.
void Host::runOnAudioThread(const std::function<void()>& fn) {
    if (isAudioThread()) {
        fn();
        return;
    }
    std::unique_lock<std::mutex> lock(jobMutex_);
    job_ = &fn;
    jobDone_ = false;
    jobCv_.notify_all();
    jobCv_.wait(lock, [this] { return jobDone_; });
}

// Set these while no block is running, as nothing locks them. They are called around process and
// around the flush of an active plugin, not around start, stop or reset.
void Host::setAudioHooks(std::function<void()> before, std::function<void()> after) {
    beforeAudio_ = std::move(before);
    afterAudio_ = std::move(after);
}

// Destroys the current plugin first, even if the new one then cannot be made. plugin_ is set only
// after init has succeeded, so until then the other methods act as if there were no plugin.
bool Host::create(const Module& module, const std::string& pluginId, std::string& error) {
    destroy();
    const clap_plugin_factory_t* factory = module.pluginFactory();
    if (!factory) {
        error = "module " + module.path() + " has no plugin factory";
        return false;
    }
    std::vector<const clap_plugin_descriptor_t*> descs = module.descriptors();
    std::string id = pluginId;
    if (id.empty()) {
        // An empty id is accepted only when there is a single plugin to mean; the size is tested
        // first, so descs[0] exists when it is read.
        if (descs.size() != 1 || !descs[0]->id) {
            error = "module " + module.path() + " holds " + std::to_string(descs.size()) +
                    " plugins; choose one with its id";
            return false;
        }
        id = descs[0]->id;
    } else {
        // Looking the id up first gives an unknown id a message of its own, apart from that of a
        // factory that fails to create a plugin it lists.
        bool found = std::any_of(descs.begin(), descs.end(),
                                 [&id](const clap_plugin_descriptor_t* d) { return d->id && id == d->id; });
        if (!found) {
            error = "no plugin with id '" + id + "' in " + module.path();
            return false;
        }
    }
    const clap_plugin_t* p = factory->create_plugin(factory, &clapHost_, id.c_str());
    if (!p) {
        error = "the factory did not create plugin '" + id + "'";
        return false;
    }
    if (!p->init(p)) {
        // The host owns the plugin from create_plugin on, so it has to destroy it even when init
        // fails.
        p->destroy(p);
        error = "plugin '" + id + "' failed to initialise";
        return false;
    }
    plugin_ = p;
    return true;
}

// Null without a plugin as well as without the extension, so callers need to test only this one
// result before they use plugin_.
const void* Host::extension(const char* id) const {
    if (!plugin_) return nullptr;
    return plugin_->get_extension(plugin_, id);
}

// An active plugin is refused, so a new rate or block size needs deactivate() first. The output
// buffers are sized for maxFrames here, which spares processBlock() any allocation for them.
bool Host::activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames) {
    if (!plugin_ || active_) return false;
    // Two channels unless the first output port says otherwise. Only that port gets buffers.
    uint32_t channels = 2;
    if (auto* ports = ext<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS)) {
        clap_audio_port_info_t info{};
        if (ports->count(plugin_, false) > 0 && ports->get(plugin_, 0, false, &info)) channels = info.channel_count;
    }
    // At least one sample per channel, so that data() is a usable pointer even for maxFrames 0.
    outputs_.assign(channels, std::vector<float>(std::max<uint32_t>(maxFrames, 1), 0.0f));
    outputPtrs_.resize(channels);
    // Taken after the vectors have their final size; resizing a channel later would leave these
    // pointers, and outputBuffer_ with them, dangling.
    for (uint32_t c = 0; c < channels; ++c) outputPtrs_[c] = outputs_[c].data();
    outputBuffer_ = clap_audio_buffer_t{};
    outputBuffer_.data32 = outputPtrs_.data();
    outputBuffer_.channel_count = channels;
    if (!plugin_->activate(plugin_, sampleRate, minFrames, maxFrames)) return false;
    active_ = true;
    sampleRate_ = sampleRate;
    maxFrames_ = maxFrames;
    steadyTime_ = 0;
    return true;
}

void Host::deactivate() {
    if (!plugin_ || !active_) return;
    // CLAP requires processing to have stopped before deactivate.
    if (processing_) stopProcessing();
    plugin_->deactivate(plugin_);
    active_ = false;
}

// Takes down the editor, the processing and the activation before the plugin itself, while plugin_
// is still set, because each of those steps calls into the plugin. Does nothing without a plugin.
void Host::destroy() {
    if (!plugin_) return;
    if (guiOpen_) closeGui();
    deactivate();
    plugin_->destroy(plugin_);
    plugin_ = nullptr;
    std::lock_guard<std::mutex> lock(timerMutex_);
    // Timers the plugin left registered go with it, so a later plugin is not called with ids it
    // never asked for.
    timers_.clear();
}

bool Host::startProcessing() {
    if (!plugin_ || !active_ || processing_) return false;
    bool ok = false;
    // ok is written on the audio thread and read here only after the job is done; the handover
    // through jobMutex_ makes that safe without an atomic.
    runOnAudioThread([&] { ok = plugin_->start_processing(plugin_); });
    processing_ = ok;
    return ok;
}

void Host::stopProcessing() {
    if (!plugin_ || !processing_) return;
    runOnAudioThread([&] { plugin_->stop_processing(plugin_); });
    processing_ = false;
}

// Needs an active plugin but not a processing one. steadyTime_ runs on, since only activate() sets
// it back to 0.
void Host::reset() {
    if (!plugin_ || !active_) return;
    runOnAudioThread([&] { plugin_->reset(plugin_); });
}

// Runs one block on the current thread, which has to be the audio thread: process() gets there
// through a job and processHere() checks for it. More frames than maxFrames_ are refused, because
// the buffers end there.
clap_process_status Host::processBlock(uint32_t frames, const EventList* in, OutputEvents* out) {
    if (!plugin_ || !processing_ || frames > maxFrames_) return CLAP_PROCESS_ERROR;
    // The block starts silent, so a plugin that writes nothing does not repeat the sound of the
    // last one.
    for (auto& ch : outputs_) std::fill(ch.begin(), ch.begin() + frames, 0.0f);
    // ownOut_ starts empty for each block. A list passed in by the caller is not cleared, so its
    // events gather over several blocks until the caller clears it.
    if (!out) {
        ownOut_.clear();
        out = &ownOut_;
    }
    clap_process_t p{};
    p.steady_time = steadyTime_;
    p.frames_count = frames;
    p.transport = transport_;
    p.audio_inputs = nullptr;
    p.audio_inputs_count = 0;
    p.audio_outputs = &outputBuffer_;
    p.audio_outputs_count = 1;
    p.in_events = in ? in->clap() : emptyIn_.clap();
    p.out_events = out->clap();
    // The host's own preparation is finished by now, so only the plugin's work lies between the
    // two hooks.
    if (beforeAudio_) beforeAudio_();
    clap_process_status status = plugin_->process(plugin_, &p);
    if (afterAudio_) afterAudio_();
    // Advances whatever status the plugin returned: blocks of 64, 64 and 32 frames start at 0, 64
    // and 128.
    steadyTime_ += frames;
    return status;
}

clap_process_status Host::process(uint32_t frames, const EventList* in, OutputEvents* out) {
    clap_process_status status = CLAP_PROCESS_ERROR;
    runOnAudioThread([&] { status = processBlock(frames, in, out); });
    return status;
}

// For code that already runs in a job on the audio thread and renders block after block without a
// handover for each. Elsewhere it answers with an error and does not switch threads.
clap_process_status Host::processHere(uint32_t frames, const EventList* in, OutputEvents* out) {
    if (!isAudioThread()) return CLAP_PROCESS_ERROR;
    return processBlock(frames, in, out);
}

// ---- parameters

bool Host::flushParams(const EventList* in, OutputEvents* out) {
    auto* params = ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    if (!params || !params->flush) return false;
    if (!out) {
        ownOut_.clear();
        out = &ownOut_;
    }
    const clap_input_events_t* inList = in ? in->clap() : emptyIn_.clap();
    // CLAP wants flush on the audio thread while the plugin is active and on the main thread
    // otherwise. The hooks go with the audio path only.
    if (active_) {
        runOnAudioThread([&] {
            if (beforeAudio_) beforeAudio_();
            params->flush(plugin_, inList, out->clap());
            if (afterAudio_) afterAudio_();
        });
    } else {
        params->flush(plugin_, inList, out->clap());
    }
    return true;
}

bool Host::paramValue(clap_id id, double& value) const {
    auto* params = ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    return params && params->get_value(plugin_, id, &value);
}

uint32_t Host::paramCount() const {
    auto* params = ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    return params ? params->count(plugin_) : 0;
}

bool Host::paramInfo(uint32_t index, clap_param_info_t& info) const {
    auto* params = ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    // Cleared before the plugin is asked, so a failed call does not leave the previous parameter's
    // data in info.
    info = clap_param_info_t{};
    return params && params->get_info(plugin_, index, &info);
}

// The key comes from an extension of lumbra's own, so a plugin without it gives false and key
// keeps its value. The buffer has room for 255 characters and the closing zero.
bool Host::paramKey(clap_id id, std::string& key) const {
    auto* keys = ext<lumbra_plugin_param_keys_t>(LUMBRA_EXT_PARAM_KEYS);
    char buf[256] = {};
    if (!keys || !keys->get_key || !keys->get_key(plugin_, id, buf, sizeof buf)) return false;
    key = buf;
    return true;
}

// Tries names, then keys, then ids, each over all parameters, so a parameter named "12" wins over
// the one whose id is 12. Each candidate overwrites info, which therefore means nothing when the
// answer is false.
bool Host::findParam(const std::string& nameKeyOrId, clap_param_info_t& info) const {
    uint32_t n = paramCount();
    for (uint32_t i = 0; i < n; ++i) {
        if (paramInfo(i, info) && nameKeyOrId == info.name) return true;
    }
    std::string key;
    for (uint32_t i = 0; i < n; ++i) {
        if (paramInfo(i, info) && paramKey(info.id, key) && nameKeyOrId == key) return true;
    }
    const std::string& t = nameKeyOrId;
    // Only plain digits are read as an id, so "-1" or "12a" is not half accepted by strtoul.
    if (!t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        unsigned long id = std::strtoul(t.c_str(), nullptr, 10);
        for (uint32_t i = 0; i < n; ++i)
            if (paramInfo(i, info) && info.id == id) return true;
    }
    return false;
}

// ---- state

bool Host::saveState(std::vector<uint8_t>& data, StreamOptions options) {
    auto* state = ext<clap_plugin_state_t>(CLAP_EXT_STATE);
    if (!state) return false;
    // Emptied only once the extension is known to exist; without it the caller's old bytes remain.
    // After a failed save, data holds what was written up to that point.
    data.clear();
    VectorOStream stream(data, options);
    return state->save(plugin_, stream.clap());
}

bool Host::loadState(const std::vector<uint8_t>& data, StreamOptions options) {
    auto* state = ext<clap_plugin_state_t>(CLAP_EXT_STATE);
    if (!state) return false;
    // The options can make reads short or let them fail midway, to try how the plugin's load copes
    // with either.
    BufferIStream stream(data.data(), data.size(), options);
    return state->load(plugin_, stream.clap());
}

// ---- presets

const clap_plugin_preset_load_t* Host::presetLoadExt() const {
    auto* p = ext<clap_plugin_preset_load_t>(CLAP_EXT_PRESET_LOAD);
    if (!p) p = ext<clap_plugin_preset_load_t>(CLAP_EXT_PRESET_LOAD_COMPAT);
    return p;
}

// On refusal error gets the most telling text at hand: the message the plugin reported through
// on_error, else the newest log line of at least warning level, else a general phrase.
bool Host::loadPreset(uint32_t locationKind, const std::string& location, const std::string& loadKey,
                      std::string& error) {
    const clap_plugin_preset_load_t* pl = presetLoadExt();
    if (!pl) {
        error = "the plugin has no preset-load extension";
        return false;
    }
    // Both marks are taken before the call, so that a message left by an earlier load is not
    // quoted for this one.
    std::size_t errorsBefore = presetErrors().size();
    uint32_t logsBefore = std::min(logCount_.load(), kMaxLogs);
    // CLAP expects a null location for presets held in the plugin itself. For the other kinds an
    // empty location is passed on as an empty string.
    const char* loc = (locationKind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN && location.empty()) ? nullptr
                                                                                                     : location.c_str();
    if (pl->from_location(plugin_, locationKind, loc, loadKey.c_str())) return true;
    std::vector<PresetError> errors = presetErrors();
    if (errors.size() > errorsBefore && !errors.back().message.empty()) {
        error = errors.back().message;
        return false;
    }
    std::vector<LogEntry> all = logs();
    // Goes from the newest entry back to the mark: with 5 entries and logsBefore 3 it looks at
    // entries 4 and 3.
    for (std::size_t i = all.size(); i > logsBefore; --i) {
        if (all[i - 1].severity >= CLAP_LOG_WARNING && !all[i - 1].message.empty()) {
            error = all[i - 1].message;
            return false;
        }
    }
    error = "the plugin refused the preset";
    return false;
}

// Returns a copy, so the caller can walk it without the lock while the plugin may add more.
std::vector<PresetError> Host::presetErrors() const {
    std::lock_guard<std::mutex> lock(presetMutex_);
    return presetErrors_;
}

std::vector<PresetLoaded> Host::presetsLoaded() const {
    std::lock_guard<std::mutex> lock(presetMutex_);
    return presetsLoaded_;
}

std::vector<PresetNote> Host::presetNotes() const {
    std::vector<PresetNote> notes;
    // The local variable hides the member template of the same name, hence the this->.
    auto* ext = this->ext<lumbra_plugin_preset_notes_t>(LUMBRA_EXT_PRESET_NOTES);
    if (!ext || !ext->count || !ext->get) return notes;
    const uint32_t count = ext->count(plugin_);
    for (uint32_t i = 0; i < count; ++i) {
        char text[1024] = {};
        PresetNote note;
        // A note the plugin does not deliver is left out, so the list can be shorter than count.
        if (ext->get(plugin_, i, &note.line, text, sizeof text)) {
            note.text = text;
            notes.push_back(std::move(note));
        }
    }
    return notes;
}

// ---- main-thread services

bool Host::pumpMainThread() {
    // The flag is cleared before the plugin is called, so a request made from inside
    // on_main_thread is kept for the next pump. Without a plugin the flag is not touched.
    if (!plugin_ || !callbackRequested_.exchange(false)) return false;
    plugin_->on_main_thread(plugin_);
    return true;
}

std::vector<Host::Timer> Host::timers() const {
    std::lock_guard<std::mutex> lock(timerMutex_);
    return timers_;
}

void Host::fireTimers() {
    auto* t = ext<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT);
    if (!t) return;
    // Each timer fires once, whatever its period. timers() returns a copy, so the plugin may
    // register or unregister timers from on_timer without disturbing this loop or waiting on a
    // held timerMutex_.
    for (const Timer& timer : timers()) t->on_timer(plugin_, timer.id);
}

// Moves simulated time on by ms and fires each timer as often as its period fits, carrying the
// rest over: a period of 30 and a step of 100 give three calls and leave 10 ms.
void Host::advanceTimers(double ms) {
    auto* t = ext<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT);
    std::vector<clap_id> due;
    {
        std::lock_guard<std::mutex> lock(timerMutex_);
        for (Timer& timer : timers_) {
            timer.elapsedMs += ms;
            // A period of 0 counts as 1 ms; with 0 the loop below would never end.
            double period = std::max<uint32_t>(timer.periodMs, 1);
            while (timer.elapsedMs >= period) {
                timer.elapsedMs -= period;
                due.push_back(timer.id);
            }
        }
    }
    // By now the lock is released, which matters because on_timer may call back into timerRegister
    // or timerUnregister. Calls come grouped by timer, in the order of registration.
    if (!t) return;
    for (clap_id id : due) t->on_timer(plugin_, id);
}


// ---- editor

const clap_plugin_gui_t* Host::gui() const { return ext<clap_plugin_gui_t>(CLAP_EXT_GUI); }

// Follows the order CLAP sets for an X11 editor: check the api, create, set the parent, show. An
// editor that is already open is closed first. A floating one has no parent, so parentWindow is
// ignored for it.
bool Host::openGui(unsigned long parentWindow, std::string& error, bool floating) {
    const clap_plugin_gui_t* g = gui();
    if (!g) {
        error = "the plugin has no gui extension";
        return false;
    }
    if (guiOpen_) closeGui();
    if (!g->is_api_supported(plugin_, CLAP_WINDOW_API_X11, floating)) {
        error = "the plugin does not support the x11 window api";
        return false;
    }
    if (!g->create(plugin_, CLAP_WINDOW_API_X11, floating)) {
        error = "gui create failed";
        return false;
    }
    // Set right after create, because closeGui() does nothing without it and the failures below
    // rely on closeGui() to destroy the half-opened editor.
    guiOpen_ = true;
    if (!floating) {
        clap_window_t window{};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parentWindow;
        if (!g->set_parent(plugin_, &window)) {
            error = "gui set_parent failed";
            closeGui();
            return false;
        }
    }
    if (!g->show(plugin_)) {
        error = "gui show failed";
        closeGui();
        return false;
    }
    return true;
}

// guiOpen_ keeps the editor from being destroyed twice. The plugin must still exist here, which is
// why destroy() calls this before anything else.
void Host::closeGui() {
    const clap_plugin_gui_t* g = gui();
    if (!g || !guiOpen_) return;
    g->hide(plugin_);
    g->destroy(plugin_);
    guiOpen_ = false;
}

bool Host::guiSize(uint32_t& width, uint32_t& height) const {
    const clap_plugin_gui_t* g = gui();
    // get_size is asked only while the editor is open; otherwise width and height keep the
    // caller's values.
    return g && guiOpen_ && g->get_size(plugin_, &width, &height);
}

}  // namespace lumbra::host
