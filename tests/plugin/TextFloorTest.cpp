// Every text the editor draws, measured where it lands: no glyph under the
// readable minimum on screen at the smallest window and at the smallest zoom,
// whatever the editor shows.

#include "support/EditorTestSupport.h"

#include "editor/EditorSnapshot.h"
#include "editor/KessoStudioLogo.h"

#include <cmath>
#include <functional>
#include <vector>

using namespace edtest;

namespace
{
// A software renderer that notes the height on screen of every glyph drawn.
class GlyphMeter : public juce::LowLevelGraphicsContext
{
  public:
    // All drawing is forwarded to inner, so the image comes out as the plain renderer would make
    // it. Clip, transform and font are kept there too, and drawGlyph reads them back when it
    // measures.
    explicit GlyphMeter(const juce::Image& image) : inner(image) {}

    // What was too small, once per font and place: "7.00 px, Menlo 10.00 in 0 0 80 20".
    juce::StringArray small;
    // Starts far above a real text height so that the first visible glyph replaces it. With
    // nothing drawn it would stay there and pass the floor check, which is why the test also looks
    // at the glyph count.
    float smallest = 1.0e9f;
    // Counts each call, including glyphs that are clipped away.
    int glyphs = 0;

    bool isVectorDevice() const override { return false; }
    void setOrigin(juce::Point<int> p) override { inner.setOrigin(p); }
    void addTransform(const juce::AffineTransform& t) override { inner.addTransform(t); }
    float getPhysicalPixelScaleFactor() override { return inner.getPhysicalPixelScaleFactor(); }
    bool clipToRectangle(const juce::Rectangle<int>& r) override { return inner.clipToRectangle(r); }
    bool clipToRectangleList(const juce::RectangleList<int>& r) override
    {
        return inner.clipToRectangleList(r);
    }
    void excludeClipRectangle(const juce::Rectangle<int>& r) override { inner.excludeClipRectangle(r); }
    void clipToPath(const juce::Path& p, const juce::AffineTransform& t) override { inner.clipToPath(p, t); }
    void clipToImageAlpha(const juce::Image& i, const juce::AffineTransform& t) override
    {
        inner.clipToImageAlpha(i, t);
    }
    bool clipRegionIntersects(const juce::Rectangle<int>& r) override
    {
        return inner.clipRegionIntersects(r);
    }
    juce::Rectangle<int> getClipBounds() const override { return inner.getClipBounds(); }
    bool isClipEmpty() const override { return inner.isClipEmpty(); }
    void saveState() override { inner.saveState(); }
    void restoreState() override { inner.restoreState(); }
    void beginTransparencyLayer(float o) override { inner.beginTransparencyLayer(o); }
    void endTransparencyLayer() override { inner.endTransparencyLayer(); }
    void setFill(const juce::FillType& f) override { inner.setFill(f); }
    void setOpacity(float o) override { inner.setOpacity(o); }
    void setInterpolationQuality(juce::Graphics::ResamplingQuality q) override
    {
        inner.setInterpolationQuality(q);
    }
    void fillRect(const juce::Rectangle<int>& r, bool replace) override { inner.fillRect(r, replace); }
    void fillRect(const juce::Rectangle<float>& r) override { inner.fillRect(r); }
    void fillRectList(const juce::RectangleList<float>& r) override { inner.fillRectList(r); }
    void fillPath(const juce::Path& p, const juce::AffineTransform& t) override { inner.fillPath(p, t); }
    void drawImage(const juce::Image& i, const juce::AffineTransform& t) override { inner.drawImage(i, t); }
    void drawLine(const juce::Line<float>& l) override { inner.drawLine(l); }
    void setFont(const juce::Font& f) override { inner.setFont(f); }
    const juce::Font& getFont() override { return inner.getFont(); }

