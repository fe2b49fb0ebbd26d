// What the scene window calls on the scene plugin.
//
// The scene plugin is the only implementation. Every operation runs on the
// thread that ticks the window: the host's main thread when the host drives
// a timer, else the plugin's own editor clock thread.
//
// Parameter ids are scene host ids (0..14015). Slots are 0..35 (type s / 4);
// a slot outside that range reads as empty and ignores writes.
//
// Preset operations take a target first: 0..35 the instrument presets of that
// slot's layer type, any other value (the window passes -1) the scene's own
// presets. Their other arguments and results follow the matching
// lumbra::GuiDelegate operations; failures come back as false with a
// user-readable message in the error argument.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/presets/preset_library.h"

namespace lumbrascene {

class SceneDelegate {
public:
    virtual ~SceneDelegate() = default;

    // Stored value of a host parameter; 0 for an id of 14016 or more.
    virtual double paramValue(uint32_t id) const = 0;
    // One edit gesture: begin, one or more sets, end, all on one id.
    virtual void beginEdit(uint32_t id) = 0;
    virtual void setParam(uint32_t id, double value) = 0;
    virtual void endEdit(uint32_t id) = 0;

    // Whether the slot's layer_active value is at least 0.5.
    virtual bool layerActive(int slot) const = 0;
    // Activates the first free slot of the type with a fresh layer and
    // returns it; -1 for a bad type or when all four slots are in use.
    virtual int addLayer(int type) = 0;
    // Switches an active slot's layer off; nothing for any other slot.
    virtual void removeLayer(int slot) = 0;
    // Runtime mute and solo flags: never parameters, never saved.
    virtual bool layerMuted(int slot) const = 0;
    virtual bool layerSoloed(int slot) const = 0;
    virtual void setLayerMuted(int slot, bool on) = 0;
    virtual void setLayerSoloed(int slot, bool on) = 0;

    // Meter readings the audio thread publishes; each may be a block old.
    virtual bool sceneGateOpen() const = 0;
    virtual void outputPeaks(float& left, float& right) const = 0;
    virtual void layerPeaks(int slot, float& left, float& right) const = 0;
    virtual uint32_t layerVoices(int slot) const = 0;
    virtual uint32_t layerVoiceLimit(int slot) const = 0;
    virtual uint32_t layerEvents(int slot) const = 0;

    virtual const std::vector<lumbra::GuiPreset>& presets(int target) = 0;
    virtual int currentPreset(int target) = 0;
    virtual bool presetEdited(int target) const = 0;
    virtual void loadPreset(int target, int index) = 0;
    virtual std::string suggestedPresetName(int target) = 0;
    virtual bool savePreset(int target, const std::string& collection, const std::string& name,
                            const std::string& description, std::string& error) = 0;
    virtual std::vector<std::string> presetPacks(int target) = 0;
    virtual std::string packPathFor(int target, const std::string& name) = 0;
    virtual bool exportPack(int target, const std::string& collection, const std::string& path,
                            std::string& error) = 0;
    virtual bool importPack(int target, const std::string& path, std::string& collection,
                            std::string& error) = 0;
    virtual std::vector<std::string> presetCollections(int target) = 0;
    virtual bool createCollection(int target, const std::string& name, std::string& folder,
                                  std::string& error) = 0;
    virtual bool renameCollection(int target, const std::string& collection,
                                  const std::string& newName, std::string& folder,
                                  std::string& error) = 0;
    virtual bool deleteCollection(int target, const std::string& collection,
                                  std::string& error) = 0;
    virtual bool movePreset(int target, int index, const std::string& collection,
                            std::string& error) = 0;
    virtual bool editPreset(int target, int index, const std::string& name,
                            const std::string& description, std::string& error) = 0;
    virtual bool deletePreset(int target, int index, std::string& error) = 0;
};

}  // namespace lumbrascene
