#pragma once

#include "dsp/Band.h"
#include "dsp/Response.h"
#include "editor/ColumnLine.h"
#include "editor/PeakHold.h"
#include "processor/EQProcessor.h"
#include "processor/Params.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <complex>
#include <cstdint>
#include <functional>
#include <vector>

// The letter beside a node's number for a band that shapes one signal only
// ("M", "S", "L", "R"); empty for both channels.
juce::String chanLetter(int chan);

// The response graph: grid, live spectra, anti-bleed zone, curves and band nodes.
class EQDisplay : public juce::Component
{
  public:
    EQDisplay(EQProcessor& proc, Params& params);
    // Closes the gestures of a drag still under way, so the host is never
    // left inside a gesture when the window closes mid-drag.
    ~EQDisplay() override;

    void paint(juce::Graphics&) override;
    void resized() override;

    // A press this close to a node's centre (in pixels) picks the node.
    static constexpr float hitRadius = 13.0f;

    // Nodes beyond the level range are held this far inside the plot's edge
    // (drawn there with an arrow), so they stay visible and can be grabbed.
    juce::Point<float> nodePos(int band, const keq::Band& b) const;
    static constexpr float edgeInset = 17.0f;
    // The level a node stands for, before it is held inside the plot.
    float nodeLevelY(const keq::Band& b) const;
    // The nearest node within hitRadius, or -1.
    int hit(juce::Point<float> p) const;

    void toggle(int k);
    void selectAll();
    void deleteSelected();
    void pruneSelection();

    // Coordinate mapping of the plot.
    float xForFreq(double f) const;
    double freqForX(float x) const;
    float yForDb(double db) const;
    double dbForY(float y) const;
    float yForSpectrum(float v) const;

    // Where every paint covers the display with opaque pixels: all but the
    // rounded corners. The editor's content leaves this area unpainted.
    juce::RectangleList<int> opaqueArea() const;

    // Axis label texts: "+6", "-12", "0"; "500", "1k".
    static juce::String levelLabel(float db);
    static juce::String freqLabel(int f);

    // Gain as drawn: AUTO bands are weighted by the AUTO amount.
    float displayGain(const keq::Band& b) const;

    // Where the readout box of a node at p with text width textW goes.
    juce::Rectangle<float> readoutBox(juce::Point<float> p, float textW) const;
    juce::String readoutText(const keq::Band& b) const;

    // Everything a paint reads from the processor, gathered once.
    struct Frame;

    // Where the overlays go so none hides a node or another overlay (EQDisplayLayout.cpp).
    // The readout of band rb: the usual place when it covers no other node, else
    // the first side that covers none.
    juce::Rectangle<float> readoutBoxClear(int rb, juce::Point<float> p, float textW, const Frame&) const;
    // The anti-bleed detector bar with its caption; empty while the anti-bleed is off.
    juce::Rectangle<float> detectorArea() const;
    // The box of the anti-bleed zone label: at its usual height unless a node,
    // the detector or the hint line is there.
    juce::Rectangle<float> zoneLabelBox(const Frame&, float textW) const;
    // Where a hint-line text of width textW lands, lifted above the detector
    // bar when they would meet.
    juce::Rectangle<float> hintTextBox(float textW, bool rightAligned) const;
    // Where a message of width textW goes: its hint-line place, or above the
    // selection hint when they would meet.
    juce::Rectangle<float> messageBox(float textW) const;
    juce::String selectionHintText() const;
    // The badge of what is heard instead of the mix (top centre, under the
    // bypass badge when that shows), empty when the mix is heard.
    juce::Rectangle<float> monitorBadgeBox(const Frame&) const;
    juce::Rectangle<float> bypassBadgeBox() const;
    juce::String monitorBadgeText(const Frame&) const;
    // Back to the mix from whatever the badge names.
    void stopListening();
    // A right-click on the background away from the nodes; the editor offers the window sizes.
    std::function<void()> onBackgroundMenu;
    // After the badge ended a listen, so the buttons that started it light off at once.
    std::function<void()> onStopListening;
    juce::String zoneLabelText() const;
    // A face of the look, never smaller than the readable minimum on screen.
    juce::Font font(float size, bool bold) const;
    juce::Font mono(float size) const;

    struct Frame
    {
        keq::Band bands[keq::numBands];
        float dynDb[keq::numBands] = {};
        double sampleRate = 44100.0;
        bool bypassed = false;
        bool anyOn = false;
        bool anyDynamic = false; // an on, dynamic bell or shelf
        int highlight = -1;
        int auditioned = -1;   // the band heard alone, or -1
        int monitorSource = 0; // Monitoring::Source asked for
    };
    Frame makeFrame() const;

