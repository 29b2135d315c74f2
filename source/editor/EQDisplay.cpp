/*
 * Maps bands and spectra to plot coordinates, builds the response curves and decides how much of
 * the graph to repaint. makeFrame gathers the processor and parameter state once; computeCurves
 * turns such a frame into column heights through the per-band cache in bandCurve. repaintIfChanged
 * compares a digest of the shown state first, and looks at the spectra strip by strip only when
 * that digest stands still. resized must run before any of this, because it sizes the column
 * buffers and invalidates the caches. The rest places nodes, readout and hint texts on the same
 * mapping.
 */
#include "editor/EQDisplay.h"
#include "dsp/BandDesign.h"

#include "dsp/Response.h"
#include "processor/NoteText.h"

#include <cmath>

namespace
{
// The natural logarithm of 1000, the ratio between the axis ends 20 Hz and 20 kHz.
constexpr double ln1000 = 6.907755278982137;

// The cache test of bandCurve. A band field that shapes the response has to be compared here, or
// an edit to it would keep showing the old curve.
bool sameBand(const keq::Band& a, const keq::Band& b)
{
    return a.on == b.on && a.type == b.type && a.freq == b.freq && a.gain == b.gain && a.q == b.q &&
           a.slope == b.slope && a.shape == b.shape && a.dyn == b.dyn && a.thr == b.thr &&
           a.range == b.range && a.att == b.att && a.rel == b.rel && a.sat == b.sat && a.drive == b.drive &&
           a.satType == b.satType && a.isAuto == b.isAuto && a.chan == b.chan && a.trig == b.trig;
}
} // namespace

juce::String chanLetter(int chan)
{
    static const char* const letters[keq::channels::count] = {"", "M", "S", "L", "R"};
    return letters[juce::jlimit(0, keq::channels::count - 1, chan)];
}

juce::String EQDisplay::levelLabel(float db)
{
    return (db > 0.0f ? "+" : "") + juce::String(juce::roundToInt(db));
}

juce::String EQDisplay::freqLabel(int f)
{
    return f < 1000 ? juce::String(f) : juce::String(f / 1000) + "k";
}

EQDisplay::EQDisplay(EQProcessor& p, Params& pa) : proc(p), params(pa)
{
    setWantsKeyboardFocus(true);
}

void EQDisplay::resized()
{
    // The plot keeps 6 px at the left and top, 36 px at the right for the scale and 20 px at the
    // bottom. A component of 800 x 400 gives a plot of 758 x 374 and so 759 columns, the last one
    // on the right edge. The inner and outer limits keep a tiny component from giving negative
    // sizes.
    const float w = (float) getWidth(), h = (float) getHeight();
    plot = {6.0f, 6.0f, juce::jmax(0.0f, juce::jmax(0.0f, w - 36.0f) - 6.0f),
            juce::jmax(0.0f, juce::jmax(0.0f, h - 20.0f) - 6.0f)};
    scaleArea = {plot.getRight(), 6.0f, 36.0f, plot.getHeight()};

    const auto n = (size_t) plot.getWidth() + 1;
    // -200 lies far below the -96 at the plot's bottom, so the spectra start out flat on the base.
    spectrumBefore.assign(n, -200.0f);
    spectrumAfter.assign(n, -200.0f);
    // Curve storage is sized here so paints never grow it.
    curveLive.assign(n, 0.0f);
    curveStatic.assign(n, 0.0f);
    curveHighlight.assign(n, 0.0f);
    for (auto& cv : curveChan)
        cv.assign(n, 0.0f);
    // The buffers were just overwritten, so the key is dropped to make the next computeCurves fill
    // them even if nothing else changed.
    curvesKey.valid = false;
    strokesScale = 0.0f;
    columnPoints.assign(n, keq::UnitPoint{});
    // No real rate equals 0, so bandCurve rebuilds the column points for the new width.
    columnPointsRate = 0.0;
    columnResponse.assign(n, std::complex<double>());
    for (auto* set : {liveCurves, staticCurves})
        for (int k = 0; k < keq::numBands; ++k)
        {
            set[k].valid = false;
            set[k].mag.assign(n, 1.0f);
        }
    // A JUCE path stores a marker and two coordinates for each line point, hence three floats per
    // column, with a few spare for closing the shape.
    pathA.preallocateSpace((int) n * 3 + 16);
    pathB.preallocateSpace((int) n * 3 + 16);
    pathC.preallocateSpace((int) n * 3 + 16);
}

