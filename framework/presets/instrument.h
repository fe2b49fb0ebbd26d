// An instrument's row and the glue every instrument namespace offers over it.
//
// How a new instrument uses it: its instruments/<name>/instrument.h defines
// one constant row and expands the glue once, in its own namespace:
//
//   #include "framework/presets/instrument.h"
//   #include "<name>/engine_params.h"   // kParams, kParamCount, kParamMax...
//   #include "<name>/presets.h"         // kBuiltinPresets, kBuiltinPresetCount
//
//   namespace <name> {
//   inline constexpr const char* kFeatures[] = {"instrument", ..., nullptr};
//   inline constexpr lumbra::InstrumentRow kInstrument{
//       "DisplayName", "extension", "0.1.0", kParams, kParamCount,
//       kBuiltinPresets, kBuiltinPresetCount, kParamMaxVoices,
//       "org.fennick.<name>", "org.fennick.<name>.preset-provider", "Fennick", "",
//       "The descriptor's description.", "DisplayName ... synthesis preset", kFeatures};
//   LUMBRA_INSTRUMENT_GLUE(kInstrument)
//   }
//
// That gives <name>::paramTable, paramById, paramByKey, presetContext,
// factoryPresetDir, userPresetDir, userPresetPath, parsePreset,
// parsePresetFile and formatPreset as real functions, plus
// <name>::Instrument (lumbra::InstrumentGlue over the row) for templates
// such as the plugin family. engineParams stays the instrument's own
// mapping in its engine_params. The window side (windowSpec,
// createOrnament, createGui) is gui/instrument_page.h.
//
// Threads: everything here is constant data or reads it; any thread may
// call the glue (the folder and file functions do I/O, not on the audio
// thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/presets/params.h"
#include "framework/presets/preset.h"
#include "framework/presets/preset_library.h"

namespace lumbra {

// One instrument's identity and tables, a constant for the module's life.
struct InstrumentRow {
    const char* displayName;          // "WhirrCoppice": preset header, folders, descriptor name
    const char* presetExtension;      // preset file extension without the dot
    const char* version;              // descriptor version, also shown by the window
    const ParamDesc* params;          // kParams; row index = host parameter id
    uint32_t paramCount;
    const BuiltinPreset* builtins;    // kBuiltinPresets, rows in stem order
    uint32_t builtinCount;
    uint32_t voiceLimitRow;           // the parameter the editor shows as the voice limit
    const char* pluginId;             // reverse-domain CLAP plugin id
    const char* providerId;           // plugin id + ".preset-provider"
    const char* vendor;
    const char* url;                  // url, manual url and support url alike
    const char* description;          // descriptor description
    const char* fileTypeDescription;  // the preset file type, as discovery shows it
    const char* const* features;      // null-terminated descriptor features
};

// The preset context of a row: its name, extension and parameter table.
constexpr PresetContext presetContextOf(const InstrumentRow& row) {
    return PresetContext{row.displayName, row.presetExtension, row.params, row.paramCount};
}

// The glue over one row, written once for every instrument. `Row` must be
// a constexpr object, so the context below is constant-initialised.
template <const InstrumentRow& Row>
struct InstrumentGlue {
    static constexpr const InstrumentRow& kRow = Row;
    static constexpr PresetContext kContext = presetContextOf(Row);

    static const ParamDesc* paramTable() { return Row.params; }
    // Null for an id without a row.
    static const ParamDesc* paramById(uint32_t id) { return paramByIdIn(Row.params, Row.paramCount, id); }
    // Null for an unknown or null key.
    static const ParamDesc* paramByKey(const char* key) { return paramByKeyIn(Row.params, Row.paramCount, key); }
    static const PresetContext& presetContext() { return kContext; }
    static PresetLibrarySpec librarySpec() { return PresetLibrarySpec{kContext, Row.builtins, Row.builtinCount}; }

    static std::string factoryPresetDir() { return lumbra::factoryPresetDir(kContext); }
    static std::string userPresetDir() { return lumbra::userPresetDir(kContext); }
    static std::string userPresetPath(const std::string& name) { return lumbra::userPresetPath(kContext, name); }
    static bool parsePreset(const char* text, size_t length, PresetData& out, std::string& error,
                            PresetNotes* notes = nullptr) {
        return lumbra::parsePreset(kContext, text, length, out, error, notes);
    }
    static bool parsePresetFile(const std::string& path, PresetData& out, std::string& error,
                                PresetNotes* notes = nullptr) {
        return lumbra::parsePresetFile(kContext, path, out, error, notes);
    }
    static std::string formatPreset(const PresetData& data) { return lumbra::formatPreset(kContext, data); }
};

}  // namespace lumbra

// Expands, in the instrument's namespace, the glue functions over `row`
// (see the top of this file) and the alias Instrument for the glue type.
#define LUMBRA_INSTRUMENT_GLUE(row)                                                                        \
    using Instrument = ::lumbra::InstrumentGlue<row>;                                                      \
    inline const ::lumbra::ParamDesc* paramTable() { return Instrument::paramTable(); }                    \
    inline const ::lumbra::ParamDesc* paramById(uint32_t id) { return Instrument::paramById(id); }         \
    inline const ::lumbra::ParamDesc* paramByKey(const char* key) { return Instrument::paramByKey(key); }  \
    inline const ::lumbra::PresetContext& presetContext() { return Instrument::presetContext(); }          \
    inline std::string factoryPresetDir() { return Instrument::factoryPresetDir(); }                       \
    inline std::string userPresetDir() { return Instrument::userPresetDir(); }                             \
    inline std::string userPresetPath(const std::string& name) { return Instrument::userPresetPath(name); } \
    inline bool parsePreset(const char* text, size_t length, ::lumbra::PresetData& out, std::string& error) { \
        return Instrument::parsePreset(text, length, out, error);                                          \
    }                                                                                                      \
    inline bool parsePresetFile(const std::string& path, ::lumbra::PresetData& out, std::string& error) {  \
        return Instrument::parsePresetFile(path, out, error);                                              \
    }                                                                                                      \
    inline std::string formatPreset(const ::lumbra::PresetData& data) { return Instrument::formatPreset(data); }