    // A digest of everything a paint shows but the spectra: the bands and
    // their dynamics, the selection, hover, drag and lasso, the band heard
    // alone and the listening source, the texts, the level range and the
    // anti-bleed zone. The editor's tick repaints only
    // when it or the spectra moved, so an idle display costs no paint.
    std::uint64_t shownState() const;
    // When only the spectra moved, just the pixels that can differ are
    // repainted: in each narrow strip of columns, the band between the
    // outlines as last shown and as they are now (below both the fill is the
    // same, above both nothing of the spectra is drawn).
    void repaintIfChanged(bool spectraMoved);
    // That area: the strips whose outlines moved since the spectra were last
    // taken as shown (empty when the analyzer is off or nothing moved). A
    // strip reaches past its columns far enough for the outline's stroke and
    // smoothing.
    juce::RectangleList<int> spectraChange() const;
    static constexpr int spectraStrip = 24, spectraJoinSlack = 4000;
    // Takes the spectra as they are now as shown.
    void spectraShown();

    // Per-column heights of the live total, static total and highlighted band;
    // kept until a band's curve or what the heights depend on changes.
    // Returns whether they changed.
    bool computeCurves(const Frame&);
    // The totals hold the bands on both channels. A band on one signal only
    // (Centro, Lati, Sinistro, Destro) is drawn in a curve of that signal of
    // its own: the bands on both channels and those on it.
    std::vector<float> curveLive, curveStatic, curveHighlight;
    std::vector<float> curveChan[keq::channels::count];
    // Per signal, the lowest band on it (its colour), -1 for none; index 0 unused.
    int chanBand[keq::channels::count] = {-1, -1, -1, -1, -1};
    // The legend of the signals' curves, top left in the plot; empty without one.
    juce::Rectangle<float> chanLegendBox(const Frame&) const;
    // The lowest band that is on and shapes signal ch only, or -1.
    static int firstOnSignal(const Frame&, int ch);
    // Where a band's signal letter goes: beside its node, on the side the
    // band's curve leaves free (above a boost, below a cut), clear of its AUTO mark.
    juce::Rectangle<float> chanBadgeBox(int band, const keq::Band&) const;

    int sel = -1;
    std::uint32_t selMask = 0;
    std::function<void(int)> onSelect;
    int analyzerMode = 0;
    juce::String status;
    // "Abbina": the reference's name (empty: nothing drawn) and the
    // correction it asks for, on the matching grid (keq::matchPoints values
    // in dB; empty before a listen), drawn faintly under the curve.
    juce::String matchName;
    std::vector<float> matchTarget;
    float progress = -1.0f;
    juce::String message;

    EQProcessor& proc;
    Params& params;

    juce::Rectangle<float> plot;
    float dbRange = 18.0f;
    int hover = -1;
    int dragBand = -1;
    std::uint32_t dragMask = 0;
    juce::Point<float> dragStart;
    double dragStartFreq[keq::numBands] = {};
    double dragStartGain[keq::numBands] = {};
    bool lassoActive = false;
    std::uint32_t lassoBaseMask = 0;
    juce::Rectangle<float> lassoRect;
    std::vector<float> spectrumBefore, spectrumAfter;
    juce::Rectangle<float> scaleArea;

    // The analyzer's layers beside the spectra (EQDisplayAnalyzer.cpp).
    // Each spectrum's peaks, drawn as thin lines over it while held.
    PeakHold peaks;
    int peakResets = 0; // counted, so a reset repaints the whole plot
    // The spectra stand still (the editor stops moving them) and say so.
    bool frozen = false;
    // Moving over the graph's background shows the frequency with its note
    // and the after spectrum's level there.
    bool hoverReadout = true;
    bool hoverOnBackground = false;
    juce::Point<float> hoverAt;
    // "185 Hz · F#3 +0, −42 dB" at hoverAt: the level on the analyzer's scale,
    // left out where the after spectrum draws nothing (or is not drawn).
    juce::String hoverText() const;
    // Where that text goes, beside the pointer and inside the plot; empty when none shows.
    juce::Rectangle<float> hoverBox() const;
    juce::Rectangle<float> frozenBadgeBox() const;
    static juce::String frozenBadgeText();
    // The sidechain's spectrum beside the track's (empty: not shown), and
    // where the two fight: both above fightFloorDb on the analyzer's scale
    // and within fightSpanDb of each other.
    std::vector<float> spectrumSide;
    static constexpr float fightFloorDb = -60.0f, fightSpanDb = 6.0f;
    bool fightAt(size_t column) const;
    // The fight with the most energy: the frequency of its column where the quieter of the two is loudest
    // and the sidechain's level there against the track's.
    struct Fight
    {
        bool valid = false;
        double freq = 0.0;
        float sideDb = 0.0f;
        int first = 0, last = -1; // its columns
    };
    Fight strongestFight() const;
    // The frequency of the after spectrum's peak at a column, finer than a bin.
    double peakFrequency(size_t column) const;
    // "Scontro 180 Hz · F#3, −4 dB", empty without a fight.
    juce::String fightText() const;
    juce::Rectangle<float> fightBox() const;
    juce::Rectangle<float> fightBoxFor(const juce::String& text) const;
    // Follows the pointer over the background; repaints only the readout's old and new places.
    void trackHover(juce::Point<float> p, bool onBackground);

