#include "editor/EditorSnapshot.h"
#include "support/EditorTestSupport.h"
#include "support/NoiseBand.h"

#include <cmath>
#include <limits>

using namespace edtest;

namespace
{
std::vector<float> flat(size_t n, float db)
{
    return std::vector<float>(n, db);
}

// The level a hover text ends with ("..., −27 dB"), or NaN when it names none.
float levelOf(const juce::String& text)
{
    if (!text.endsWith(" dB"))
        return std::numeric_limits<float>::quiet_NaN();
    const auto number =
        text.fromLastOccurrenceOf(", ", false, false).upToFirstOccurrenceOf(" ", false, false);
    const auto minus = juce::String::fromUTF8("\xe2\x88\x92");
    return number.startsWith(minus) ? -number.substring(minus.length()).getFloatValue()
                                    : number.getFloatValue();
}

// Two sines, 200 Hz at -12 dBFS and 3 kHz at -24 dBFS, for a few seconds.
juce::AudioBuffer<float> twoSines(double fs, double seconds)
{
    juce::AudioBuffer<float> audio(2, (int) (fs * seconds));
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const double t = i / fs;
        const float v = (float) (0.2512 * std::sin(2.0 * juce::MathConstants<double>::pi * 200.0 * t) +
                                 0.0631 * std::sin(2.0 * juce::MathConstants<double>::pi * 3000.0 * t));
        audio.setSample(0, i, v);
        audio.setSample(1, i, v);
    }
    return audio;
}
} // namespace