// Logarithmic axis: 20 Hz falls on the left edge, about 632 Hz in the middle and 20 kHz on the
// right edge. f must be above zero; frequencies outside the axis land outside the plot.
float EQDisplay::xForFreq(double f) const
{
    return plot.getX() + (float) (plot.getWidth() * std::log(f / 20.0) / ln1000);
}

double EQDisplay::freqForX(float x) const
{
    // The fallback width avoids a division by zero before the first layout. The result is not
    // limited, so an x outside the plot gives a frequency beyond the axis.
    const double w = plot.getWidth() > 0.0f ? plot.getWidth() : 1.0;
    return 20.0 * std::pow(1000.0, (x - plot.getX()) / w);
}

float EQDisplay::yForDb(double db) const
{
    // 0 dB sits in the middle and dbRange reaches 46 % of the height from it, leaving a 4 %
    // margin. With a height of 400 and a range of 18, +18 dB is 184 px above the middle. dbForY is
    // the inverse, so the factor has to change in both, and in heightOf.
    const double h = plot.getHeight();
    return (float) (plot.getY() + h / 2.0 - 0.46 * h * db / dbRange);
}

double EQDisplay::dbForY(float y) const
{
    const double h = plot.getHeight();
    if (h <= 0.0)
        return 0.0;
    return (plot.getY() + h / 2.0 - y) / (0.46 * h) * dbRange;
}

float EQDisplay::yForSpectrum(float v) const
{
    // The scale spans 90 dB, from -96 at the bottom to -6 at the top; -51 lands halfway. Values
    // beyond either end are held on the edge.
    const float y = plot.getBottom() - plot.getHeight() * (v + 96.0f) / 90.0f;
    return juce::jlimit(plot.getY(), plot.getBottom(), y);
}

float EQDisplay::raw(const char* id) const
{
    // An id the parameter tree does not know gives a null pointer and reads as 0.
    if (auto* v = proc.apvts.getRawParameterValue(id))
        return v->load();
    return 0.0f;
}

float EQDisplay::displayGain(const keq::Band& b) const
{
    return b.isAuto ? b.gain * raw("autoamt") / 100.0f : b.gain;
}

float EQDisplay::nodeLevelY(const keq::Band& b) const
{
    // A cut has no gain to stand for, so its node rides on the band's own response at its
    // frequency. The small addend keeps the logarithm finite when the response is zero.
    if (keq::isCut(b.type))
    {
        const double fs = proc.getCurrentSampleRate() > 0.0 ? proc.getCurrentSampleRate() : 44100.0;
        const auto H = keq::response(b, 0.0, b.freq, fs);
        return yForDb(20.0 * std::log10(std::abs(H) + 1e-12));
    }
    return yForDb(displayGain(b));
}

juce::Point<float> EQDisplay::nodePos(int, const keq::Band& b) const
{
    const float y = nodeLevelY(b);
    // In a plot lower than 34 px the two insets cross and jlimit would get reversed limits, so the
    // height is then left unheld.
    const float top = plot.getY() + edgeInset, bottom = plot.getBottom() - edgeInset;
    if (top > bottom)
        return {xForFreq(b.freq), y};
    return {xForFreq(b.freq), juce::jlimit(top, bottom, y)};
}