  private:
    // |H| of one band per column for one gain. Recomputed only when the band,
    // its gain or the rate changes: a moving dynamic band costs one pass, a
    // still one none.
    struct BandCurve
    {
        bool valid = false;
        keq::Band band;
        float gain = 0.0f;
        double sampleRate = 0.0;
        std::vector<float> mag;
    };
    const std::vector<float>& bandCurve(BandCurve&, const keq::Band&, float gain, double sampleRate);
    BandCurve liveCurves[keq::numBands], staticCurves[keq::numBands];
    bool bandCurveMade = false; // set by bandCurve when it computes one
    // What the totals were last computed for.
    struct CurvesKey
    {
        bool valid = false;
        int highlight = -1;
        std::uint32_t on = 0;
        bool anyDynamic = false;
        float range = 0.0f;
        juce::Rectangle<float> plot;
        int height = 0;
        bool operator==(const CurvesKey& o) const
        {
            return valid == o.valid && highlight == o.highlight && on == o.on && anyDynamic == o.anyDynamic &&
                   range == o.range && plot == o.plot && height == o.height;
        }
    } curvesKey;
    // The curves' outlines as filled shapes, remade only when the curves move
    // or the pixel density changes: building a stroke costs more than filling it.
    juce::Path highlightFill, highlightLine, staticDashes, liveGlow, liveLine;
    juce::Path chanLine[keq::channels::count];
    float strokesScale = 0.0f;
    // z^-1, z^-2 of every column's frequency, shared by all bands; they change
    // only with the plot width or the rate.
    std::vector<keq::UnitPoint> columnPoints;
    double columnPointsRate = 0.0;
    std::vector<std::complex<double>> columnResponse;

    std::uint64_t lastShown = 0;
    // The spectra as last repainted, in plot heights.
    std::vector<float> shownBefore, shownAfter, shownPeakBefore, shownPeakAfter;
    juce::String shownHoverText, shownFightText;
    juce::Rectangle<int> shownHoverBox, shownFightBox;
    std::vector<float> shownSide;
    std::vector<std::uint8_t> shownFight;
    void paintSide(juce::Graphics&);
    juce::Rectangle<int> hoverArea() const;
    void paintPeaks(juce::Graphics&);
    void paintFrozenBadge(juce::Graphics&) const;
    // Drawn over everything and kept in no image: its text follows the spectrum.
    void paintHoverReadout(juce::Graphics&) const;

    float raw(const char* id) const;
    float heightOf(double magnitude) const;
    juce::Rectangle<float> hintLine() const;
    void choosePrimary();
    void notifySelect();

    // Layers, bottom to top.
    void paintBackground(juce::Graphics&) const;
    void paintFreqGrid(juce::Graphics&) const;
    void paintFreqLabels(juce::Graphics&) const;
    void paintLevelGrid(juce::Graphics&) const;
    void paintAnalyzer(juce::Graphics&);
    // Everything drawn over the spectra, from the scale marks to the status box.
    void paintForeground(juce::Graphics&, const Frame&);
    void paintAntiBleed(juce::Graphics&, const Frame&) const;
    void paintCurves(juce::Graphics&, const Frame&);
    void paintMatch(juce::Graphics&) const;
    void paintNodes(juce::Graphics&, const Frame&) const;
    void paintChanLegend(juce::Graphics&, const Frame&) const;
    void paintReadout(juce::Graphics&, const Frame&) const;
    void paintLasso(juce::Graphics&) const;
    void paintSelectionHint(juce::Graphics&) const;
    void paintDragHint(juce::Graphics&) const;
    void paintBypassBadge(juce::Graphics&, const Frame&) const;
    void paintMonitorBadge(juce::Graphics&, const Frame&) const;
    void paintEmptyHint(juce::Graphics&, const Frame&) const;
    void paintMessage(juce::Graphics&) const;
    void paintStatus(juce::Graphics&) const;
    void paintAnalyzerScale(juce::Graphics&) const;
    void paintEdgeArrow(juce::Graphics&, juce::Point<float> p, float r, bool up, juce::Colour) const;

