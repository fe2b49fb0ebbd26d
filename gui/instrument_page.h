// The window glue every instrument namespace offers: windowSpec,
// createOrnament and createGui, written once over the instrument's row.
//
// How a new instrument uses it: its window_spec.h declares its page (a
// lumbra::WindowSpec with titles, nouns, palette, panels, rows, size and
// mixer strips; version, parameter table and ornament are filled here) and
// its ornament class, then expands the glue once in its namespace:
//
//   #include "gui/instrument_page.h"
//   #include "<name>/instrument.h"
//   namespace <name> {
//   extern const lumbra::WindowSpec kPage;
//   class MyOrnament : public lumbra::HeaderOrnament { ... };
//   LUMBRA_PAGE_GLUE(kInstrument, kPage, MyOrnament)
//   }
//
// The page itself is its id lists and labels; the builders below make the
// panel list, the rows and the page from them, all at compile time (the
// wind's window_spec.cpp, shortened):
//
//   namespace {
//   constexpr int kWindParams[] = {kParamWindSpeed, kParamTurbulence, ...};  // row-major ids
//   ...
//   constexpr lumbra::PanelRows<3> kRows{{3, 3, 2}};  // panels on each row
//   constexpr lumbra::Rgb kPalette[lumbra::kPaletteSize] = {...};
//   }
//   const lumbra::PanelSpec kPanelSpecs[kPanelCount] = {
//       lumbra::panel("WIND", 4, 2, kWindParams), ...};   // title, cols, rows, ids
//   const lumbra::MixerStrip kMixerStrips[kStripCount] = {...};
//   constexpr lumbra::WindowSpec kPage = lumbra::pageSpec(
//       {"Welkin", "Skirl", "SYNTHETIC WIND INSTRUMENT", "gusts", "passed"}, kPalette,
//       1156, 740, kParamCount, kPanelSpecs, kRows, kMixerStrips);  // content width, height
//
// A page whose rows do not place every panel exactly once does not compile.
//
// Threads: the builders are constant expressions; windowSpec and
// createOrnament only read constants and allocate; createGui opens an X
// connection (main or clock thread, never audio).
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/presets/instrument.h"
#include "gui/window.h"

namespace lumbra {

// One titled panel of `cols` x `rows` cells over the id list `ids`; the
// count comes from the list itself, so it cannot drift from it.
template <size_t N>
constexpr PanelSpec panel(const char* title, int cols, int rows, const int (&ids)[N]) {
    return PanelSpec{title, cols, rows, ids, N};
}

// The page's rows of panels, given as the number of panels on each row;
// `start` is where each row begins in the panel list.
template <size_t Rows>
struct PanelRows {
    int start[Rows] = {};
    int count[Rows] = {};
    constexpr PanelRows(const int (&counts)[Rows]) {
        int next = 0;
        for (size_t r = 0; r < Rows; ++r) {
            start[r] = next;
            count[r] = counts[r];
            next += counts[r];
        }
    }
    static constexpr int kRows = static_cast<int>(Rows);
    // Panels placed on all rows together.
    constexpr int panels() const { return start[Rows - 1] + count[Rows - 1]; }
};

// The page's words: the two-part title, the subtitle and the meter's nouns
// (a null event noun makes the meter show "max N").
struct PageText {
    const char* titleA;
    const char* titleB;
    const char* subtitle;
    const char* voiceNoun;
    const char* eventNoun;
};

// A page from its words, colours, size and lists. `rows` must be a
// namespace-scope constant: the page points into it. The version, the
// parameter table and the ornament are left for InstrumentPage to fill.
template <size_t Panels, size_t Rows, size_t Strips>
constexpr WindowSpec pageSpec(const PageText& text, const Rgb (&palette)[kPaletteSize], int contentWidth, int height,
                              uint32_t paramCount, const PanelSpec (&panels)[Panels], const PanelRows<Rows>& rows,
                              const MixerStrip (&strips)[Strips]) {
    // Not a constant expression, so a page whose rows leave out a panel or
    // place one twice does not compile.
    if (rows.panels() != static_cast<int>(Panels)) throw "the rows must place every panel once";
    WindowSpec s;
    s.titleA = text.titleA;
    s.titleB = text.titleB;
    s.subtitle = text.subtitle;
    s.voiceNoun = text.voiceNoun;
    s.eventNoun = text.eventNoun;
    for (int i = 0; i < kPaletteSize; ++i) s.palette[i] = palette[i];
    s.panels = panels;
    s.panelCount = Panels;
    s.rowStart = rows.start;
    s.rowCount = rows.count;
    s.rows = PanelRows<Rows>::kRows;
    s.contentWidth = contentWidth;
    s.height = height;
    s.params = nullptr;
    s.paramCount = paramCount;
    s.strips = strips;
    s.stripCount = static_cast<int>(Strips);
    s.ornament = nullptr;
    return s;
}

template <const InstrumentRow& Row, const WindowSpec& Page, class Ornament>
struct InstrumentPage {
    // The page with the row's version and parameter table, and no ornament.
    static WindowSpec windowSpec() {
        WindowSpec s = Page;
        s.version = Row.version;
        s.params = Row.params;
        s.paramCount = Row.paramCount;
        s.ornament = nullptr;
        return s;
    }
    // A new, zeroed ornament; the caller owns it.
    static HeaderOrnament* createOrnament() { return new Ornament(); }
    // The instrument's editor window; null when it cannot be created.
    static Gui* createGui(GuiDelegate& delegate) {
        WindowSpec s = windowSpec();
        s.ornament = createOrnament();
        return createWindow(delegate, s);
    }
};

}  // namespace lumbra

// Expands, in the instrument's namespace, windowSpec, createOrnament and
// createGui over the row, the page and the ornament class (see above).
#define LUMBRA_PAGE_GLUE(row, page, OrnamentClass)                                                       \
    using Page = ::lumbra::InstrumentPage<row, page, OrnamentClass>;                                     \
    inline ::lumbra::WindowSpec windowSpec() { return Page::windowSpec(); }                              \
    inline ::lumbra::HeaderOrnament* createOrnament() { return Page::createOrnament(); }                 \
    inline ::lumbra::Gui* createGui(::lumbra::GuiDelegate& delegate) { return Page::createGui(delegate); }
