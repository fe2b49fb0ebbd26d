// A VST3 host for the tests, in the orders real hosts call a bundle: one
// instance of its audio class (component and controller in one object, as
// clap-wrapper makes them), a component handler that counts what it is
// told and can hold a lock around setState as Ardour 7.3 does, audio
// blocks with or without output busses, and for editors a frame with a
// Linux run loop that records every timer and file descriptor registered
// with it.
//
//   vst3test::Bundle bundle;
//   bundle.load(path, error);
//   vst3test::Instance in;
//   in.create(bundle, error);                  // initialize, no handler yet
//   in.setHandler(&handler);                   // setComponentHandler
//   in.setState(bytes); in.normalized(id);
//   in.activate(48000, 256); in.process(256); in.peak();
//   in.destroy();
//
// Threads: the test's main thread only; the SDK's plugin context is a
// process-wide setting, so one Bundle is loaded at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <semaphore>
#include <string>
#include <vector>

#include "base/source/fobject.h"
#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "public.sdk/source/vst/hosting/module.h"
#include "public.sdk/source/vst/hosting/processdata.h"

namespace vst3test {

using namespace Steinberg;

// A non-recursive lock as Ardour 7.3's plugin process lock: taken again by
// the thread that holds it, it waits. Here the wait gives up after
// `patience`, so that a host call back that would hang for ever fails the
// test instead.
class HostLock {
public:
    bool take(std::chrono::milliseconds patience) { return free_.try_acquire_for(patience); }
    void give() { free_.release(); }

private:
    std::binary_semaphore free_{1};
};

// The host's component handler: counts every call, and with `lock` set takes
// that lock in restartComponent as Ardour 7.3's handler does.
class Handler : public Vst::IComponentHandler, public Vst::IComponentHandler2 {
public:
    tresult PLUGIN_API beginEdit(Vst::ParamID) override;
    tresult PLUGIN_API performEdit(Vst::ParamID id, Vst::ParamValue value) override;
    tresult PLUGIN_API endEdit(Vst::ParamID) override;
    tresult PLUGIN_API restartComponent(int32 flags) override;
    tresult PLUGIN_API setDirty(TBool) override;
    tresult PLUGIN_API requestOpenEditor(FIDString) override { return kResultFalse; }
    tresult PLUGIN_API startGroupEdit() override { return kResultOk; }
    tresult PLUGIN_API finishGroupEdit() override { return kResultOk; }
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    HostLock* lock = nullptr;
    bool inSetState = false;  // the instance sets it around setState
    int restarts = 0;
    int restartsInsideSetState = 0;
    int32 restartFlags = 0;   // all flags of every restart, or-ed
    int hangs = 0;            // restarts that found the lock held
    int edits = 0, dirty = 0;
};

// A bundle's module and the class id of its one audio class.
class Bundle {
public:
    bool load(const std::string& path, std::string& error);
    void unload();
    ~Bundle() { unload(); }

    const VST3::Hosting::ClassInfo& audioClass() const { return info_; }
    VST3::Hosting::Module::Ptr module;

private:
    VST3::Hosting::ClassInfo info_;
};

// One instance of the bundle's audio class.
class Instance {
public:
    Instance();
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Creates and initializes the component (no handler). False with a reason.
    bool create(const Bundle& bundle, std::string& error);
    // setComponentHandler (null takes it away).
    bool setHandler(Handler* handler);
    // setState over the bytes; with the handler's lock set, inside that lock
    // (as Ardour's load_preset), false when the lock was not free.
    bool setState(const std::vector<uint8_t>& bytes);
    bool getState(std::vector<uint8_t>& bytes);
    // The SDK's preset file read into the component and its controller.
    bool loadPresetFile(const std::string& file);

    int32 paramCount() const;
    bool paramInfo(int32 index, Vst::ParameterInfo& info) const;
    Vst::ParamValue normalized(Vst::ParamID id) const;

    // setupProcessing, the output bus on, setActive and setProcessing.
    bool activate(double rate, int32 block);
    // One block of `frames` (at most the activated block): a note-on at its
    // first frame when `noteOn`, `changes` as parameter changes at frame 0.
    // Without `outputs` the block has no output bus array at all.
    tresult process(int32 frames, bool noteOn = false, bool outputs = true,
                    const std::vector<std::pair<Vst::ParamID, Vst::ParamValue>>& changes = {});
    // The largest |sample| of the last block's outputs.
    float peak() const;
    // The parameter values the last block's output parameter changes gave
    // the host (each parameter's last point).
    std::vector<std::pair<Vst::ParamID, Vst::ParamValue>> heard;
    void deactivate();
    // Deactivates, takes the handler away, terminates and releases.
    void destroy();

    IPtr<IPlugView> createView();
    IPtr<Vst::IComponent> component;
    FUnknownPtr<Vst::IEditController> controller;
    FUnknownPtr<Vst::IAudioProcessor> processor;

private:
    Handler* handler_ = nullptr;
    FUID classId_;
    bool active_ = false;
    int32 block_ = 0;
    Vst::HostProcessData data_;
    std::vector<float> silence_;
};

// The host's window frame of an editor, with a Linux run loop that records
// every registration: timers with their periods, file descriptors. Without
// `offersRunLoop` queryInterface answers no run loop. run() fires what is
// due as a host's run loop would.
class Frame : public IPlugFrame, public Linux::IRunLoop {
public:
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* size) override;
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override;
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* handler) override;
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval ms) override;
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override;
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override { return ++refs; }
    uint32 PLUGIN_API release() override { return --refs; }

    // Advances the run loop's clock by `ms` and fires every timer whose
    // period passed (and every handler whose descriptor is readable).
    void run(double ms);
    // Registrations the run loop still holds.
    size_t timersHeld() const;
    size_t fdsHeld() const { return fds.size(); }

    struct Timer {
        Linux::ITimerHandler* handler;
        uint64_t periodMs;
        double dueMs;
    };
    bool offersRunLoop = true;
    std::vector<Timer> timers;
    std::vector<std::pair<Linux::IEventHandler*, int>> fds;
    std::vector<uint64_t> periodsRegistered;  // every timer registration's period, in order
    int timerRemovals = 0, fdRegistrations = 0, fdRemovals = 0;
    int unknownRemovals = 0;  // removals of what was never registered
    int fired = 0;            // timer calls made
    int refs = 0;             // references the plugin holds
    double nowMs = 0;
};

}  // namespace vst3test
