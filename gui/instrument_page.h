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
// Threads: windowSpec and createOrnament only read constants and allocate;
// createGui opens an X connection (main or clock thread, never audio).
#pragma once

#include "framework/instrument.h"
#include "gui/window.h"

namespace lumbra {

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
