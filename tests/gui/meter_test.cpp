// The activity meter: history, hold, texts, and when the window repaints.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>

#include "gui_test_support.h"

using lumbra::PluginWindow;

namespace {

// The window reads the delegate live: tests change the delegate's fields and then call the window.
// So the delegate must be declared first, to exist before the window is built and to outlive it.
struct Meter : ::testing::Test {
    guitest::RecordingDelegate delegate{5};
    PluginWindow window{delegate, guitest::testSpec()};
};

// Fixes what one sample does: activity is voices over limit, capped at 1, and the history slot
// stores it raised to 0.45, which lifts quiet loads in the graph. A sample with load sets the hold
// to 96, one without leaves it at 0.
TEST_F(Meter, LoadSamplesGoToTheHistory) {
    struct Case {
        uint32_t voices, limit;
        float slot;
        double activity;
        int hold;
    };
    // 4 of 16 gives activity 0.25 and a slot of 0.25^0.45. 20 of 16 would be 1.25 and is capped. 1
    // voice over limit 0 divides by 1 instead, so it reads as full.
    const Case cases[] = {
        {0, 0, 0.0f, 0.0, 0},                                         // limit 0 counts as 1
        {4, 16, static_cast<float>(std::pow(0.25, 0.45)), 0.25, 96},  // about 0.536
        {20, 16, 1.0f, 1.0, 96},                                      // over the limit: full
        {1, 0, 1.0f, 1.0, 96},
        {16, 16, 1.0f, 1.0, 96},
    };
    for (const Case& c : cases) {
        // A new window for each case starts with an empty history, so the sample must land in slot
        // 0 and move the index to 1.
        PluginWindow w(delegate, guitest::testSpec());
        w.sampleMeter(c.voices, c.limit);
        EXPECT_FLOAT_EQ(w.meterHistory[0], c.slot) << c.voices << "/" << c.limit;
        EXPECT_DOUBLE_EQ(w.activity, c.activity);
        EXPECT_EQ(w.meterHold, c.hold);
        EXPECT_EQ(w.historyIndex, 1);
        EXPECT_EQ(w.lastVoiceCount, c.voices);
    }
    EXPECT_NEAR(std::pow(0.25, 0.45), 0.536, 0.001);
}

// One loaded sample sets the hold to 96 and 95 idle ones bring it down to 1. Those 96 samples also
// fill the history ring once, so the 97th writes slot 0 again and the 98th slot 1, which leaves
// the index at 2.
TEST_F(Meter, HoldCountsDownAfterTheLoadFallsAndHistoryWraps) {
    window.sampleMeter(8, 16);
    for (int i = 0; i < 95; ++i) window.sampleMeter(0, 16);
    EXPECT_EQ(window.meterHold, 1);
    EXPECT_EQ(window.historyIndex, 0);  // 96 samples: back at the start
    window.sampleMeter(0, 16);
    EXPECT_EQ(window.meterHold, 0);
    window.sampleMeter(0, 16);
    EXPECT_EQ(window.meterHold, 0);  // never below zero
    EXPECT_EQ(window.historyIndex, 2);
    // The oldest entry is the slot written next; the load sample of the
    // first frame was overwritten by the 97th.
    EXPECT_EQ(window.meterHistory[0], 0.0f);
}

// The readout is the louder channel in whole decibels, 20 x log10(peak). Without an event noun the
// second text shows the voice limit in place of the event count.
TEST_F(Meter, TextsAndPeakLevels) {
    struct Case {
        const char* eventNoun;
        uint32_t voices, limit, events;
        float left, right;
        const char* voicesText;
        const char* eventsText;
        const char* readout;
    };
    // Peaks 0.1 and 0.01 read as -20, from the louder one. 0.0011 is about -59.2 dB and reads -59,
    // while 0.0005, about -66 dB, falls under the scale and reads -inf. Nouns are printed as
    // given, hence "1 voices".
    const Case cases[] = {
        {nullptr, 3, 16, 9, 0.0f, 0.0f, "3 voices", "max 16", "-inf"},
        {nullptr, 0, 1, 0, 0.0005f, 0.0f, "0 voices", "max 1", "-inf"},
        {"flybys", 12, 48, 7, 1.0f, 0.5f, "12 voices", "7 flybys", "0"},
        {"flybys", 1, 48, 0, 0.1f, 0.01f, "1 voices", "0 flybys", "-20"},
        {"flybys", 1, 48, 0, 0.0f, 0.0011f, "1 voices", "0 flybys", "-59"},
    };
    for (const Case& c : cases) {
        lumbra::WindowSpec spec = guitest::testSpec();
        spec.eventNoun = c.eventNoun;
        PluginWindow w(delegate, spec);
        const PluginWindow::MeterTexts t = w.meterTexts(c.voices, c.limit, c.events, c.left, c.right);
        EXPECT_STREQ(t.voices, c.voicesText);
        EXPECT_STREQ(t.events, c.eventsText);
        EXPECT_STREQ(t.readout, c.readout);
    }
    struct Level {
        float peak;
        double level;
    };
    // The bar maps -60..0 dB onto 0..1. 0.1 is -20 dB, so it stands at (60 - 20) / 60. 0.001 is
    // exactly the foot, and 4.0, about +12 dB, is clamped to 1.
    const Level levels[] = {{0.0f, 0}, {0.00001f, 0}, {0.0005f, 0}, {0.001f, 0},
                            {0.1f, 40.0 / 60}, {1.0f, 1}, {4.0f, 1}};
    for (const Level& l : levels) EXPECT_NEAR(PluginWindow::peakLevel(l.peak), l.level, 1e-6) << l.peak;
}

// Drawing is what feeds the history: one drawMeter call reads voices and limit from the delegate
// and stores one sample. Code that draws twice in a frame would therefore make the graph run twice
// as fast.
TEST_F(Meter, DrawingTakesOneSampleFromTheDelegate) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 632, 400);
    cairo_t* cr = cairo_create(s);
    delegate.voices = 3;
    delegate.limit = 0;
    delegate.peakLeft = 1.0f;
    window.drawMeter(cr);
    EXPECT_EQ(window.lastVoiceCount, 3u);
    EXPECT_EQ(window.meterHistory[0], 1.0f);  // 3 voices over a limit of 0 (taken as 1)
    EXPECT_EQ(window.historyIndex, 1);
    EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

