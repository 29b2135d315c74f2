#include "support/EditorTestSupport.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <tuple>

using namespace edtest;

namespace
{
// Pixel density, and whether the display has painted at that size once before
// (the first paint at a new size is drawn directly, later ones reuse its images).
struct DisplayPaint : ::testing::TestWithParam<std::tuple<float, bool>>
{
    Fixture fx;
    Params params{fx.proc};
    EQDisplay display{fx.proc, params};
    void SetUp() override { display.setSize(1016, 400); }

    // Paints at a pixel density onto an image that already holds `under`.
    juce::Image paintOver(EQDisplay& d, juce::Colour under) const
    {
        const float s = density();
        juce::Image img(juce::Image::ARGB, (int) std::ceil((float) d.getWidth() * s),
                        (int) std::ceil((float) d.getHeight() * s), true, juce::SoftwareImageType());
        for (int pass = std::get<1>(GetParam()) ? 0 : 1; pass < 2; ++pass)
        {
            img.clear(img.getBounds(), under);
            juce::Graphics g(img);
            g.addTransform(juce::AffineTransform::scale(s));
            d.paint(g);
        }
        return img;
    }
    float density() const { return std::get<0>(GetParam()); }

    void flatSpectrum(float db)
    {
        std::fill(display.spectrumBefore.begin(), display.spectrumBefore.end(), db);
        std::fill(display.spectrumAfter.begin(), display.spectrumAfter.end(), db);
    }
};

int maxChannelDistance(juce::Colour a, juce::Colour b)
{
    return juce::jmax(std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                      std::abs(a.getBlue() - b.getBlue()), std::abs(a.getAlpha() - b.getAlpha()));
}

struct ImageDifference
{
    int pixels = 0, worst = 0;
};

ImageDifference difference(const juce::Image& a, const juce::Image& b)
{
    ImageDifference d;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const int m = maxChannelDistance(a.getPixelAt(x, y), b.getPixelAt(x, y));
            d.pixels += m > 0;
            d.worst = juce::jmax(d.worst, m);
        }
    return d;
}
} // namespace

TEST_P(DisplayPaint, OnlyTheRoundedCornersShowWhatLiesBehind)
{
    const float s = density();
    const auto red = paintOver(display, juce::Colours::red);
    const auto blue = paintOver(display, juce::Colours::blue);
    // Beyond the 8 px corner radius (and a device pixel of smoothing) the display
    // covers everything it is painted on.
    const int corner = (int) std::ceil(8.0f * s) + 1;
    int seeThrough = 0;
    for (int y = 0; y < red.getHeight(); ++y)
        for (int x = 0; x < red.getWidth(); ++x)
        {
            if (red.getPixelAt(x, y) == blue.getPixelAt(x, y))
                continue;
            ++seeThrough;
            const bool inCorner =
                (x < corner || x >= red.getWidth() - corner) && (y < corner || y >= red.getHeight() - corner);
            ASSERT_TRUE(inCorner) << "at " << x << ", " << y;
        }
    EXPECT_GT(seeThrough, 4 * (int) (s * s));
    for (auto p : {juce::Point<int>(0, 0),
                   {red.getWidth() - 1, 0},
                   {0, red.getHeight() - 1},
                   {red.getWidth() - 1, red.getHeight() - 1}})
    {
        EXPECT_EQ(red.getPixelAt(p.x, p.y), juce::Colours::red);
        EXPECT_EQ(blue.getPixelAt(p.x, p.y), juce::Colours::blue);
    }
}