int EQDisplay::hit(juce::Point<float> p) const
{
    int best = -1;
    // The strict comparison means a node exactly hitRadius away is missed, and of two equally near
    // nodes the lower band wins.
    float bestDist = hitRadius;
    for (int k = 0; k < keq::numBands; ++k)
    {
        const auto b = params.band(k);
        if (!b.on)
            continue;
        const float d = nodePos(k, b).getDistanceFrom(p);
        if (d < bestDist)
        {
            bestDist = d;
            best = k;
        }
    }
    return best;
}

// The lowest selected band becomes the primary one: with bands 2 and 4 in the mask, sel is 2. An
// empty mask gives -1. Listeners are not told here; that is left to notifySelect.
void EQDisplay::choosePrimary()
{
    sel = -1;
    for (int k = 0; k < keq::numBands; ++k)
        if ((selMask >> k) & 1u)
        {
            sel = k;
            break;
        }
}

void EQDisplay::notifySelect()
{
    if (onSelect)
        onSelect(sel);
}

EQDisplay::Frame EQDisplay::makeFrame() const
{
    Frame f;
    const double fs = proc.getCurrentSampleRate();
    f.sampleRate = fs > 0.0 ? fs : 44100.0;
    f.bypassed = raw("bypass") > 0.5f;
    for (int k = 0; k < keq::numBands; ++k)
    {
        auto& b = f.bands[k];
        b = params.band(k);
        f.anyOn = f.anyOn || b.on;
        // Other bands keep an offset of 0, so computeCurves can add dynDb to every band's gain. A
        // non-finite offset is replaced by 0, since it would spoil the whole total curve.
        if (b.on && b.dyn)
        {
            const float o = proc.publishedDyn[(size_t) k].load();
            f.dynDb[k] = std::isfinite(o) ? o : 0.0f;
            f.anyDynamic = f.anyDynamic || !keq::isCut(b.type);
        }
    }
    f.auditioned = proc.monitoring.auditionedBand();
    // An auditioned band takes precedence over the removed and detector sources, and is encoded as
    // firstBand plus its index.
    f.monitorSource = f.auditioned >= 0                        ? Monitoring::firstBand + f.auditioned
                      : proc.monitoring.isMonitoringRemoved()  ? Monitoring::removed
                      : proc.monitoring.isMonitoringDetector() ? Monitoring::detector
                                                               : Monitoring::normal;
    // A dragged band outranks the hovered one, then the auditioned one, then the selection:
    // hovering band 2 while band 5 is selected highlights 2.
    f.highlight = dragBand >= 0 ? dragBand : hover >= 0 ? hover : f.auditioned >= 0 ? f.auditioned : sel;
    return f;
}

namespace
{
// FNV-1a over the values fed to it.
struct Digest
{
    std::uint64_t h = 14695981039346656037ull;
    void bytes(const void* p, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            h = (h ^ static_cast<const unsigned char*>(p)[i]) * 1099511628211ull;
    }
    // Feeds the raw bytes of v, so it suits plain numbers and flags only; a type with padding or
    // pointers would give a digest that changes by itself.
    template <class T> void add(T v) { bytes(&v, sizeof v); }
    void add(const juce::String& s)
    {
        bytes(s.toRawUTF8(), s.getNumBytesAsUTF8());
        // The length marks where a text ends, so "ab" followed by "c" differs from "a" followed by
        // "bc".
        add((int) s.length());
    }
    void add(const juce::Rectangle<float>& r)
    {
        for (float v : {r.getX(), r.getY(), r.getWidth(), r.getHeight()})
            add(v);
    }
};
} // namespace

