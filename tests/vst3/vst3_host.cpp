/*
 * Drives a VST3 plug-in from the host's side for tests. Bundle supplies the class that Instance
 * creates; Instance then passes state, blocks and parameters to the one object behind its three
 * interface pointers. Calls back from the plug-in land in Handler, while an editor registers its
 * timers and descriptors with Frame, whose clock moves only in run(). Instance and Handler share
 * the lock and the inSetState flag, which is how a restart made from within a state load is
 * recognized. An Instance must be destroyed before its Bundle is unloaded, since its code lives in
 * that module.
 */
#include "vst3_host.h"

#include <poll.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/eventlist.h"
#include "public.sdk/source/vst/hosting/parameterchanges.h"
#include "public.sdk/source/vst/hosting/plugprovider.h"
#include "public.sdk/source/vst/vstpresetfile.h"

namespace vst3test {

namespace {

// The host application every instance is initialized with.
Vst::HostApplication& hostApplication() {
    // Built on first use and kept until the process ends, because the plugin context and the
    // module's factory are given its address.
    static Vst::HostApplication host;
    return host;
}

// How long a handler waits for the lock before it counts a hang.
constexpr std::chrono::milliseconds kPatience{1000};

IPtr<MemoryStream> streamOf(const void* data, size_t size) {
    // owned() takes over the reference that new gives, so the stream is freed with the last IPtr.
    IPtr<MemoryStream> stream = owned(new MemoryStream);
    int32 written = 0;
    stream->write(const_cast<void*>(data), static_cast<int32>(size), &written);
    // Writing leaves the position at the end; without the rewind the plug-in would read zero
    // bytes.
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    return stream;
}

}  // namespace

// ---- Handler -----------------------------------------------------------

tresult PLUGIN_API Handler::beginEdit(Vst::ParamID) { return kResultOk; }
tresult PLUGIN_API Handler::performEdit(Vst::ParamID, Vst::ParamValue) {
    ++edits;
    return kResultOk;
}
tresult PLUGIN_API Handler::endEdit(Vst::ParamID) { return kResultOk; }

tresult PLUGIN_API Handler::restartComponent(int32 flags) {
    ++restarts;
    restartFlags |= flags;
    if (inSetState) ++restartsInsideSetState;
    // When setState holds the lock and the component calls back on the same thread, take() waits
    // the full 1000 ms and fails, which adds one to hangs. give() follows a successful take only:
    // releasing a binary semaphore that is already free is undefined.
    if (lock) {
        if (lock->take(kPatience))
            lock->give();
        else
            ++hangs;
    }
    return kResultOk;
}

tresult PLUGIN_API Handler::setDirty(TBool) {
    ++dirty;
    return kResultOk;
}

// Hands out pointers without addRef, as the count is a constant 1 and the test owns the handler.
// Each cast picks one base, since both interfaces derive from FUnknown and have their own vtables.
tresult PLUGIN_API Handler::queryInterface(const TUID iid, void** obj) {
    if (FUnknownPrivate::iidEqual(iid, Vst::IComponentHandler::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
        *obj = static_cast<Vst::IComponentHandler*>(this);
        return kResultOk;
    }
    if (FUnknownPrivate::iidEqual(iid, Vst::IComponentHandler2::iid)) {
        *obj = static_cast<Vst::IComponentHandler2*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

// ---- Bundle ------------------------------------------------------------

bool Bundle::load(const std::string& path, std::string& error) {
    module = VST3::Hosting::Module::create(path, error);
    if (!module) return false;
    // The context is set before the first instance can be created. The first class in the audio
    // category wins; if there is none, the module stays loaded until unload().
    Vst::PluginContextFactory::instance().setPluginContext(&hostApplication());
    module->getFactory().setHostContext(&hostApplication());
    for (const VST3::Hosting::ClassInfo& c : module->getFactory().classInfos())
        if (c.category() == kVstAudioEffectClass) {
            info_ = c;
            return true;
        }
    error = path + " has no audio class";
    return false;
}

void Bundle::unload() {
    // Drops the module before the context is cleared, so its exit code still finds the host. The
    // destructor comes here again after an explicit unload, when the reset has nothing left to
    // drop.
    module.reset();
    Vst::PluginContextFactory::instance().setPluginContext(nullptr);
}

// ---- Instance ----------------------------------------------------------

Instance::Instance() = default;
Instance::~Instance() { destroy(); }

bool Instance::create(const Bundle& bundle, std::string& error) {
    component = bundle.module->getFactory().createInstance<Vst::IComponent>(bundle.audioClass().ID());
    if (!component || component->initialize(&hostApplication()) != kResultOk) {
        error = "the component of " + bundle.audioClass().name() + " does not start";
        // Cleared so that destroy() returns early and does not terminate a component that never
        // initialized.
        component = nullptr;
        return false;
    }
    // Both pointers come from queryInterface on the component, so a class with a separate
    // controller fails the check below. The component stays set in that case, and destroy() still
    // terminates it.
    controller = FUnknownPtr<Vst::IEditController>(component);
    processor = FUnknownPtr<Vst::IAudioProcessor>(component);
    classId_ = FUID::fromTUID(bundle.audioClass().ID().data());
    if (!controller || !processor) {
        error = bundle.audioClass().name() + " is not its own controller and processor";
        return false;
    }
    return true;
}

bool Instance::setHandler(Handler* handler) {
    // The handler is borrowed, not owned: it must outlive this instance or be taken away first. It
    // is remembered even if the controller refuses it.
    handler_ = handler;
    return controller->setComponentHandler(handler) == kResultOk;
}

bool Instance::setState(const std::vector<uint8_t>& bytes) {
    IPtr<MemoryStream> stream = streamOf(bytes.data(), bytes.size());
    HostLock* lock = handler_ ? handler_->lock : nullptr;
    // A zero wait tries once; if the lock is held, the component is not called at all. The flag is
    // raised after the lock is taken and lowered before it is given back, so both cover the whole
    // setState call.
    if (lock && !lock->take(std::chrono::milliseconds(0))) return false;
    if (handler_) handler_->inSetState = true;
    const bool ok = component->setState(stream) == kResultOk;
    if (handler_) handler_->inSetState = false;
    if (lock) lock->give();
    return ok;
}

bool Instance::getState(std::vector<uint8_t>& bytes) {
    IPtr<MemoryStream> stream = owned(new MemoryStream);
    // On failure the caller's bytes stay as they were.
    if (component->getState(stream) != kResultOk) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(stream->getData());
    bytes.assign(p, p + stream->getSize());
    return true;
}

bool Instance::loadPresetFile(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened also reads as empty, and so ends here.
    if (bytes.empty()) return false;
    IPtr<MemoryStream> stream = streamOf(bytes.data(), bytes.size());
    // Only the flag is set here, not the lock, so a restart during the load counts as inside
    // setState without waiting on this call.
    if (handler_) handler_->inSetState = true;
    const bool ok = Vst::PresetFile::loadPreset(stream, classId_, component, controller);
    if (handler_) handler_->inSetState = false;
    return ok;
}

int32 Instance::paramCount() const { return controller->getParameterCount(); }

bool Instance::paramInfo(int32 index, Vst::ParameterInfo& info) const {
    return controller->getParameterInfo(index, info) == kResultOk;
}

Vst::ParamValue Instance::normalized(Vst::ParamID id) const { return controller->getParamNormalized(id); }

// VST3 wants the setup and the bus switched on while the component is still inactive, then
// setActive, then setProcessing.
bool Instance::activate(double rate, int32 block) {
    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, block, rate};
    if (processor->setupProcessing(setup) != kResultOk) return false;
    component->activateBus(Vst::kAudio, Vst::kOutput, 0, true);
    if (component->setActive(true) != kResultOk) return false;
    // Set as soon as setActive succeeds, so deactivate() undoes it even if prepare() below fails.
    active_ = true;
    block_ = block;
    processor->setProcessing(true);
    return data_.prepare(*component, block, Vst::kSample32);
}

tresult Instance::process(int32 frames, bool noteOn, bool outputs,
                          const std::vector<std::pair<Vst::ParamID, Vst::ParamValue>>& changes) {
    Vst::EventList events;
    if (noteOn) {
        Vst::Event on{};
        on.type = Vst::Event::kNoteOnEvent;
        on.noteOn.pitch = 60;
        on.noteOn.velocity = 0.8f;
        on.noteOn.noteId = -1;
        events.addEvent(on);
    }
    Vst::ParameterChanges params;
    for (const auto& [id, value] : changes) {
        int32 index = 0;
        // A repeated id gets the same queue, where a second point at offset 0 replaces the first:
        // the last value wins.
        if (Vst::IParamValueQueue* q = params.addParameterData(id, index)) q->addPoint(0, value, index);
    }
    Vst::ParameterChanges out;
    // The buffers were allocated for block_ frames: with 256 activated, a request for 300
    // processes 256.
    data_.numSamples = std::min(frames, block_);
    data_.inputEvents = &events;
    data_.inputParameterChanges = &params;
    data_.outputParameterChanges = &out;
    // data_ owns this array and frees it through these two fields, so they are put back after a
    // call without outputs.
    Vst::AudioBusBuffers* kept = data_.outputs;
    const int32 keptCount = data_.numOutputs;
    if (!outputs) {
        data_.outputs = nullptr;
        data_.numOutputs = 0;
    }
    const tresult r = processor->process(data_);
    data_.outputs = kept;
    data_.numOutputs = keptCount;
    // These point at locals of this call and must not outlast it.
    data_.inputEvents = nullptr;
    data_.inputParameterChanges = nullptr;
    data_.outputParameterChanges = nullptr;
    heard.clear();
    for (int32 i = 0; i < out.getParameterCount(); ++i) {
        Vst::IParamValueQueue* q = out.getParameterData(i);
        int32 offset = 0;
        Vst::ParamValue v = 0;
        // Points are in time order: 0.2 at frame 0 and 0.7 at frame 128 are heard as 0.7. Empty
        // queues add nothing.
        if (q && q->getPointCount() > 0 && q->getPoint(q->getPointCount() - 1, offset, v) == kResultOk)
            heard.emplace_back(q->getParameterId(), v);
    }
    return r;
}

float Instance::peak() const {
    float p = 0.0f;
    for (int32 b = 0; b < data_.numOutputs; ++b)
        for (int32 c = 0; c < data_.outputs[b].numChannels; ++c)
            for (int32 i = 0; i < data_.numSamples; ++i)
                p = std::max(p, std::fabs(data_.outputs[b].channelBuffers32[c][i]));
    return p;
}

// Undoes activate() in reverse, freeing the buffers once the component no longer processes. The
// flag lets destroy() call it at any stage.
void Instance::deactivate() {
    if (!active_) return;
    processor->setProcessing(false);
    component->setActive(false);
    data_.unprepare();
    active_ = false;
}

void Instance::destroy() {
    // Makes a second call, such as the destructor's after an explicit destroy(), do nothing.
    if (!component) return;
    deactivate();
    // The handler goes before terminate(), and terminate() before the last references are
    // released.
    if (controller) controller->setComponentHandler(nullptr);
    component->terminate();
    controller = FUnknownPtr<Vst::IEditController>();
    processor = FUnknownPtr<Vst::IAudioProcessor>();
    component = nullptr;
    handler_ = nullptr;
}

// createView returns a reference that the caller already holds; owned() keeps it without adding
// another.
IPtr<IPlugView> Instance::createView() { return owned(controller->createView(Vst::ViewType::kEditor)); }

// ---- Frame -------------------------------------------------------------

tresult PLUGIN_API Frame::resizeView(IPlugView* view, ViewRect* size) {
    if (view && size) view->onSize(size);
    return kResultOk;
}

tresult PLUGIN_API Frame::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) {
    ++fdRegistrations;
    fds.emplace_back(handler, fd);
    return kResultOk;
}

tresult PLUGIN_API Frame::unregisterEventHandler(Linux::IEventHandler* handler) {
    // Removes the first match only, so a handler registered for two descriptors needs two
    // removals.
    const auto it = std::find_if(fds.begin(), fds.end(), [&](const auto& e) { return e.first == handler; });
    if (it == fds.end()) {
        ++unknownRemovals;
        return kInvalidArgument;
    }
    ++fdRemovals;
    fds.erase(it);
    return kResultOk;
}

tresult PLUGIN_API Frame::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval ms) {
    periodsRegistered.push_back(ms);
    // First due one full period from now: at 100 ms, a 16 ms timer is due at 116.
    timers.push_back({handler, ms, nowMs + static_cast<double>(ms)});
    return kResultOk;
}

tresult PLUGIN_API Frame::unregisterTimer(Linux::ITimerHandler* handler) {
    const auto it = std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.handler == handler; });
    if (it == timers.end()) {
        ++unknownRemovals;
        return kInvalidArgument;
    }
    ++timerRemovals;
    timers.erase(it);
    return kResultOk;
}