    void drawGlyph(int glyph, const juce::AffineTransform& t) override
    {
        // Blank glyphs (spaces) draw nothing; their height does not matter.
        const auto& f = inner.getFont();
        // Font height times the scale of the context times that of the glyph's own transform. The
        // root of the determinant is the mean of the two axes' scales: halving both gives 0.25,
        // root 0.5, so a 10 px font measures 5 px. A quarter turn still gives 1, where mat00 alone
        // would give 0. Text squeezed on one axis counts as smaller too.
        const float px = f.getHeight() * inner.getPhysicalPixelScaleFactor() *
                         std::sqrt(std::abs(t.mat00 * t.mat11 - t.mat01 * t.mat10));
        ++glyphs;
        // An empty clip region means nothing reaches the screen, so the size does not matter. A
        // glyph that merely lies outside a non-empty region is still measured.
        if (!inner.isClipEmpty() && px < smallest)
            smallest = px;
        // The 0.01 absorbs rounding and must match the tolerance in the test below. A label's
        // glyphs produce the same line of text, so they are reported once.
        if (!inner.isClipEmpty() && px < ui::minTextPx - 0.01f)
            small.addIfNotAlreadyThere(juce::String(px, 2) + " px, " + f.getTypefaceName() + " " +
                                       juce::String(f.getHeight(), 2) + " in " +
                                       inner.getClipBounds().toString());
        inner.drawGlyph(glyph, t);
    }

  private:
    juce::LowLevelGraphicsSoftwareRenderer inner;
};

// One state of the editor to paint. params runs on the processor before the editor is built, view
// on the finished editor; either may be null, and the test checks before calling.
struct Scene
{
    const char* name;
    std::function<void(EQProcessor&)> params;
    std::function<void(EQEditor&)> view;
};

void set(EQProcessor& p, std::initializer_list<std::pair<const char*, float>> values)
{
    for (auto [id, v] : values)
        setParam(p, id, v);
}

// Many texts appear only in certain states, so the scenes bring out bands with different channels
// and dynamics, the messages and progress of a listen, and the ab view. A text that none of them
// shows is not measured: a new one needs a scene that draws it.
const Scene scenes[] = {
    {"empty", nullptr, nullptr},
    {"bands",
     [](EQProcessor& p)
     {
         set(p, {{"b1_on", 1},       {"b1_type", 3},  {"b1_freq", 40}, {"b2_on", 1},   {"b2_freq", 200},
                 {"b2_gain", -4},    {"b2_chan", 1},  {"b2_dyn", 1},   {"b2_trig", 1}, {"b3_on", 1},
                 {"b3_freq", 900},   {"b3_gain", 5},  {"b3_chan", 2},  {"b3_dyn", 1},  {"b4_on", 1},
                 {"b4_freq", 3000},  {"b4_gain", -6}, {"b4_chan", 3},  {"b4_auto", 1}, {"b5_on", 1},
                 {"b5_freq", 8000},  {"b5_gain", 4},  {"b5_chan", 4},  {"b5_sat", 1},  {"b6_on", 1},
                 {"b6_freq", 14000}, {"b6_gain", 8},  {"b6_type", 2},  {"out", -12.5f}});
     },
     [](EQEditor& ed)
     {
         editorsnapshot::applyViewSetting(ed, "@sel=1");
         ed.display.hover = 2;
         // Bits 1 to 3 are set, so this is a multiple selection, with the hover on one of its
         // members.
         ed.display.selMask = 0b1110;
     }},
    {"listening",
     [](EQProcessor& p) {
         set(p, {{"bypass", 1}, {"b5_on", 1}});
     },
     [](EQEditor& ed)
     {
         editorsnapshot::applyViewSetting(ed, "@listen=band:5");
         editorsnapshot::applyViewSetting(ed, "@status=ANALISI della traccia...");
         editorsnapshot::applyViewSetting(ed, "@progress=0.4");
         editorsnapshot::applyViewSetting(ed, "@message=Tutte le 8 bande sono in uso");
         editorsnapshot::applyViewSetting(ed, "@compare=1");
     }},
    {"antibleed",
     [](EQProcessor& p)
     {
         set(p, {{"ab_on", 1}, {"ab_mode", 1}});
         // A property of the tree and not a parameter, so set cannot reach it.
         p.apvts.state.setProperty("ab_inst", 3, nullptr);
     },
     [](EQEditor& ed)
     {
         editorsnapshot::applyViewSetting(ed, "@abview=1");
         editorsnapshot::applyViewSetting(ed, "@suggest=60,120,200,20000,-40");
         editorsnapshot::applyViewSetting(ed, "@listen=removed");
     }},
};
} // namespace