std::uint64_t EQDisplay::shownState() const
{
    const auto fr = makeFrame();
    Digest d;
    for (int k = 0; k < keq::numBands; ++k)
    {
        const auto& b = fr.bands[k];
        d.add(b.on);
        // Only the off flag of such a band counts, so changing its other values costs no repaint.
        if (!b.on)
            continue;
        for (int v : {b.type, b.slope, b.shape, b.satType, b.chan, (int) b.dyn, (int) b.sat, (int) b.isAuto})
            d.add(v);
        for (float v : {b.freq, b.gain, b.q, b.thr, b.range, b.att, b.rel, b.drive, fr.dynDb[k]})
            d.add(v);
    }
    d.add(fr.sampleRate);
    d.add(fr.bypassed);
    d.add(fr.highlight);
    d.add(fr.auditioned);
    d.add(fr.monitorSource);
    d.add(dragMask);
    d.add(dragHearing);
    for (int v :
         {sel, (int) selMask, hover, dragBand, analyzerMode, (int) lassoActive, getWidth(), getHeight()})
        d.add(v);
    if (lassoActive)
        d.add(lassoRect);
    d.add(dbRange);
    d.add(progress);
    d.add(status);
    d.add(message);
    d.add(matchName);
    for (float v : matchTarget)
        d.add(v);
    d.add(peaks.hold());
    d.add(peakResets);
    d.add(frozen);
    d.add(hoverReadout);
    // Only whether the side spectrum is there is digested; its moving values are compared in
    // spectraChange.
    d.add(spectrumSide.empty());
    d.add(raw("autoamt"));
    const bool bleed = raw("ab_on") > 0.5f;
    d.add(bleed);
    if (bleed)
    {
        for (const char* id : {"ab_zonelo", "ab_zonehi", "ab_detlo", "ab_dethi"})
            d.add(raw(id));
        // shown to a tenth of a dB
        const float gr = proc.antiBleed.publishedGainDb.load();
        d.add(std::isfinite(gr) ? std::round(gr * 10.0f) : 0.0f);
    }
    return d.h;
}

// Records heights rather than levels, so movement below the scale's floor compares equal later. It
// has to run after each repaint request, as spectraChange measures against what it stores.
void EQDisplay::spectraShown()
{
    const auto heights = [this](std::vector<float>& shown, const std::vector<float>& now)
    {
        shown.resize(now.size());
        for (size_t i = 0; i < now.size(); ++i)
            shown[i] = yForSpectrum(now[i]);
    };
    heights(shownBefore, spectrumBefore);
    heights(shownAfter, spectrumAfter);
    heights(shownPeakBefore, peaks.before);
    heights(shownPeakAfter, peaks.after);
    heights(shownSide, spectrumSide);
    shownFight.resize(spectrumSide.size());
    for (size_t i = 0; i < shownFight.size(); ++i)
        shownFight[i] = fightAt(i) ? 1 : 0;
    shownHoverText = hoverText();
    shownHoverBox = hoverArea();
    shownFightText = fightText();
    shownFightBox = fightBox().expanded(2.0f).getSmallestIntegerContainer();
}