// The peaks sit close to either side of the limit: 0.708 is about -2.999 dB and bright, 0.7 about
// -3.098 dB and not. One window draws all the cases from loud to quiet, so a level held over from
// an earlier frame would fail the later ones.
TEST_F(Meter, PeakBarsTurnBrightAboveMinusThreeDb) {
    // Test page: meter box (460, 74, 156, 128), graph (468, 102, 86, 74),
    // left peak bar at x 564..581 rising from y 174.
    struct Case {
        float peak;
        bool bright;  // P7 at 0.95, else P6 at 0.85, over the P4 well
    };
    const Case cases[] = {{1.0f, true}, {0.708f, true}, {0.7f, false}, {0.5f, false}};
    const lumbra::Rgb* P = window.spec.palette;
    for (const Case& c : cases) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 632, 400);
        cairo_t* cr = cairo_create(s);
        delegate.peakLeft = c.peak;
        window.drawMeter(cr);
        // Cairo may hold back drawing, so it must be flushed before the pixels are read directly.
        cairo_surface_flush(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        // Samples (572, 160), inside the left bar and 14 pixels above its foot, low enough for the
        // quietest case to cover it. The stride is in bytes and an RGB24 pixel takes 4.
        const uint32_t v = *reinterpret_cast<const uint32_t*>(
            data + 160 * cairo_image_surface_get_stride(s) + 572 * 4);
        const lumbra::Rgb& bar = c.bright ? P[lumbra::kBrightText] : P[lumbra::kAccent];
        const double alpha = c.bright ? 0.95 : 0.85;
        // The bar is drawn translucent, so the expected red is a blend of bar and well. The
        // tolerance of 1.5 leaves room for rounding to 8 bits.
        const double red = 255 * (alpha * bar.r + (1 - alpha) * P[lumbra::kWell].r);
        EXPECT_NEAR(static_cast<double>((v >> 16) & 255), red, 1.5) << c.peak;
        cairo_destroy(cr);
        cairo_surface_destroy(s);
    }
}