// A peak jumps to the curve, waits its hold and then falls at its rate,
// never below the curve; held for ever it stays; off there are no peaks.
TEST(PeakHold, HoldsThenFallsByItsChoice)
{
    struct Case
    {
        const char* what;
        int hold;
        double quietSeconds; // at -80 after one tick at -20
        float expected;      // the peak then
    };
    const Case cases[] = {
        {"1 s, still held at 0.9 s", PeakHold::oneSecond, 0.9, -20.0f},
        {"1 s, falling for 0.5 s after it", PeakHold::oneSecond, 1.5,
         -20.0f - 0.5f * PeakHold::fallDbPerSecond},
        {"3 s, held at 2.9 s", PeakHold::threeSeconds, 2.9, -20.0f},
        {"3 s, fallen to the curve long after", PeakHold::threeSeconds, 20.0, -80.0f},
        {"for ever", PeakHold::forever, 600.0, -20.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        PeakHold p;
        p.setHold(c.hold);
        EXPECT_TRUE(p.update(flat(8, -200.0f), flat(8, -20.0f), 0.0));
        EXPECT_FALSE(p.update(flat(8, -200.0f), flat(8, -20.0f), 0.03)); // nothing to repaint
        const auto quiet = flat(8, -80.0f);
        constexpr double dt = 0.05;
        for (double t = 0.0; t < c.quietSeconds - 1e-9; t += dt)
            p.update(quiet, quiet, dt);
        ASSERT_EQ(p.after.size(), 8u);
        EXPECT_NEAR(p.after[3], c.expected, PeakHold::fallDbPerSecond * dt + 0.01f); // to a tick
        EXPECT_GE(p.before[3], -80.0f); // the before peak started at the first curve's -200
    }

    PeakHold offPeaks;
    offPeaks.setHold(7); // damaged: off
    EXPECT_EQ(offPeaks.hold(), PeakHold::off);
    EXPECT_FALSE(offPeaks.update(flat(8, -10.0f), flat(8, -10.0f), 0.03));
    EXPECT_TRUE(offPeaks.after.empty());
}

// A reset starts the peaks again from the curves; a stalled window or a bad
// clock step never drops them all at once; a NaN column counts as silence.
TEST(PeakHold, ResetsAndOddStepsKeepThePeaksSane)
{
    PeakHold p;
    p.setHold(PeakHold::forever);
    p.update(flat(4, -10.0f), flat(4, -10.0f), 0.0);
    p.reset();
    EXPECT_TRUE(p.after.empty());
    p.update(flat(4, -50.0f), flat(4, -50.0f), 0.03);
    EXPECT_EQ(p.after, flat(4, -50.0f));

    PeakHold q;
    q.setHold(PeakHold::oneSecond);
    q.update(flat(4, -10.0f), flat(4, -10.0f), 0.0);
    for (double dt : {30.0, std::numeric_limits<double>::infinity(), -5.0, std::nan("")})
        q.update(flat(4, -90.0f), flat(4, -90.0f), dt);
    EXPECT_EQ(q.after[0], -10.0f); // 0.25 s at most from that first step: still held

    auto withNaN = flat(4, -30.0f);
    withNaN[2] = std::nanf("");
    q.reset();
    q.update(withNaN, withNaN, 0.03);
    q.update(withNaN, withNaN, 0.03);
    EXPECT_EQ(q.after[1], -30.0f);
    EXPECT_TRUE(std::isfinite(q.after[2]));
}

// Over two sines the readout names the frequency with its note and the after
// spectrum's level there: a band cutting one sine lowers that level by its
// cut; between them and over silence the level is lower or left out.
TEST(HoverReadout, ReadsTwoSinesOnTheAnalyzerScale)
{
    Fixture fx;
    setBand(fx.proc, 0, {{"type", 0}, {"freq", 3000}, {"gain", -12}, {"q", 1}, {"on", 1}});
    EQEditor ed(fx.proc);
    ed.setSize(EQEditor::designW, EQEditor::designH);
    auto& d = ed.display;
    editorsnapshot::feed(fx.proc, ed, twoSines(48000.0, 1.5));
    const auto at = [&](double f)
    {
        d.trackHover({d.xForFreq(f), d.plot.getCentreY()}, true);
        return d.hoverText();
    };
    // Power of a sine of peak a, Hann-windowed on a bin: a^2/3; the scale
    // tilts 4.5 dB per octave about 1 kHz.
    const auto expected = [](double dbfs, double f)
    { return (float) (dbfs + 10.0 * std::log10(1.0 / 3.0) + 4.5 * std::log2(f / 1000.0)); };

    const auto low = at(200.0);
    EXPECT_TRUE(low.startsWith(juce::String::fromUTF8("200 Hz \xc2\xb7 G3, "))) << low;
    EXPECT_NEAR(levelOf(low), expected(-12.0, 200.0), 2.0f) << low;
    const auto high = at(3000.0);
    EXPECT_TRUE(high.startsWith(juce::String::fromUTF8("3.00 kHz \xc2\xb7 F#7, "))) << high;
    // After the cut; up here a column averages a few bins, which lowers a lone sine a little.
    EXPECT_NEAR(levelOf(high), expected(-24.0 - 12.0, 3000.0), 3.5f) << high;
    const auto between = at(900.0);
    EXPECT_TRUE(std::isnan(levelOf(between)) || levelOf(between) < levelOf(low) - 30.0f) << between;

    // Off the plot, over a node or with the readout switched off: nothing.
    d.trackHover({d.plot.getX() - 4.0f, d.plot.getCentreY()}, true);
    EXPECT_TRUE(d.hoverText().isEmpty());
    d.hoverReadout = false;
    EXPECT_TRUE(at(200.0).isEmpty());
    d.hoverReadout = true;
    d.trackHover({d.xForFreq(200.0), d.plot.getCentreY()}, false);
    EXPECT_TRUE(d.hoverText().isEmpty());

    // Silence: the frequency alone, once the curves have fallen.
    juce::AudioBuffer<float> quiet(2, 48000);
    quiet.clear();
    editorsnapshot::feed(fx.proc, ed, quiet);
    EXPECT_EQ(at(1000.0), juce::String::fromUTF8("1.00 kHz \xc2\xb7 B5"));
    const auto box = d.hoverBox();
    EXPECT_TRUE(d.plot.contains(box)) << box.toString();
}

// F freezes the picture while the sound goes on, a second F releases it to
// what plays now; the picture says it is frozen and the button is lit.
TEST(AnalyzerFreeze, FKeyHoldsThePictureAndReleasesIt)
{
    Fixture fx;
    EQEditor ed(fx.proc);
    ed.setSize(EQEditor::designW, EQEditor::designH);
    auto& d = ed.display;
    editorsnapshot::feed(fx.proc, ed, twoSines(48000.0, 0.6));
    EXPECT_TRUE(ed.keyPressed(juce::KeyPress('f')));
    EXPECT_TRUE(d.frozen);
    EXPECT_TRUE(ed.analyzerControls.freezeButton.getToggleState());
    EXPECT_FALSE(d.frozenBadgeBox().isEmpty());
    const auto held = d.spectrumAfter;
    juce::AudioBuffer<float> quiet(2, 24000);
    quiet.clear();
    editorsnapshot::feed(fx.proc, ed, quiet);
    EXPECT_EQ(d.spectrumAfter, held);

    EXPECT_FALSE(ed.keyPressed(juce::KeyPress('f', juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE(d.frozen);
    // The button releases it too, as its click does.
    auto& button = ed.analyzerControls.freezeButton;
    button.setToggleState(false, juce::dontSendNotification);
    button.onClick();
    EXPECT_FALSE(d.frozen);
    EXPECT_NE(d.spectrumAfter, held); // the silence heard meanwhile, at once
    EXPECT_TRUE(d.frozenBadgeBox().isEmpty());
}

// The choices travel with the session as state properties; a session saved
// before them opens with the peaks off and the readout on; damaged values
// count as those defaults.
TEST(AnalyzerChoices, KeptWithTheSessionAndOldSessionsOpenAsBefore)
{
    juce::ValueTree old("KessoMorvaneEQ");
    EXPECT_EQ(AnalyzerControls::peaksIn(old), PeakHold::off);
    EXPECT_TRUE(AnalyzerControls::readoutIn(old));
    for (const juce::var& bad : {juce::var(7), juce::var(-1), juce::var(1.5), juce::var("tre"),
                                 juce::var(std::numeric_limits<double>::quiet_NaN())})
    {
        juce::ValueTree s("KessoMorvaneEQ");
        s.setProperty(AnalyzerControls::peaksId, bad, nullptr);
        EXPECT_EQ(AnalyzerControls::peaksIn(s), PeakHold::off) << bad.toString();
    }

    juce::MemoryBlock saved;
    {
        Fixture fx;
        EQEditor ed(fx.proc);
        ed.analyzerControls.peakBox.setSelectedId(PeakHold::threeSeconds + 1, juce::sendNotificationSync);
        auto& readout = ed.analyzerControls.readoutButton;
        readout.setToggleState(false, juce::dontSendNotification);
        readout.onClick();
        EXPECT_FALSE(ed.display.hoverReadout);
        // The reset item resets and leaves the choice as it was.
        ed.display.peaks.update(flat(4, -10.0f), flat(4, -10.0f), 0.0);
        ed.analyzerControls.peakBox.setSelectedId(AnalyzerControls::resetId, juce::sendNotificationSync);
        EXPECT_TRUE(ed.display.peaks.after.empty());
        EXPECT_EQ(ed.analyzerControls.peakBox.getSelectedId(), PeakHold::threeSeconds + 1);
        fx.proc.getStateInformation(saved);
    }
    Fixture again;
    again.proc.setStateInformation(saved.getData(), (int) saved.getSize());
    EQEditor ed(again.proc);
    EXPECT_EQ(ed.display.peaks.hold(), PeakHold::threeSeconds);
    EXPECT_EQ(ed.analyzerControls.peakBox.getSelectedId(), PeakHold::threeSeconds + 1);
    EXPECT_FALSE(ed.display.hoverReadout);
    EXPECT_FALSE(ed.display.frozen); // a freeze is not kept
}

namespace
{
juce::MouseEvent clickAt(juce::Component& c, juce::Point<float> p, int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, {},
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p,
                            now, clicks, false);
}

void withSidechainBus(EQProcessor& p)
{
    auto layout = p.getBusesLayout();
    layout.getChannelSet(true, 1) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE(p.setBusesLayout(layout));
    p.prepareToPlay(48000.0, 512);
}

juce::AudioBuffer<float> sines(std::initializer_list<std::pair<double, double>> hzAndDbfs, double seconds)
{
    juce::AudioBuffer<float> audio(2, (int) (48000.0 * seconds));
    audio.clear();
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (const auto& [hz, db] : hzAndDbfs)
        {
            const float v = (float) (juce::Decibels::decibelsToGain(db) *
                                     std::sin(2.0 * juce::MathConstants<double>::pi * hz * i / 48000.0));
            audio.addSample(0, i, v);
            audio.addSample(1, i, v);
        }
    return audio;
}
} // namespace

// Known spectra through the whole path: a track and a sidechain sharing a
// 183 Hz sine 4 dB apart fight there and are named so; the track's own 2 kHz
// and the sidechain's own 5 kHz sines fight with nothing; a double-click in
// the shaded fight adds a -3 dB bell at the named frequency.
TEST(SidechainFight, TwoSinesNamedShadedAndCutByADoubleClick)
{
    Fixture fx;
    withSidechainBus(fx.proc);
    fx.proc.apvts.state.setProperty(AnalyzerControls::sideId, 1, nullptr);
    EQEditor ed(fx.proc);
    ed.setSize(EQEditor::designW, EQEditor::designH);
    auto& d = ed.display;
    const auto track = sines({{183.0, -12.0}, {2000.0, -12.0}}, 1.5);
    const auto side = sines({{183.0, -16.0}, {5000.0, -12.0}}, 1.5);
    editorsnapshot::feed(fx.proc, ed, track, 512, &side);
    ASSERT_EQ(d.spectrumSide.size(), d.spectrumAfter.size());

    const auto text = d.fightText();
    EXPECT_TRUE(text.startsWith("Scontro 1")) << text;
    EXPECT_TRUE(text.endsWith(juce::String::fromUTF8(" \xc2\xb7 F#3, \xe2\x88\x92") + "4 dB")) << text;
    const auto fight = d.strongestFight();
    ASSERT_TRUE(fight.valid);
    EXPECT_NEAR(fight.freq, 183.0, 2.0); // between the analyzer's bins, 11.7 Hz apart
    const auto column = [&](double f) { return (size_t) std::lround(d.xForFreq(f) - d.plot.getX()); };
    EXPECT_TRUE(d.fightAt(column(183.0)));
    EXPECT_FALSE(d.fightAt(column(2000.0)));
    EXPECT_FALSE(d.fightAt(column(5000.0)));
    EXPECT_FALSE(d.fightBox().isEmpty());
    EXPECT_TRUE(d.plot.contains(d.fightBox()));

    const juce::Point<float> p(d.xForFreq(182.0), d.plot.getCentreY());
    d.mouseDoubleClick(clickAt(d, p, 2));
    const auto b = Params(fx.proc).band(0);
    EXPECT_TRUE(b.on);
    EXPECT_EQ(b.type, keq::bandType::bell);
    EXPECT_NEAR(b.gain, -3.0f, 1e-4f);
    EXPECT_NEAR(b.freq, (float) fight.freq, 0.01f);

    // The layer switched off: no sidechain curve, no fight.
    auto& button = ed.analyzerControls.sideButton;
    button.setToggleState(false, juce::dontSendNotification);
    button.onClick();
    ed.tick();
    EXPECT_TRUE(d.spectrumSide.empty());
    EXPECT_TRUE(d.fightText().isEmpty());
}

// The rule on the analyzer's scale: within 6 dB and both above -60; of two
// fights the one with more energy is named.
TEST(SidechainFight, WithinSixDbAboveMinusSixtyAndTheLouderNamed)
{
    Fixture fx;
    Params params(fx.proc);
    EQDisplay d(fx.proc, params);
    d.setSize(1016, 400);
    const size_t n = d.spectrumAfter.size();
    struct Case
    {
        const char* what;
        float track, side;
        bool fight;
    };
    const Case cases[] = {
        {"6 dB apart", -30.0f, -36.0f, true},     {"6.5 dB apart", -30.0f, -36.5f, false},
        {"side above", -40.0f, -35.0f, true},     {"below -60", -61.0f, -62.0f, false},
        {"one below -60", -55.0f, -60.5f, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        d.spectrumAfter.assign(n, c.track);
        d.spectrumSide.assign(n, c.side);
        EXPECT_EQ(d.fightAt(n / 2), c.fight);
        EXPECT_EQ(d.fightText().isEmpty(), !c.fight);
    }
    // Two fights: a narrow loud one and a wide quiet one with more energy.
    d.spectrumAfter.assign(n, -90.0f);
    d.spectrumSide.assign(n, -90.0f);
    for (size_t i = 100; i < 104; ++i)
        d.spectrumAfter[i] = d.spectrumSide[i] = -30.0f;
    for (size_t i = 500; i < 800; ++i)
    {
        d.spectrumAfter[i] = -40.0f;
        d.spectrumSide[i] = -42.0f;
    }
    d.spectrumAfter[600] = -39.0f;
    const auto f = d.strongestFight();
    ASSERT_TRUE(f.valid);
    EXPECT_EQ(f.first, 500);
    EXPECT_EQ(f.last, 799);
    EXPECT_NEAR(f.freq, d.freqForX(d.plot.getX() + 600.0f), 1e-6);
    EXPECT_TRUE(d.fightText().endsWith(juce::String::fromUTF8("\xe2\x88\x92") + "3 dB")) << d.fightText();

    // The track rising across a fight and the sidechain falling: named where
    // they cross, not at the edge where the track is loudest but 6 dB clear.
    d.spectrumAfter.assign(n, -90.0f);
    d.spectrumSide.assign(n, -90.0f);
    for (size_t i = 300; i < 400; ++i)
    {
        d.spectrumAfter[i] = -45.0f + 0.1f * (float) (i - 300);
        d.spectrumSide[i] = -40.0f - 0.1f * (float) (i - 300);
    }
    const auto crossing = d.strongestFight();
    ASSERT_TRUE(crossing.valid);
    EXPECT_EQ(crossing.first, 300);
    EXPECT_EQ(crossing.last, 355);
    EXPECT_NEAR(crossing.freq, d.freqForX(d.plot.getX() + 325.0f), 1e-6);
    EXPECT_TRUE(d.fightText().endsWith(", 0 dB")) << d.fightText();
}

// Two bands of noise through the whole path, the track's from 150 to 400 Hz
// and the sidechain's 3 dB lower from 250 to 800 Hz: they fight where they
// overlap and nowhere else, the fight is named inside the overlap, and the
// readout reads both levels as the bands' power in one analyzer bin.
TEST(SidechainFight, TwoNoiseBandsShadedWhereTheyOverlapAndRead)
{
    Fixture fx;
    withSidechainBus(fx.proc);
    fx.proc.apvts.state.setProperty(AnalyzerControls::sideId, 1, nullptr);
    EQEditor ed(fx.proc);
    ed.setSize(EQEditor::designW, EQEditor::designH);
    auto& d = ed.display;
    constexpr double fs = 48000.0, a = 0.016;
    const double aSide = a * juce::Decibels::decibelsToGain(-3.0);
    const auto track = testsupport::noiseBand(150.0, 400.0, a, fs, 2.0, 1);
    const auto side = testsupport::noiseBand(250.0, 800.0, aSide, fs, 2.0, 2);
    editorsnapshot::feed(fx.proc, ed, track, 512, &side);
    ASSERT_EQ(d.spectrumSide.size(), d.spectrumAfter.size());

    const auto column = [&](double f) { return (size_t) std::lround(d.xForFreq(f) - d.plot.getX()); };
    // Shaded across the overlap, away from its edges where the window's
    // skirts meet; nowhere a band's skirt could reach the other's.
    int shaded = 0, overlap = 0;
    for (size_t i = column(275.0); i <= column(375.0); ++i, ++overlap)
        shaded += d.fightAt(i) ? 1 : 0;
    EXPECT_GE(shaded, overlap * 9 / 10) << shaded << " of " << overlap;
    for (size_t i = 0; i < d.spectrumAfter.size(); ++i)
    {
        if (i < column(200.0) || i > column(460.0))
        {
            EXPECT_FALSE(d.fightAt(i)) << d.freqForX(d.plot.getX() + (float) i) << " Hz";
        }
    }

    const auto fight = d.strongestFight();
    ASSERT_TRUE(fight.valid);
    EXPECT_GT(fight.freq, 240.0);
    EXPECT_LT(fight.freq, 410.0);
    const auto text = d.fightText();
    EXPECT_TRUE(text.startsWith("Scontro ")) << text;
    EXPECT_TRUE(text.endsWith(" dB")) << text;
    EXPECT_LE(levelOf(text), 0.0f) << text; // the sidechain is the quieter one
    EXPECT_GE(levelOf(text), -6.0f) << text;

    // The readout at 320 Hz: the track's level, then the sidechain's.
    d.trackHover({d.xForFreq(320.0), d.plot.getCentreY()}, true);
    const auto read = d.hoverText();
    EXPECT_TRUE(read.startsWith(juce::String::fromUTF8("320 Hz \xc2\xb7 D#4, "))) << read;
    EXPECT_TRUE(read.contains(", sidechain ")) << read;
    const auto trackPart = read.upToLastOccurrenceOf(", sidechain ", false, false);
    EXPECT_NEAR(levelOf(trackPart), testsupport::noiseBandLevel(a, fs, 320.0), 3.0) << read;
    EXPECT_GT(levelOf(trackPart), levelOf(", " + read.fromLastOccurrenceOf(", sidechain ", false, false)))
        << "the track's level first: " << read;
    const auto sidePart = read.fromLastOccurrenceOf(", sidechain ", false, false);
    EXPECT_NEAR(levelOf(", " + sidePart), testsupport::noiseBandLevel(aSide, fs, 320.0), 3.0) << read;
    // Where only one band sounds, only its level.
    d.trackHover({d.xForFreq(600.0), d.plot.getCentreY()}, true);
    const auto sideOnly = d.hoverText();
    EXPECT_TRUE(sideOnly.startsWith(juce::String::fromUTF8("600 Hz \xc2\xb7 D5, sidechain "))) << sideOnly;
    EXPECT_NEAR(levelOf(", " + sideOnly.fromLastOccurrenceOf(", sidechain ", false, false)),
                testsupport::noiseBandLevel(aSide, fs, 600.0), 3.0)
        << sideOnly;
}

// Switched on with no sidechain connected, SIDECHAIN draws nothing and says
// why, rather than looking broken; with one connected it says nothing.
TEST(SidechainFight, SwitchedOnWithoutASidechainSaysWhyNothingShows)
{
    for (const bool connected : {false, true})
    {
        SCOPED_TRACE(connected ? "connected" : "not connected");
        Fixture fx;
        if (connected)
            withSidechainBus(fx.proc);
        EQEditor ed(fx.proc);
        ed.setSize(EQEditor::designW, EQEditor::designH);
        auto& button = ed.analyzerControls.sideButton;
        button.setToggleState(true, juce::dontSendNotification);
        button.onClick();
        ed.tick();
        EXPECT_EQ(ed.display.message == AnalyzerControls::noSidechainText(), !connected)
            << ed.display.message;
        EXPECT_EQ(ed.display.spectrumSide.empty(), !connected);
    }
}