juce::RectangleList<int> EQDisplay::spectraChange() const
{
    juce::RectangleList<int> area;
    const size_t n = spectrumAfter.size();
    if (analyzerMode > 1 || n <= 2 || spectrumBefore.size() != n)
        return area;
    const auto bounds = getLocalBounds();
    // The readout under the pointer reads the spectrum: where its text moved, its old and new places.
    if (const auto now = hoverArea(); hoverText() != shownHoverText || now != shownHoverBox)
    {
        area.add(shownHoverBox.getIntersection(bounds));
        area.add(now.getIntersection(bounds));
    }
    if (const auto now = fightBox().expanded(2.0f).getSmallestIntegerContainer();
        fightText() != shownFightText || now != shownFightBox)
    {
        area.add(shownFightBox.getIntersection(bounds));
        area.add(now.getIntersection(bounds));
    }
    const bool withSide = !spectrumSide.empty();
    const bool withPeaks = peaks.hold() != PeakHold::off;
    const bool peaksSized = peaks.after.size() == n && peaks.before.size() == n &&
                            shownPeakAfter.size() == n && shownPeakBefore.size() == n;
    const bool sideSized = spectrumSide.size() == n && shownSide.size() == n && shownFight.size() == n;
    // Without a matching earlier set there is nothing to compare column by column, so the whole
    // plot is taken. This happens after a resize or when a layer has just appeared.
    if (shownAfter.size() != n || shownBefore.size() != n || (withPeaks && !peaksSized) ||
        (withSide && !sideSized))
    {
        area.add(plot.expanded(4.0f).getSmallestIntegerContainer().getIntersection(bounds));
        return area;
    }
    // A pixel's colour depends on the columns within reach of the outline's
    // stroke (its mitred joints reach 3 px past a column) and its smoothing.
    constexpr int reach = 4;
    const bool both = analyzerMode == 0;
    // Every outline the paint draws, as last shown and as it is now.
    struct Outline
    {
        const std::vector<float>* shown;
        const std::vector<float>* now;
    };
    Outline outlines[5];
    int numOutlines = 0;
    outlines[numOutlines++] = {&shownAfter, &spectrumAfter};
    if (both)
        outlines[numOutlines++] = {&shownBefore, &spectrumBefore};
    if (withPeaks)
        outlines[numOutlines++] = {&shownPeakAfter, &peaks.after};
    if (withPeaks && both)
        outlines[numOutlines++] = {&shownPeakBefore, &peaks.before};
    if (withSide)
        outlines[numOutlines++] = {&shownSide, &spectrumSide};
    const int left = (int) std::floor(plot.getX());
    // Neighbouring strips join when that adds little area: each rectangle
    // costs every path the paint clips to it.
    juce::Rectangle<int> pending;
    const auto flush = [&]
    {
        if (!pending.isEmpty())
            area.add(pending.getIntersection(bounds));
        pending = {};
    };
    for (int x0 = -reach; x0 < (int) n + reach; x0 += spectraStrip)
    {
        const int x1 = juce::jmin(x0 + spectraStrip, (int) n + reach);
        // The columns read are wider than the strip by reach on both sides. The strip from 20 to
        // 44 reads columns 16 to 48, so a change just outside it still repaints the ink that
        // spills in.
        const int c0 = juce::jmax(0, x0 - reach), c1 = juce::jmin((int) n - 1, x1 + reach);
        // Starts with the extremes reversed, so the first height read sets both.
        float top = plot.getBottom(), bottom = plot.getY();
        bool moved = false;
        for (int o = 0; o < numOutlines; ++o)
            for (int i = c0; i <= c1; ++i)
            {
                const float was = (*outlines[o].shown)[(size_t) i],
                            now = yForSpectrum((*outlines[o].now)[(size_t) i]);
                moved = moved || was != now;
                top = juce::jmin(top, was, now);
                bottom = juce::jmax(bottom, was, now);
            }
        // A column that starts or stops fighting changes its shade down to the base.
        for (int i = c0; withSide && i <= c1; ++i)
            if ((shownFight[(size_t) i] != 0) != fightAt((size_t) i))
            {
                moved = true;
                bottom = plot.getBottom();
            }
        if (!moved)
            continue;
        const int y0 = (int) std::floor(top) - reach, y1 = (int) std::ceil(bottom) + reach;
        const juce::Rectangle<int> strip(left + x0, y0, x1 - x0, y1 - y0);
        if (!pending.isEmpty())
        {
            const auto joined = pending.getUnion(strip);
            const auto size = [](juce::Rectangle<int> r) { return r.getWidth() * r.getHeight(); };
            // Two strips of 24 x 50 at y 100 and 150 join into 48 x 100, which adds 2400 px. At y
            // 100 and 200 the union would add 4800, above the slack of 4000, so the first is
            // flushed on its own.
            if (size(joined) - size(pending) - size(strip) <= spectraJoinSlack)
            {
                pending = joined;
                continue;
            }
            flush();
        }
        pending = strip;
    }
    flush();
    return area;
}

void EQDisplay::repaintIfChanged(bool spectraMoved)
{
    const auto shown = shownState();
    if (shown != lastShown)
    {
        lastShown = shown;
        // The whole display is about to be drawn, so the present spectra become the base for the
        // next partial comparison.
        spectraShown();
        repaint();
        return;
    }
    if (!spectraMoved || analyzerMode > 1)
        return;
    // The changed area must be worked out before spectraShown overwrites the old heights it is
    // compared with.
    for (const auto& r : spectraChange())
        repaint(r);
    spectraShown();
}

