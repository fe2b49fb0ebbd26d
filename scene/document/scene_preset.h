// The scene document and its preset text.
//
// A scene text is a preset file of the framework's format under the scene's
// context (its header and the kScene rows, so the library and the discovery
// provider read it as an ordinary preset), then the scene effects and one
// section per layer: the layer's mixer rows, its effects and its engine
// values in the format of that type's own instrument presets.
//
// Everything here allocates and may read the user preset folders: main or
// editor thread only, never the audio thread. Nothing keeps state between
// calls except the function-local context below and the built-in layer
// presets: each type's are read once, when a call first looks one of them
// up, under the thread-safe initialisation of function-local statics, and
// are only read after that, so any of these threads may look them up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/presets/preset.h"
#include "scene/tables/table.h"

namespace lumbrascene {

inline constexpr const char* kPluginName = "LumbraScene";
inline constexpr const char* kPresetExtension = "lumbrascene";

namespace iddetail {

// `head` followed by `tail`, as one constant text.
template <size_t H, size_t T>
struct JoinedText {
    char text[H + T - 1] = {};
};
template <size_t H, size_t T>
constexpr JoinedText<H, T> joinText(const char (&head)[H], const char (&tail)[T]) {
    JoinedText<H, T> out;
    for (size_t i = 0; i + 1 < H; ++i) out.text[i] = head[i];
    for (size_t i = 0; i < T; ++i) out.text[H - 1 + i] = tail[i];
    return out;
}

inline constexpr char kPluginIdText[] = "org.fennick.lumbrascene";
inline constexpr JoinedText kProviderIdText = joinText(kPluginIdText, ".preset-provider");

}  // namespace iddetail

// The scene's CLAP plugin id, and its preset-discovery provider's id: the
// plugin id followed by ".preset-provider".
inline constexpr const char* kPluginId = iddetail::kPluginIdText;
inline constexpr const char* kProviderId = iddetail::kProviderIdText.text;

// One layer of a scene. `values` holds one stored value per engine
// parameter of the type (LayerType::paramCount of them); `slot` the kSlot
// rows, whose element 0 (layer_active) is carried but never written to or
// read from a text; `fx` the layer's effects chain in kFx order.
struct SceneLayer {
    int type = 0;
    std::string name;  // the instrument preset the layer shows, or ""
    std::vector<double> values;
    double slot[kSlotParamCount] = {};
    double fx[kFxParamCount] = {};
};

// Everything the scene instrument plays. `params` and `fx` are stored values
// of kScene and kFx in row order; `layers` are in file order, any number of
// a type; `warnings` are the reader's, in the order they arose.
struct Scene {
    std::string name;
    std::string author;
    std::string description;
    std::vector<std::string> features;
    double params[kSceneParamCount] = {};
    double fx[kFxParamCount] = {};
    std::vector<SceneLayer> layers;
    std::vector<std::string> warnings;
};

// {"LumbraScene", "lumbrascene", kScene, 15}; built on first use under the
// thread-safe initialisation of function-local statics.
const lumbra::PresetContext& presetContext();

// The scene's factory folder beside the module, "" when none exists, and its
// user folder under XDG_CONFIG_HOME or HOME, "" when neither is absolute.
std::string factoryPresetDir();
std::string userPresetDir();

// Empty texts, no features, layers or warnings; params and fx at defaults.
Scene emptyScene();

// Writes the kFxParamCount kFx defaults into `fx`.
void defaultFx(double* fx);

// A layer of `type` at the table defaults: no name, engine rows at their
// defaults, slot inactive at its defaults, effects at their defaults.
SceneLayer defaultLayer(int type);

// A layer as a new layer of `type` starts: its default preset (when one is
// found and reads), the type's overrides, its default level. Not active.
SceneLayer freshLayer(int type);

// The text of the instrument preset of `type` called `name` (ASCII case
// ignored): a built-in's own text (found by its name among the type's
// built-ins as read once), else a user preset as the framework writer
// re-formats it, else "". Scans the user folder on every call that no
// built-in answers.
std::string findLayerPresetText(int type, const std::string& name);

// Sets the layer's engine values from an instrument preset text of `type`:
// every row back to its default, then the text's values in text order; a
// name in the text becomes the layer's name. False with the reader's
// message, and the layer untouched, when the text does not read.
bool applyLayerPreset(int type, const std::string& text, SceneLayer& layer, std::string& error);

// The complete instrument preset text of the layer's engine values.
std::string formatLayerPreset(const SceneLayer& layer, const std::string& name);

// The scene preset text, ending with a line feed.
std::string formatScene(const Scene& scene);

// Reads a scene text of `length` bytes into `scene`. False with a message on
// an error (a null text leaves `scene` untouched; otherwise it holds what was
// read so far, which callers do not use). Warnings do not fail the read.
// With `notes`, appends, by the line of the text it is about, everything
// the reading passed over or read otherwise than written: the warnings,
// and what an instrument preset's reader notes (lumbra::parsePreset) of
// the header and of each section's lines, which changes nothing read.
bool parseScene(const char* text, size_t length, Scene& scene, std::string& error,
                lumbra::PresetNotes* notes = nullptr);

}  // namespace lumbrascene