TEST(TextFloor, NoGlyphUnderTheMinimumAtTheSmallestWindowAndZoom)
{
    // 728 is 70 % of the design width of 1040 and 780 is 75 %. Text that only shrank with the
    // window would be smallest there.
    for (const auto& scene : scenes)
        for (int width : {728, 780, 1040})
        {
            // Each scene and width gets its own processor and editor, so no setting carries over
            // from the one before.
            Fixture fx;
            if (scene.params)
                scene.params(fx.proc);
            EQEditor ed(fx.proc);
            if (scene.view)
                scene.view(ed);
            // Keeps the 1040 x 680 proportions: a width of 728 gives a height of 476.
            ed.setSize(width, juce::roundToInt(width * 680.0 / 1040.0));
            // No message loop runs during the test, so the updates are driven by hand before
            // painting.
            for (int i = 0; i < 3; ++i)
                ed.tick();
            juce::Image img(juce::Image::ARGB, ed.getWidth(), ed.getHeight(), true,
                            juce::SoftwareImageType());
            GlyphMeter meter(img);
            {
                // The inner scope ends the Graphics before the image is saved.
                juce::Graphics g(meter);
                // Paints the children as well, so their texts pass through the same meter.
                ed.paintEntireComponent(g, true);
            }
            save(img, ("text_floor_" + juce::String(scene.name) + "_" + juce::String(width)).toRawUTF8());
            // Without this an editor that drew nothing would pass, as smallest would still be
            // 1.0e9.
            EXPECT_GT(meter.glyphs, 200) << scene.name << " " << width << ": the texts were drawn";
            EXPECT_GE(meter.smallest, ui::minTextPx - 0.01f) << scene.name << " " << width;
            // Names the font and place of each offender, which the single smallest height cannot
            // do.
            for (const auto& s : meter.small)
                ADD_FAILURE() << scene.name << " " << width << ": " << s;
        }
}

TEST(TextFloor, TheLogoKeepsEveryThinStrokeWhenSmall)
{
    // One-pixel strokes every 8 pixels, brought down 8 times: every column
    // keeps its share of ink instead of landing on or between the strokes.
    juce::Image lines(juce::Image::ARGB, 960, 240, true, juce::SoftwareImageType());
    // 960 pixels hold 120 strokes, one for each column of the reduced image, so an even reduction
    // leaves an alpha of about 1/8 = 0.125 everywhere. Picking single source pixels would give 1
    // or 0 instead.
    for (int x = 0; x < lines.getWidth(); x += 8)
        for (int y = 0; y < lines.getHeight(); ++y)
            lines.setPixelAt(x, y, juce::Colours::white);
    const auto small = KessoStudioLogo::downscaled(lines, 120, 30);
    ASSERT_EQ(small.getWidth(), 120);
    ASSERT_EQ(small.getHeight(), 30);
    // Starting at the opposite extremes lets the first column set both.
    float lo = 1.0f, hi = 0.0f;
    for (int x = 0; x < small.getWidth(); ++x)
    {
        // The strokes run the full height, so one row in the middle stands for the others.
        const float a = small.getPixelAt(x, 15).getFloatAlpha();
        lo = juce::jmin(lo, a);
        hi = juce::jmax(hi, a);
    }
    EXPECT_GT(lo, 0.08f) << "a stroke lost";
    EXPECT_LT(hi - lo, 0.05f) << "strokes of uneven weight";
}