// Takes a linear magnitude: 1 lies on the middle line, and 2, about 6 dB, lies 61.5 px above it
// for a plot height of 400 and a range of 18. The small addend keeps a zero magnitude finite.
float EQDisplay::heightOf(double magnitude) const
{
    const double db = 20.0 * std::log10(magnitude + 1e-12);
    const double y = plot.getY() + plot.getHeight() / 2.0 - 0.46 * plot.getHeight() * db / dbRange;
    // Held just outside the component so steep curves leave and re-enter the view.
    return (float) juce::jlimit(-10.0, getHeight() + 10.0, y);
}

// Returns a reference into the cache entry c, which holds until c is recomputed or the display is
// resized. A new result also sets bandCurveMade, which is how computeCurves learns that a band
// moved.
const std::vector<float>& EQDisplay::bandCurve(BandCurve& c, const keq::Band& b, float gain,
                                               double sampleRate)
{
    if (c.valid && c.gain == gain && c.sampleRate == sampleRate && sameBand(c.band, b))
        return c.mag;
    if (columnPointsRate != sampleRate)
    {
        for (size_t i = 0; i < columnPoints.size(); ++i)
            columnPoints[i] = keq::unitPoint(freqForX(plot.getX() + (float) i), sampleRate);
        columnPointsRate = sampleRate;
    }
    keq::response(b, gain, sampleRate, columnPoints.data(), (int) columnPoints.size(), columnResponse.data());
    // Kept as float, so the overflow-safe library modulus buys nothing here.
    for (size_t i = 0; i < c.mag.size(); ++i)
        c.mag[i] = (float) std::sqrt(std::norm(columnResponse[i]));
    c.valid = true;
    bandCurveMade = true;
    c.band = b;
    c.gain = gain;
    c.sampleRate = sampleRate;
    return c.mag;
}

bool EQDisplay::computeCurves(const Frame& fr)
{
    const size_t n = curveLive.size();
    const int hl =
        fr.highlight >= 0 && fr.highlight < keq::numBands && fr.bands[fr.highlight].on ? fr.highlight : -1;
    CurvesKey key;
    key.valid = true;
    key.highlight = hl;
    for (int k = 0; k < keq::numBands; ++k)
        key.on |= fr.bands[k].on ? 1u << k : 0u;
    key.anyDynamic = fr.anyDynamic;
    key.range = dbRange;
    key.plot = plot;
    key.height = getHeight();
    bandCurveMade = false;

    // Magnitudes multiply like the complex responses they come from.
    const std::vector<float>* live[keq::numBands] = {};
    // The static pointer shares the live curve unless the band is dynamic and the frame has a
    // dynamic bell or shelf, so still bands are computed once.
    const std::vector<float>* stat[keq::numBands] = {};
    for (int k = 0; k < keq::numBands; ++k)
    {
        const auto& b = fr.bands[k];
        if (!b.on)
            continue;
        const float g = displayGain(b);
        live[k] = &bandCurve(liveCurves[k], b, g + fr.dynDb[k], fr.sampleRate);
        stat[k] = fr.anyDynamic && b.dyn ? &bandCurve(staticCurves[k], b, g, fr.sampleRate) : live[k];
    }
    // Both tests are needed: bandCurveMade covers a band's own values, gain and rate, while the
    // key covers bands switched on or off, the highlight and the vertical mapping.
    if (!bandCurveMade && key == curvesKey)
        return false;
    curvesKey = key;

    const auto chanOf = [&fr](int k)
    {
        const int ch = fr.bands[k].chan;
        return ch > keq::channels::stereo && ch < keq::channels::count ? ch : keq::channels::stereo;
    };
    for (auto& b : chanBand)
        b = -1;
    // Counting down lets the lowest band on each signal write last and win.
    for (int k = keq::numBands - 1; k >= 0; --k)
        if (live[k] != nullptr && chanOf(k) != keq::channels::stereo)
            chanBand[chanOf(k)] = k;

    // Multiplying magnitudes adds their decibels. A stereo band at 2.0 and a mid band at 2.0 leave
    // the main curve at 2.0 and put the mid curve at 4.0, about 12 dB.
    for (size_t i = 0; i < n; ++i)
    {
        double l = 1.0, st = 1.0;
        double own[keq::channels::count] = {1.0, 1.0, 1.0, 1.0, 1.0};
        for (int k = 0; k < keq::numBands; ++k)
            if (live[k] != nullptr)
            {
                const int ch = chanOf(k);
                if (ch == keq::channels::stereo)
                {
                    l *= (*live[k])[i];
                    st *= (*stat[k])[i];
                }
                else
                    own[ch] *= (*live[k])[i];
            }
        curveLive[i] = heightOf(l);
        curveStatic[i] = heightOf(st);
        // Without a highlighted band this is the flat 0 dB line.
        curveHighlight[i] = heightOf(hl >= 0 ? (*live[hl])[i] : 1.0);
        for (int ch = 1; ch < keq::channels::count; ++ch)
            if (chanBand[ch] >= 0)
                curveChan[ch][i] = heightOf(l * own[ch]);
    }
    return true;
}