    // Reused between paints so a repaint does not grow new storage.
    juce::Path pathA, pathB, pathC;
    std::vector<float> lineYs, fillTops;
    std::vector<std::uint8_t> fillColumns;
    // A spectrum's outline, a thin line of the given colour (ColumnLine.h).
    void drawOutline(juce::Graphics&, const std::vector<float>& spectrum, juce::Colour);
    // Where the context's pixels fall in this component: its scale, and where
    // this component's origin lands in the window, which is where it is painted.
    displaydraw::PixelGrid pixelGrid(juce::Graphics&) const;

    // The background, grids and axis labels change only with the size, the level
    // range and the pixel density, so they are drawn once into images and copied:
    // as drawn (for the see-through rounded corners), opaque (a plain copy rather
    // than a blend), and opaque under the analyzer's fill gradient, which the
    // spectrum then cuts out.
    bool refreshBackdrop(float scale);
    void paintBackdrop(juce::Graphics&) const;
    juce::Image backdrop, backdropOpaque, backdropUnderFill;
    float backdropScale = 0.0f, backdropRange = 0.0f, backdropText = 0.0f;
    bool backdropInUse = false; // for the paint under way

    // What a paint draws over the spectra, kept as an image for the paints
    // that cover only part of the display (the spectra's strips): those copy
    // it instead of filling every curve and node again. Made on the first
    // such paint after what it shows changed; a paint of the whole display
    // draws directly, so an edit under way never pays for the image.
    bool refreshForeground(float scale, const Frame&);
    juce::Image foreground;
    // Where the image holds anything (in tiles): the rest is not blended at all.
    juce::RectangleList<int> foregroundArea;
    std::uint64_t foregroundState = 0;
    float foregroundScale = 0.0f;
    // What the previous paint showed. A new size, range or density is drawn
    // directly once and cached only when the next paint shows it again, so a
    // live resize does not pay for images it would throw away at once.
    int backdropSeenW = 0, backdropSeenH = 0;
    float backdropSeenScale = 0.0f, backdropSeenRange = 0.0f, backdropSeenText = 0.0f;

    // Mouse, wheel and keyboard editing of the bands (EQDisplayInteraction.cpp).
  public:
    void mouseMove(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed(const juce::KeyPress&) override;
    // Ctrl (Cmd on macOS) pressed during a node drag hears that band alone
    // until it is released or the drag ends.
    void modifierKeysChanged(const juce::ModifierKeys&) override;
    // Arrow keys move the selected nodes (1/24 octave, 0.5 dB; with Shift 1/96
    // octave, 0.1 dB), Page Up/Down step their Q by 10 %.
    bool nudge(const juce::KeyPress&);

    // The context menu of band h with its band record b, and what a chosen item does.
    juce::PopupMenu buildMenu(int h, const keq::Band& b) const;
    void applyMenuResult(int result, int h, const keq::Band& b);
    // Shows a built menu and later hands its result (0 when dismissed) to the callback;
    // empty shows the framework menu at the mouse. Tests replace it.
    std::function<void(const juce::PopupMenu&, std::function<void(int)>)> presentMenu;

    // The editor's timed message when it has one, else the display's own until it expires.
    void takeEditorMessage(const juce::String& text, double nowMs);
    // Until when the display's own message stays, in ms of the high-resolution clock.
    double messageUntil = 0.0;
    static constexpr double ownMessageMs = 4000.0;

    // Wheel motion over cuts, summed until it makes one slope step; shared by every display.
    static float wheelAcc;

  private:
    void clearSelection();
    void selectOnly(int k);
    void deleteBand(int k);
    void startLasso(juce::Point<float> p);
    void startDrag(int h, std::uint32_t bands, juce::Point<float> p, bool fine);
    void endDrag();
    void showMenu(int h);
    // Each dragged band's frequency and gain (a cut has none) as one change
    // gesture from the press to the release.
    std::array<ParamDrag, keq::numBands> freqDrag, gainDrag;
    bool dragFine = false;
    bool dragHearing = false; // this drag started the band's audition and ends it
    void hearWhileDragging(bool hear);
    juce::Point<float> dragAnchor, dragBase, dragLast; // lets Shift change mid-drag without a jump
};
