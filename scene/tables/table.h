// The scene's own parameter tables: the whole-scene rows (kScene), the mixer
// rows every layer slot has (kSlot) and the effect rows every effects chain
// has (kFx), with the table of effect kinds and the note values of the synced
// delay; and the scene instrument's version, which its descriptor and its
// window both show.
//
// Row i of each table carries id i inside its own table; the host parameter
// space multiplies these tables out elsewhere. Everything here is constant
// data that lives as long as the module; every function only reads it, never
// allocates and may be called from any thread.
#pragma once

#include <cstdint>
#include <iterator>

#include "framework/presets/params.h"

namespace lumbrascene {

// The scene instrument's version text.
inline constexpr const char* kPluginVersion = "0.6.0";

inline constexpr uint32_t kSceneParamCount = 15;
inline constexpr uint32_t kSlotParamCount = 8;
inline constexpr uint32_t kFxParamCount = 61;
inline constexpr uint32_t kNoteCount = 20;

extern const lumbra::ParamDesc kScene[kSceneParamCount];
extern const lumbra::ParamDesc kSlot[kSlotParamCount];
extern const lumbra::ParamDesc kFx[kFxParamCount];

// Row ids of kScene.
enum SceneParamId : uint32_t {
    kSceneGate = 0,
    kSceneAttack = 1,
    kSceneDecay = 2,
    kSceneSustain = 3,
    kSceneRelease = 4,
    kSceneFilterType = 5,
    kSceneHighpass = 6,
    kSceneFilterCutoff = 7,
    kSceneFilterReso = 8,
    kSceneWidth = 9,
    kSceneGain = 10,
    kSceneAttackCurve = 11,
    kSceneDecayCurve = 12,
    kSceneReleaseCurve = 13,
    kSceneTails = 14,
};

// Row ids of kSlot.
enum SlotParamId : uint32_t {
    kSlotActive = 0,
    kSlotLevel = 1,
    kSlotPan = 2,
    kSlotStereo = 3,
    kSlotShotRate = 4,
    kSlotAttackCurve = 5,
    kSlotDecayCurve = 6,
    kSlotReleaseCurve = 7,
};

// Row ids of kFx. The rows of one kind are contiguous, the on switch first.
enum FxParamId : uint32_t {
    kFxReverbOn = 0,
    kFxReverbMix = 1,
    kFxReverbPredelay = 2,
    kFxReverbSize = 3,
    kFxReverbDecay = 4,
    kFxReverbDiffusion = 5,
    kFxReverbDamping = 6,
    kFxReverbDampFreq = 7,
    kFxReverbModDepth = 8,
    kFxReverbModRate = 9,
    kFxReverbLowCut = 10,
    kFxReverbHighCut = 11,
    kFxReverbWidth = 12,
    kFxReverbFreeze = 13,
    kFxDelayOn = 14,
    kFxDelayMode = 15,
    kFxDelaySync = 16,
    kFxDelayTime = 17,
    kFxDelayNote = 18,
    kFxDelayOffset = 19,
    kFxDelayFeedback = 20,
    kFxDelayLowCut = 21,
    kFxDelayHighCut = 22,
    kFxDelaySaturation = 23,
    kFxDelayWow = 24,
    kFxDelayWowRate = 25,
    kFxDelayDiffusion = 26,
    kFxDelayDucking = 27,
    kFxDelayGlide = 28,
    kFxDelayWidth = 29,
    kFxDelayMix = 30,
    kFxChorusOn = 31,
    kFxChorusRate = 32,
    kFxChorusDepth = 33,
    kFxChorusDelay = 34,
    kFxChorusVoices = 35,
    kFxChorusWidth = 36,
    kFxChorusMix = 37,
    kFxFlangerOn = 38,
    kFxFlangerRate = 39,
    kFxFlangerDepth = 40,
    kFxFlangerManual = 41,
    kFxFlangerFeedback = 42,
    kFxFlangerWidth = 43,
    kFxFlangerMix = 44,
    kFxPhaserOn = 45,
    kFxPhaserRate = 46,
    kFxPhaserDepth = 47,
    kFxPhaserCentre = 48,
    kFxPhaserFeedback = 49,
    kFxPhaserStages = 50,
    kFxPhaserWidth = 51,
    kFxPhaserMix = 52,
    kFxWidenerOn = 53,
    kFxWidenerWidth = 54,
    kFxWidenerDecorrelation = 55,
    kFxWidenerBassMono = 56,
    kFxAutoPanOn = 57,
    kFxAutoPanRate = 58,
    kFxAutoPanDepth = 59,
    kFxAutoPanShape = 60,
};

// One effect kind: its display name, the one-letter text of the window's
// effect chain, its first kFx row (the on switch), its number of rows and
// the place of its panel among the panels of the window's effects view (0
// the first; each kind's own). The kind number is the row index of
// kFxKinds, and the chain's list of kinds (scene/fx/effects.h, fx::Kinds)
// names each row once.
struct FxKindDesc {
    const char* name;
    const char* letter;
    uint32_t first;
    uint32_t count;
    uint32_t panel;
};

inline constexpr FxKindDesc kFxKinds[] = {
    {"Reverb", "R", 0, 14, 0},  {"Delay", "D", 14, 17, 1},  {"Chorus", "C", 31, 7, 3},
    {"Flanger", "F", 38, 7, 4}, {"Phaser", "P", 45, 8, 2},  {"Widener", "W", 53, 4, 5},
    {"Auto Pan", "A", 57, 4, 6},
};
inline constexpr uint32_t kFxKindCount = static_cast<uint32_t>(std::size(kFxKinds));

// Labels of fx_delay_note, shortest to longest, and each note's length in
// quarter-note beats (the thirds to full double precision).
extern const char* const kNoteNames[kNoteCount];
extern const double kNoteBeats[kNoteCount];

// Choice label tables of the rows.
extern const char* const kGateNames[3];
extern const char* const kFilterNames[4];
extern const char* const kTailsNames[2];
extern const char* const kStereoNames[2];
extern const char* const kOnNames[2];
extern const char* const kDelayModeNames[3];
extern const char* const kGlideNames[2];
extern const char* const kStageNames[3];
extern const char* const kPanShapeNames[3];

// Row 0 of each table.
const lumbra::ParamDesc* sceneParamTable() noexcept;
const lumbra::ParamDesc* slotParamTable() noexcept;
const lumbra::ParamDesc* fxParamTable() noexcept;

// The row whose key equals `key` byte for byte, else null; a null key gives
// null. No two rows of a table share a key (the build checks it).
const lumbra::ParamDesc* sceneParamByKey(const char* key) noexcept;
const lumbra::ParamDesc* slotParamByKey(const char* key) noexcept;
const lumbra::ParamDesc* fxParamByKey(const char* key) noexcept;

// The row of kind `kind` (0 .. kFxKindCount - 1); any other value, negative
// ones included, gives the row of kind 0 (Reverb).
const FxKindDesc& fxKind(int kind) noexcept;

// The length in beats of note value `index`, the index clamped to 0..19.
double fxNoteBeats(int index) noexcept;

}  // namespace lumbrascene