juce::String EQDisplay::readoutText(const keq::Band& b) const
{
    const auto& slopes = keq::slopeChoices();
    const auto& shapes = keq::shapeChoices();
    auto t = hzWithNote((double) b.freq);
    // The signal the band shapes, when it is not both channels.
    const juce::String where = b.chan > keq::channels::stereo && b.chan < keq::channels::count
                                   ? "   " + keq::chanChoices()[b.chan]
                                   : "";
    if (keq::isCut(b.type))
        return t + "   " + slopes[juce::jlimit(0, 2, b.slope)] + where;

    const float g = displayGain(b);
    // Rounded first so a tiny negative gain does not read "-0.0".
    const float shown = std::round(g * 10.0f) / 10.0f;
    // The 0.05 threshold matches the rounding to one decimal, so a gain of 0.04 reads "0.0"
    // without a plus sign.
    t << "   " << (g > 0.05f ? "+" : "") << juce::String(shown == 0.0f ? 0.0f : shown, 1) << " dB"
      << "   Q " << juce::String(b.q, 2) << "   ";
    if (b.type == keq::bandType::bell)
        return t + shapes[juce::jlimit(0, 3, b.shape)] + where;
    return t + slopes[juce::jlimit(0, 2, b.slope)] + where;
}

juce::Rectangle<float> EQDisplay::readoutBox(juce::Point<float> p, float textW) const
{
    const float tw = textW + 16.0f;
    // The right edge is applied first and the left one last, so a text wider than the plot starts
    // at the left and runs over on the right.
    float x = juce::jmin(p.x - tw / 2.0f, plot.getRight() - tw);
    x = juce::jmax(x, plot.getX());
    // The box needs 36 px below the node, a gap of 16 and its height of 20; when that passes the
    // plot's bottom it goes above instead, with a gap of 20.
    const float y = p.y + 36.0f > plot.getBottom() ? p.y - 40.0f : p.y + 16.0f;
    return {x, y, tw, 20.0f};
}

juce::Rectangle<float> EQDisplay::hintLine() const
{
    // The line ends 6 px above the plot's bottom and is at most 16 px tall, shrinking to nothing
    // in a plot of 12 px or less.
    const float h2 = juce::jmax(0.0f, plot.getHeight() - 12.0f);
    const float lh = juce::jmin(16.0f, h2);
    return {plot.getX() + 10.0f, plot.getY() + 6.0f + h2 - lh, juce::jmax(0.0f, plot.getWidth() - 20.0f), lh};
}
