/*
 * Loads a VST3 module in-process and drives its first audio class as a small host would. A
 * successful load has to come first, because the state and preset calls use the component it
 * leaves in the shared Impl. State and presets pass through in-memory streams, so the component
 * itself never touches a file. Impl also holds the host context and edit handler lent to the
 * plugin, and its destructor takes the plugin down before they go.
 */
#include "vst3_bundle.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "base/source/fstreamer.h"
#include "framework/presets/preset.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "public.sdk/source/vst/hosting/module.h"
#include "public.sdk/source/vst/hosting/plugprovider.h"
#include "public.sdk/source/vst/vstpresetfile.h"

namespace lumbra::vst3 {

using namespace Steinberg;

// The host's side of parameter edits, as every VST3 host gives one to the
// controller: this host takes note of nothing. (The wrapper reports a state
// load through it and expects it to be there.)
class QuietHandler : public Vst::IComponentHandler {
public:
    tresult PLUGIN_API beginEdit(Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit(Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit(Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent(int32) override { return kResultOk; }
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (FUnknownPrivate::iidEqual(iid, Vst::IComponentHandler::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
            *obj = this;
            // No addRef is needed for the pointer handed out, since this object does not count
            // references.
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // The handler is a plain member of Impl, which alone decides its lifetime; the constant 1
    // means no release can ever delete it.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

// Members are destroyed in reverse order, so the module goes before the handler and host whose
// addresses the plugin was given.
struct Bundle::Impl {
    Vst::HostApplication host;
    QuietHandler handler;
    VST3::Hosting::Module::Ptr module;
    VST3::Hosting::ClassInfo info;
    uint32_t audioClasses = 0;
    IPtr<Vst::IComponent> component;

    ~Impl() {
        // Null when load failed before or during initialize; there is then nothing to terminate.
        if (component) {
            FUnknownPtr<Vst::IEditController> controller(component);
            if (controller) controller->setComponentHandler(nullptr);
            component->terminate();
        }
        // The last reference held here must go while the module is still loaded, as the
        // component's code lives in it.
        component = nullptr;
        // The process-wide context points at the host member, which is about to be destroyed.
        Vst::PluginContextFactory::instance().setPluginContext(nullptr);
    }
};

Bundle::Bundle() : impl_(std::make_unique<Impl>()) {}
// Defaulted here rather than in the header because unique_ptr needs the complete Impl to delete
// it.
Bundle::~Bundle() = default;

bool Bundle::load(const std::string& path, std::string& error) {
    Impl& m = *impl_;
    m.module = VST3::Hosting::Module::create(path, error);
    if (!m.module) return false;
    Vst::PluginContextFactory::instance().setPluginContext(&m.host);
    m.module->getFactory().setHostContext(&m.host);
    for (const VST3::Hosting::ClassInfo& c : m.module->getFactory().classInfos()) {
        if (c.category() != kVstAudioEffectClass) continue;
        // Keeps the first audio class but counts them all: with three, info is the first and
        // audioClasses ends at 3.
        if (m.audioClasses++ == 0) m.info = c;
    }
    if (m.audioClasses == 0) {
        error = path + " has no audio class";
        return false;
    }
    m.component = m.module->getFactory().createInstance<Vst::IComponent>(m.info.ID());
    if (!m.component || m.component->initialize(&m.host) != kResultOk) {
        error = path + ": the component of " + m.info.name() + " does not start";
        // Cleared so that the destructor does not terminate a component that never initialized.
        m.component = nullptr;
        return false;
    }
    // A single-component plugin: the component is its own controller.
    FUnknownPtr<Vst::IEditController> controller(m.component);
    // On failure the component stays set, and the destructor terminates it.
    if (!controller || controller->setComponentHandler(&m.handler) != kResultOk) {
        error = path + ": " + m.info.name() + " has no edit controller of its own";
        return false;
    }
    return true;
}

FactoryInfo Bundle::factoryInfo() const {
    const VST3::Hosting::FactoryInfo f = impl_->module->getFactory().info();
    return {f.vendor(), f.url(), f.email()};
}

std::string Bundle::classId() const { return impl_->info.ID().toString(); }
std::string Bundle::className() const { return impl_->info.name(); }
std::string Bundle::classVendor() const { return impl_->info.vendor(); }
std::string Bundle::classVersion() const { return impl_->info.version(); }
std::string Bundle::classCategories() const { return impl_->info.subCategoriesString(); }
uint32_t Bundle::audioClassCount() const { return impl_->audioClasses; }

bool Bundle::setState(const std::vector<uint8_t>& data) {
    IPtr<MemoryStream> stream = owned(new MemoryStream);
    int32 written = 0;
    stream->write(const_cast<uint8_t*>(data.data()), static_cast<int32>(data.size()), &written);
    // The write leaves the position at the end; without the rewind the component would find
    // nothing to read.
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    return impl_->component->setState(stream) == kResultOk;
}

bool Bundle::state(std::vector<uint8_t>& data) {
    IPtr<MemoryStream> stream = owned(new MemoryStream);
    // On failure the caller's data is left untouched.
    if (impl_->component->getState(stream) != kResultOk) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream->getData());
    // Copies the bytes out, since the stream frees its memory on return.
    data.assign(bytes, bytes + stream->getSize());
    return true;
}

bool Bundle::writePreset(const std::string& file, std::string& error) {
    IPtr<MemoryStream> stream = owned(new MemoryStream);
    // Built whole in memory first, so a component that cannot save never causes the file to be
    // opened.
    if (!Vst::PresetFile::savePreset(stream, FUID::fromTUID(impl_->info.ID().data()), impl_->component)) {
        error = "cannot make the preset " + file;
        return false;
    }
    // A host may be reading the old file: it stays as it was until the new
    // one is whole on disk, and a write that fails (a full disk, a file size
    // limit) leaves no part of the new one behind.
    FileReplacement out;
    // The chain stops at the first failing step, so commit runs only after a complete write.
    return out.open(file, error) &&
           out.write(stream->getData(), static_cast<size_t>(stream->getSize()), error) && out.commit(error);
}

bool Bundle::readPreset(const std::string& file, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that did not open has the fail state without end-of-file and stops here; an empty one
    // goes on to loadPreset.
    if (!in.eof() && !in) {
        error = "cannot read " + file;
        return false;
    }
    IPtr<MemoryStream> stream = owned(new MemoryStream);
    int32 written = 0;
    stream->write(const_cast<char*>(bytes.data()), static_cast<int32>(bytes.size()), &written);
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    // The class id is compared with the one stored in the preset, so another plugin's preset is
    // refused.
    if (!Vst::PresetFile::loadPreset(stream, FUID::fromTUID(impl_->info.ID().data()), impl_->component)) {
        error = file + " is not a preset of " + impl_->info.name();
        return false;
    }
    return true;
}

}  // namespace lumbra::vst3