TEST_P(DisplayPaint, AnalyzerFillIsItsGradientOverTheGrid)
{
    const float s = density();
    flatSpectrum(-12.0f); // high up, so the fill covers most of the plot
    display.analyzerMode = 2;
    const auto bare = paintOver(display, juce::Colours::black);
    display.analyzerMode = 1;
    const auto filled = paintOver(display, juce::Colours::black);

    const auto& plot = display.plot;
    const float line = display.yForSpectrum(-12.0f);
    const juce::ColourGradient fill(juce::Colour(0x334dabf7), 0.0f, plot.getY(), juce::Colour(0x0a4dabf7),
                                    0.0f, plot.getBottom(), false);
    // The empty hint's strip is drawn over the fill and is left out.
    const float hintTop = plot.getY() + 0.3f * plot.getHeight(), hintBottom = hintTop + 24.0f;
    int checked = 0;
    for (int py = 0; py < filled.getHeight(); ++py)
    {
        const float y = ((float) py + 0.5f) / s;
        const bool above = y < line - 2.0f && y > plot.getY() + 1.0f;
        const bool inside = y > line + 2.0f && y < plot.getBottom() - 2.0f && (y < hintTop || y > hintBottom);
        if (!above && !inside)
            continue;
        // The analyzer's own dBFS marks along the right edge are left out too.
        for (float x = plot.getX() + 3.0f; x < plot.getRight() - 50.0f; x += 7.0f)
        {
            const int px = (int) (x * s);
            const auto under = bare.getPixelAt(px, py), got = filled.getPixelAt(px, py);
            if (above)
            {
                ASSERT_EQ(got, under) << "above the spectrum at " << px << ", " << py;
                continue;
            }
            const auto expected =
                under.overlaidWith(fill.getColourAtPosition((y - plot.getY()) / plot.getHeight()));
            ASSERT_LE(maxChannelDistance(got, expected), 3)
                << "at " << px << ", " << py << ": " << got.toString() << " vs " << expected.toString();
            ++checked;
        }
    }
    EXPECT_GT(checked, 10000);
}

TEST_P(DisplayPaint, GridLinesStaySharpAtEveryDensity)
{
    const float s = density();
    display.analyzerMode = 2;
    const auto img = paintOver(display, juce::Colours::black);
    const float y = display.plot.getY() + 0.7f * display.plot.getHeight() + 3.0f;
    const int py = (int) (y * s);
    for (double f : {100.0, 1000.0, 10000.0})
    {
        SCOPED_TRACE(f);
        const int x = (int) display.xForFreq(f);
        // Device pixels the 1 px line covers completely.
        const int from = (int) std::ceil((float) x * s), to = (int) std::floor((float) (x + 1) * s);
        for (int px = from; px < to; ++px)
            EXPECT_EQ(img.getPixelAt(px, py), juce::Colour(0xff222a33)) << px;
        EXPECT_NE(img.getPixelAt(from - 1, py), juce::Colour(0xff222a33));
        EXPECT_NE(img.getPixelAt(to, py), juce::Colour(0xff222a33));
    }
}

INSTANTIATE_TEST_SUITE_P(DisplayDensities, DisplayPaint,
                         ::testing::Combine(::testing::Values(1.0f, 2.0f, 1.5f), ::testing::Bool()),
                         [](const auto& test)
                         {
                             return "x" + std::to_string((int) std::lround(std::get<0>(test.param) * 10.0f)) +
                                    (std::get<1>(test.param) ? "Repainted" : "First");
                         });

struct DisplayRepaint : ::testing::Test
{
    Fixture fx;
    Params params{fx.proc};

    void spectrum(EQDisplay& d) const
    {
        for (size_t i = 0; i < d.spectrumAfter.size(); ++i)
        {
            d.spectrumAfter[i] = -50.0f + 25.0f * std::sin((float) i * 0.07f);
            d.spectrumBefore[i] = d.spectrumAfter[i] + 6.0f;
        }
    }
};