// Unlike Handler, this counts each reference handed out, so a test can see what the plug-in still
// holds. Reaching zero deletes nothing.
tresult PLUGIN_API Frame::queryInterface(const TUID iid, void** obj) {
    if (FUnknownPrivate::iidEqual(iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
        *obj = static_cast<IPlugFrame*>(this);
        addRef();
        return kResultOk;
    }
    if (offersRunLoop && FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) {
        *obj = static_cast<Linux::IRunLoop*>(this);
        addRef();
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

size_t Frame::timersHeld() const { return timers.size(); }

void Frame::run(double ms) {
    nowMs += ms;
    // A handler may remove itself or another one while it runs: each is
    // looked up again before its call.
    const std::vector<Timer> due = timers;
    for (const Timer& t : due) {
        auto it = std::find_if(timers.begin(), timers.end(), [&](const Timer& x) { return x.handler == t.handler; });
        if (it == timers.end() || it->dueMs > nowMs) continue;
        // Rescheduled from the current time, so missed periods are not made up: a 16 ms timer
        // after run(50) from zero fires once and is next due at 66. This is done before the call,
        // as onTimer may change timers and invalidate the iterator.
        it->dueMs = nowMs + static_cast<double>(it->periodMs);
        ++fired;
        t.handler->onTimer();
    }
    // Copied for the same reason as the timers; a descriptor added by a callback waits for the
    // next run().
    const auto ready = fds;
    for (const auto& [handler, fd] : ready) {
        if (std::find(fds.begin(), fds.end(), std::make_pair(handler, fd)) == fds.end()) continue;
        pollfd p{fd, POLLIN, 0};
        // The zero timeout makes poll return at once, so a quiet descriptor does not hold up the
        // test.
        if (::poll(&p, 1, 0) > 0) handler->onFDIsSet(fd);
    }
}

}  // namespace vst3test