// An ornament with a fixed answer to animating(). Its destructor adds to *deaths when given, so
// the counter must outlive the ornament.
struct CountingOrnament : lumbra::HeaderOrnament {
    explicit CountingOrnament(bool a, int* deaths = nullptr) : animate(a), deaths(deaths) {}
    ~CountingOrnament() override {
        if (deaths) ++*deaths;
    }
    bool animating(uint32_t) const override { return animate; }
    void draw(cairo_t*, const lumbra::OrnamentContext&) override {}
    bool animate;
    int* deaths;
};

TEST_F(Meter, RepaintIsNeededOnlyWhenSomethingChanged) {
    // Clears each reason to repaint that the cases below raise one at a time.
    auto settle = [&](PluginWindow& w) {
        w.dirty = false;
        for (uint32_t i = 0; i < 5; ++i) w.lastDrawnValues[i] = delegate.values[i];
        w.lastVoiceCount = delegate.voices;
        w.activity = 0;
        w.meterHold = 0;
    };
    EXPECT_TRUE(window.needsRepaint());  // a new window always draws first
    settle(window);
    EXPECT_FALSE(window.needsRepaint());

    struct Case {
        const char* what;
        void (*change)(PluginWindow&, guitest::RecordingDelegate&);
        bool repaint;
    };
    // Each row changes one thing on a settled window. The pairs bracket the thresholds: a value
    // move of 1e-10 is ignored and 2e-9 is not; an activity of 0.001 is ignored and 0.002 is not.
    const Case cases[] = {
        {"dirty", [](PluginWindow& w, guitest::RecordingDelegate&) { w.dirty = true; }, true},
        {"tiny value move",
         [](PluginWindow&, guitest::RecordingDelegate& d) { d.values[3] += 1e-10; }, false},
        {"value move", [](PluginWindow&, guitest::RecordingDelegate& d) { d.values[3] += 2e-9; },
         true},
        {"voices", [](PluginWindow&, guitest::RecordingDelegate& d) { d.voices = 1; }, true},
        {"activity", [](PluginWindow& w, guitest::RecordingDelegate&) { w.activity = 0.002; },
         true},
        {"small activity",
         [](PluginWindow& w, guitest::RecordingDelegate&) { w.activity = 0.001; }, false},
        {"hold", [](PluginWindow& w, guitest::RecordingDelegate&) { w.meterHold = 1; }, true},
    };
    for (const Case& c : cases) {
        // A new pair for each row keeps one change from leaking into the next. Voice count,
        // activity and hold stay as constructed, so the rows expecting false also prove that a new
        // window starts with these at rest.
        guitest::RecordingDelegate d(5);
        PluginWindow w(d, guitest::testSpec());
        w.dirty = false;
        for (uint32_t i = 0; i < 5; ++i) w.lastDrawnValues[i] = d.values[i];
        c.change(w, d);
        EXPECT_EQ(w.needsRepaint(), c.repaint) << c.what;
    }

    // Declared outside the loop because each window, and its ornament with it, is destroyed at the
    // end of a pass, after the last check inside it.
    int deaths = 0;
    for (bool animate : {false, true}) {
        guitest::RecordingDelegate d(5);
        lumbra::WindowSpec spec = guitest::testSpec();
        spec.ornament = new CountingOrnament(animate, &deaths);
        PluginWindow w(d, spec);
        w.dirty = false;
        for (uint32_t i = 0; i < 5; ++i) w.lastDrawnValues[i] = d.values[i];
        // All else is settled here, so the ornament's answer alone decides.
        EXPECT_EQ(w.needsRepaint(), animate);
    }
    EXPECT_EQ(deaths, 2);  // the window deletes the ornament it owns
}

}  // namespace