// The images reused from the second paint on give what drawing every layer gives,
// up to the last bit of a blend at a curved edge.
TEST_F(DisplayRepaint, ReusedLayersLookLikeDrawnOnes)
{
    setBand(fx.proc, 0, {{"type", 0}, {"freq", 300}, {"gain", 6}, {"on", 1}});
    setBand(fx.proc, 1, {{"type", 3}, {"freq", 40}, {"on", 1}});
    struct Case
    {
        const char* what;
        int w, h;
        float range;
        bool withSpectrum;
    };
    const Case cases[] = {
        {"design size", 1016, 400, 18.0f, false},
        {"with spectra", 1016, 400, 18.0f, true},
        {"small, range 6", 300, 120, 6.0f, true},
        {"large, range 30", 1900, 760, 30.0f, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EQDisplay d(fx.proc, params);
        d.setSize(c.w, c.h);
        d.dbRange = c.range;
        if (c.withSpectrum)
            spectrum(d);
        const auto drawn = paintDisplay(d);
        const auto reused = paintDisplay(d);
        const auto diff = difference(drawn, reused);
        EXPECT_LE(diff.worst, 2);
        EXPECT_LT(diff.pixels, c.w * c.h / 20); // along edges, not all over
    }
}

// A display repainted after a change looks like one painted the first time.
TEST_F(DisplayRepaint, StaticLayersFollowEveryChange)
{
    struct Change
    {
        const char* what;
        int w, h;
        float range;
    };
    const Change changes[] = {
        {"range 6", 1016, 400, 6.0f},  {"range 30", 1016, 400, 30.0f}, {"narrower", 700, 400, 18.0f},
        {"shorter", 1016, 260, 18.0f}, {"both", 640, 300, 12.0f},      {"back", 1016, 400, 18.0f},
    };
    EQDisplay reused(fx.proc, params);
    reused.setSize(1016, 400);
    paintDisplay(reused);
    const auto first = paintDisplay(reused);
    for (const auto& c : changes)
    {
        SCOPED_TRACE(c.what);
        reused.setSize(c.w, c.h);
        reused.dbRange = c.range;
        paintDisplay(reused);
        const auto again = paintDisplay(reused);

        EQDisplay fresh(fx.proc, params);
        fresh.setSize(c.w, c.h);
        fresh.dbRange = c.range;
        paintDisplay(fresh);
        const auto expected = paintDisplay(fresh);
        ASSERT_EQ(again.getBounds(), expected.getBounds());
        EXPECT_EQ(difference(again, expected).pixels, 0);
        if (again.getBounds() == first.getBounds() && c.range != 18.0f)
        {
            EXPECT_GT(difference(again, first).pixels, 100); // the labels did move
        }
    }
}

// The kept band curves, totals and outlines follow every change they depend
// on: after each change, a display that painted before looks like a new one.
TEST_F(DisplayRepaint, KeptCurvesFollowWhatTheyShow)
{
    setBand(fx.proc, 0, {{"type", 0}, {"freq", 300}, {"gain", 6}, {"on", 1}});
    setBand(fx.proc, 1, {{"type", 0}, {"freq", 2000}, {"gain", -4}, {"dyn", 1}, {"on", 1}});
    struct Change
    {
        const char* what;
        std::function<void(EQDisplay&)> apply;
    };
    const Change changes[] = {
        {"a band's gain",
         [&](EQDisplay&) {
             setBand(fx.proc, 0, {{"gain", -3}});
         }},
        {"a band's shape",
         [&](EQDisplay&) {
             setBand(fx.proc, 0, {{"shape", 3}});
         }},
        {"a new band",
         [&](EQDisplay&) {
             setBand(fx.proc, 2, {{"type", 3}, {"freq", 80}, {"on", 1}});
         }},
        {"a band off",
         [&](EQDisplay&) {
             setBand(fx.proc, 2, {{"on", 0}});
         }},
        {"the dynamics move", [&](EQDisplay&) { fx.proc.publishedDyn[1].store(-3.0f); }},
        {"the dynamics off",
         [&](EQDisplay&) {
             setBand(fx.proc, 1, {{"dyn", 0}});
         }},
        {"hover", [](EQDisplay& d) { d.hover = 1; }},
        {"selection", [](EQDisplay& d) { d.sel = 0; }},
        {"level range", [](EQDisplay& d) { d.dbRange = 12.0f; }},
    };
    EQDisplay kept(fx.proc, params);
    kept.setSize(800, 320);
    paintDisplay(kept);
    paintDisplay(kept);
    for (const auto& c : changes)
    {
        SCOPED_TRACE(c.what);
        c.apply(kept);
        const auto again = paintDisplay(kept);
        EQDisplay fresh(fx.proc, params);
        fresh.setSize(800, 320);
        fresh.hover = kept.hover;
        fresh.sel = kept.sel;
        fresh.dbRange = kept.dbRange;
        paintDisplay(fresh);
        EXPECT_EQ(difference(again, paintDisplay(fresh)).pixels, 0);
    }
}

// With no sound the analyzer draws nothing: no line along the plot's base.
TEST_F(DisplayRepaint, SilentAnalyzerLeavesThePlotBaseAlone)
{
    EQDisplay silent(fx.proc, params), off(fx.proc, params);
    for (auto* d : {&silent, &off})
        d->setSize(800, 320);
    off.analyzerMode = 2;
    for (auto* d : {&silent, &off})
        paintDisplay(*d);
    // The rows around the plot's base; the spectrum's own scale marks at the
    // right edge stay, as they do whenever the analyzer is shown.
    const auto base = juce::Rectangle<int>(0, (int) silent.plot.getBottom() - 4, 800, 9);
    EXPECT_EQ(difference(paintDisplay(silent).getClippedImage(base), paintDisplay(off).getClippedImage(base))
                  .pixels,
              0);
}

// What the editor's tick compares to decide on a repaint: it moves with each
// thing the display shows, and stays put while nothing changes.
TEST_F(DisplayRepaint, ShownStateMovesWithWhatThePaintShows)
{
    setBand(fx.proc, 0, {{"type", 0}, {"freq", 300}, {"gain", 6}, {"dyn", 1}, {"on", 1}});
    EQDisplay d(fx.proc, params);
    d.setSize(800, 320);
    struct Change
    {
        const char* what;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"a parameter",
         [&] {
             setBand(fx.proc, 0, {{"q", 2}});
         }},
        {"a band switched on",
         [&] {
             setBand(fx.proc, 3, {{"on", 1}});
         }},
        {"a band's channel (its node's letter)",
         [&] {
             setBand(fx.proc, 0, {{"chan", 1}});
         }},
        {"the dynamics meter", [&] { fx.proc.publishedDyn[0].store(-2.5f); }},
        {"hover", [&] { d.hover = 0; }},
        {"selection", [&] { d.selMask = 1; }},
        {"primary selection", [&] { d.sel = 0; }},
        {"a drag", [&] { d.dragBand = 0; }},
        {"lasso", [&] { d.lassoActive = true; }},
        {"lasso size",
         [&] {
             d.lassoRect = {10, 10, 40, 30};
         }},
        {"message", [&] { d.message = "Banda eliminata"; }},
        {"listening status", [&] { d.status = "Ascolto"; }},
        {"listening progress", [&] { d.progress = 0.25f; }},
        {"analyzer mode", [&] { d.analyzerMode = 1; }},
        {"level range", [&] { d.dbRange = 30.0f; }},
        {"peaks held", [&] { d.peaks.setHold(PeakHold::threeSeconds); }},
        {"peaks reset", [&] { ++d.peakResets; }},
        {"spectra frozen", [&] { d.frozen = true; }},
        {"readout switched off", [&] { d.hoverReadout = false; }},
        {"bypass", [&] { setParam(fx.proc, "bypass", 1.0f); }},
        {"auto amount", [&] { setParam(fx.proc, "autoamt", 50.0f); }},
        {"anti-bleed on", [&] { setParam(fx.proc, "ab_on", 1.0f); }},
        {"anti-bleed zone", [&] { setParam(fx.proc, "ab_zonelo", 400.0f); }},
        {"anti-bleed reduction", [&] { fx.proc.antiBleed.publishedGainDb.store(-4.0f); }},
        {"a band heard alone", [&] { fx.proc.monitoring.auditionBand(0, true); }},
        {"the removed signal heard",
         [&]
         {
             fx.proc.monitoring.auditionBand(0, false);
             fx.proc.monitoring.monitorRemoved(true);
         }},
    };
    auto last = d.shownState();
    for (const auto& c : changes)
    {
        SCOPED_TRACE(c.what);
        c.apply();
        const auto now = d.shownState();
        EXPECT_NE(now, last);
        EXPECT_EQ(d.shownState(), now);
        last = now;
    }
    // The reduction is shown to a tenth of a dB; less moves nothing.
    fx.proc.antiBleed.publishedGainDb.store(-4.01f);
    EXPECT_EQ(d.shownState(), last);
}

// What a tick repaints when only the spectra moved: the strips where they
// moved, which must hold every pixel that differs, so a display repainted
// there alone looks like one painted whole (up to the last bit of a blend
// where the foreground's image meets the spectra), at every density.
TEST_F(DisplayRepaint, SpectraStripsLeaveNothingStale)
{
    setBand(fx.proc, 0, {{"type", 0}, {"freq", 300}, {"gain", 6}, {"on", 1}});
    setBand(fx.proc, 1, {{"type", 3}, {"freq", 40}, {"on", 1}});
    using Spectra = std::function<void(std::vector<float> & before, std::vector<float> & after)>;
    const auto wave = [](float level, float phase)
    {
        return [=](std::vector<float>& before, std::vector<float>& after)
        {
            for (size_t i = 0; i < after.size(); ++i)
            {
                after[i] = level + 20.0f * std::sin((float) i * 0.05f + phase);
                before[i] = after[i] + 5.0f;
            }
        };
    };
    struct Case
    {
        const char* what;
        int mode;
        Spectra from, to;
        int hold = PeakHold::off; // the peaks follow both steps, then fall for two seconds
        bool pointer = false;     // the readout rests over the graph's background
        bool side = false;        // a sidechain spectrum beside the track's, fighting in places
    };
    const Case cases[] = {
        {"a hit rises out of silence", 0, wave(-200.0f, 0.0f), wave(-45.0f, 0.0f)},
        {"held peaks rise and others fall", 0, wave(-50.0f, 0.0f), wave(-50.0f, 0.9f), PeakHold::oneSecond},
        {"held peaks after only", 1, wave(-40.0f, 0.0f), wave(-60.0f, 0.3f), PeakHold::forever},
        {"the readout's level changes", 1, wave(-50.0f, 0.0f), wave(-40.0f, 0.2f), PeakHold::off, true},
        {"fights with the sidechain come and go", 1, wave(-45.0f, 0.0f), wave(-40.0f, 0.7f), PeakHold::off,
         true, true},
        {"the curves shift", 0, wave(-50.0f, 0.0f), wave(-52.0f, 0.4f)},
        {"one column spikes", 0, wave(-60.0f, 0.0f),
         [&](std::vector<float>& b, std::vector<float>& a)
         {
             wave(-60.0f, 0.0f)(b, a);
             a[500] = b[500] = -5.0f;
         }},
        {"the first and last columns move", 1, wave(-60.0f, 0.0f),
         [&](std::vector<float>& b, std::vector<float>& a)
         {
             wave(-60.0f, 0.0f)(b, a);
             a.front() = a.back() = -10.0f;
         }},
        {"a fall to silence", 1, wave(-40.0f, 1.0f), wave(-200.0f, 0.0f)},
    };
    for (const float s : {1.0f, 1.5f})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.what + juce::String(" at x") + juce::String(s));
            EQDisplay d(fx.proc, params);
            d.setSize(1016, 400);
            d.analyzerMode = c.mode;
            juce::Image shown(juce::Image::ARGB, (int) std::ceil(1016 * s), (int) std::ceil(400 * s), true,
                              juce::SoftwareImageType());
            const auto paint = [&](juce::Image& img, const juce::RectangleList<int>* area)
            {
                juce::Graphics g(img);
                g.addTransform(juce::AffineTransform::scale(s));
                if (area != nullptr)
                    g.reduceClipRegion(*area);
                d.paint(g);
            };
            d.peaks.setHold(c.hold);
            if (c.pointer)
                d.trackHover({d.xForFreq(700.0), d.plot.getY() + 60.0f}, true);
            c.from(d.spectrumBefore, d.spectrumAfter);
            const auto sideOf = [&]
            {
                if (!c.side)
                    return;
                d.spectrumSide.resize(d.spectrumAfter.size());
                for (size_t i = 0; i < d.spectrumSide.size(); ++i)
                    d.spectrumSide[i] = -45.0f + 12.0f * std::sin((float) i * 0.021f);
            };
            sideOf();
            d.peaks.update(d.spectrumBefore, d.spectrumAfter, 0.0);
            paint(shown, nullptr);
            shown.clear(shown.getBounds());
            paint(shown, nullptr); // the second paint is the one with the kept images
            d.spectraShown();

            c.to(d.spectrumBefore, d.spectrumAfter);
            for (int t = 0; t < 8; ++t)
                d.peaks.update(d.spectrumBefore, d.spectrumAfter, 0.25);
            if (c.pointer)
            {
                ASSERT_NE(d.hoverText(), juce::String()) << "the readout must show in this case";
            }
            const auto area = d.spectraChange();
            ASSERT_FALSE(area.isEmpty());
            EXPECT_LT(area.getBounds().getWidth() * area.getBounds().getHeight(), 1016 * 400);
            // As the window does: what lies behind is painted again first (here
            // nothing), or the see-through corners would blend twice.
            for (const auto& r : area)
                shown.clear((r.toFloat() * s).getSmallestIntegerContainer());
            paint(shown, &area);
            juce::Image whole(juce::Image::ARGB, shown.getWidth(), shown.getHeight(), true,
                              juce::SoftwareImageType());
            paint(whole, nullptr);
            const auto diff = difference(shown, whole);
            EXPECT_LE(diff.worst, 3);
            EXPECT_LT(diff.pixels, shown.getWidth() * shown.getHeight() / 50);

            d.spectraShown();
            EXPECT_TRUE(d.spectraChange().isEmpty()); // nothing moved since
        }
}
