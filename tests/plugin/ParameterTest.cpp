/*
 * Checks the parameter side of EQProcessor from the outside: the text shown for values, the order,
 * names and defaults of the parameters, the logarithmic frequency range and the Params wrapper.
 * The tests that need a processor build a fresh one, so no value carries over between them. Writes
 * go in through Params by band and kind, and most are read back through the string IDs, which ties
 * the enum, the ID and the parameter together.
 */
#include "processor/EQProcessor.h"
#include "processor/ParameterLayout.h"
#include "processor/Params.h"

#include <gtest/gtest.h>

namespace
{
juce::RangedAudioParameter* param(EQProcessor& p, const juce::String& id)
{
    return p.apvts.getParameter(id);
}

// Gives the value in the parameter's own units, such as Hz or dB, not the 0 to 1 position. The id
// must exist, because the pointer is used without a check.
float raw(EQProcessor& p, const juce::String& id)
{
    return p.apvts.getRawParameterValue(id)->load();
}
} // namespace

TEST(ParameterText, Formats)
{
    struct Case
    {
        juce::String (*fn)(float);
        float x;
        const char* text;
    };
    // The values sit at the edges of the formats. A tiny negative loses its sign, kHz keeps three
    // digits (2.50, 12.3), and an exact half goes to the even neighbour: 34.5 gives 34 but 35.5
    // gives 36. 9.96 ms keeps its decimal although it rounds up to 10.0.
    const Case cases[] = {
        {keq::dbText, 0.04f, "0.0 dB"},      {keq::dbText, -0.04f, "0.0 dB"},
        {keq::dbText, 0.5f, "+0.5 dB"},      {keq::dbText, -6.0f, "-6.0 dB"},
        {keq::dbText, 3.5f, "+3.5 dB"},      {keq::dbText, 24.0f, "+24.0 dB"},
        {keq::hzText, 999.4f, "999 Hz"},     {keq::hzText, 1000.0f, "1.00 kHz"},
        {keq::hzText, 12345.0f, "12.3 kHz"}, {keq::hzText, 2500.0f, "2.50 kHz"},
        {keq::hzText, 60.0f, "60 Hz"},       {keq::hzText, 20.5f, "20 Hz"},
        {keq::msText, 2.5f, "2.5 ms"},       {keq::msText, 150.0f, "150 ms"},
        {keq::msText, 9.96f, "10.0 ms"},     {keq::pctText, 35.0f, "35%"},
        {keq::pctText, 34.5f, "34%"},        {keq::pctText, 35.5f, "36%"},
        {keq::plainText, 0.707f, "0.71"},    {keq::plainText, 12.0f, "12.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.fn(c.x), juce::String(c.text)) << c.x;
}

TEST(ParameterLayout, OrderNamesAndDefaults)
{
    EQProcessor p;
    const auto& params = p.getParameters();
    // the first release's 144, then the two band parameters added since, per band
    ASSERT_EQ(params.size(), 160);

    int index = 0;
    // Walks one range of suffixes for the eight bands. The index is shared, so each call goes on
    // where the last one stopped. A failed ASSERT leaves only the lambda, not the test.
    auto bands = [&](int from, int to)
    {
        for (int b = 0; b < 8; ++b)
            for (int k = from; k < to; ++k)
            {
                auto* rp = dynamic_cast<juce::RangedAudioParameter*>(params[index++]);
                ASSERT_NE(rp, nullptr);
                EXPECT_EQ(rp->getParameterID(), EQProcessor::pid(b, keq::bandSuffixes[k]));
            }
    };
    bands(0, keq::firstAppendedBandParam);
    for (const char* id : keq::globalIds)
    {
        auto* rp = dynamic_cast<juce::RangedAudioParameter*>(params[index++]);
        ASSERT_NE(rp, nullptr);
        EXPECT_EQ(rp->getParameterID(), juce::String(id));
    }
    // Later band parameters come after the global ones, not beside their band, so the first 144
    // keep their positions.
    EXPECT_EQ(index, 144);
    bands(keq::firstAppendedBandParam, keq::numBandParams);
    EXPECT_EQ(param(p, "b4_chan")->getName(100), "Banda 4 Canali");
    EXPECT_EQ(param(p, "b4_trig")->getName(100), "Banda 4 Innesco");
    EXPECT_EQ(param(p, "b1_chan")->getCurrentValueAsText(), "Stereo");
    EXPECT_EQ(param(p, "b1_trig")->getCurrentValueAsText(), "Propria");

    EXPECT_EQ(EQProcessor::pid(0, "on"), "b1_on");
    EXPECT_EQ(EQProcessor::pid(7, "sattype"), "b8_sattype");
    EXPECT_EQ(param(p, "b3_freq")->getName(100), "Banda 3 Frequenza");
    EXPECT_EQ(param(p, "autoamt")->getName(100), juce::String::fromUTF8("Quantit\xc3\xa0 auto"));
    EXPECT_EQ(param(p, "b1_gain")->getLabel(), "dB");

    const float freqs[] = {60, 150, 400, 1000, 2500, 5000, 9000, 15000};
    for (int b = 0; b < 8; ++b)
    {
        // The tolerance is relative: 0.0006 Hz at 60 Hz, 0.15 Hz at 15 kHz.
        EXPECT_NEAR(raw(p, EQProcessor::pid(b, "freq")), freqs[b], freqs[b] * 1e-5f);
        EXPECT_EQ(raw(p, EQProcessor::pid(b, "on")), 0.0f);
    }
    EXPECT_EQ(raw(p, "ab_look"), 2.0f);
    EXPECT_EQ(raw(p, "autoamt"), 100.0f);
    EXPECT_EQ(param(p, "b1_type")->getCurrentValueAsText(), "Campana");
    EXPECT_EQ(param(p, "b1_slope")->getCurrentValueAsText(), "24 dB/ott");
    EXPECT_EQ(param(p, "b1_rel")->getCurrentValueAsText(), "150 ms");
    EXPECT_EQ(param(p, "ab_mode")->getCurrentValueAsText(), "Solo questo microfono");
}

TEST(ParameterLayout, LogRangeMapsGeometricallyAndClampsWithoutSnapping)
{
    EQProcessor p;
    auto* f = param(p, "b1_freq");
    const auto& r = f->getNormalisableRange();
    // Halfway along the range is the geometric mean, about 632.46 Hz, where a linear range would
    // give 10010 Hz.
    EXPECT_NEAR(r.convertFrom0to1(0.5f), std::sqrt(20.0f * 20000.0f), 0.01f);
    EXPECT_NEAR(r.convertTo0to1(632.455f), 0.5f, 1e-5f);
    EXPECT_EQ(r.snapToLegalValue(5.0f), 20.0f);
    EXPECT_EQ(r.snapToLegalValue(50000.0f), 20000.0f);
    EXPECT_EQ(r.snapToLegalValue(123.456f), 123.456f);
}

TEST(Params, FirstFreeBandAndSetClamps)
{
    EQProcessor p;
    Params params(p);
    EXPECT_EQ(params.firstFree(), 0);
    // Band 3 is left off, so the answer must be the gap and not the band after the last one in
    // use.
    for (int b : {0, 1, 2, 4})
        params.set(b, keq::BandParam::on, 1.0f);
    EXPECT_EQ(params.firstFree(), 3);
    for (int b = 0; b < 8; ++b)
        params.set(b, keq::BandParam::on, 1.0f);
    EXPECT_EQ(params.firstFree(), -1);

    params.set(0, keq::BandParam::gain, 40.0f);
    EXPECT_EQ(raw(p, "b1_gain"), 24.0f);
    params.set(0, keq::BandParam::freq, 5.0f);
    EXPECT_EQ(raw(p, "b1_freq"), 20.0f);
    params.set(0, keq::BandParam::type, 2.0f);
    EXPECT_EQ(params.band(0).type, 2);
    // An index past the last choice is held at 4 instead of wrapping or being refused.
    params.set(0, keq::BandParam::type, 9.0f);
    EXPECT_EQ(params.band(0).type, 4);

    // Band 1 is still on from the loop above, so this also shows that setting one field leaves the
    // others alone.
    params.set(1, keq::BandParam::isAuto, 1.0f);
    const auto band = params.band(1);
    EXPECT_TRUE(band.on);
    EXPECT_TRUE(band.isAuto);
    // Every field comes from its own parameter, the ones the graph ignores too.
    params.set(1, keq::BandParam::att, 42.0f);
    params.set(1, keq::BandParam::satType, 2.0f);
    EXPECT_EQ(params.band(1).att, raw(p, "b2_att"));
    EXPECT_EQ(params.band(1).rel, raw(p, "b2_rel"));
    EXPECT_EQ(params.band(1).drive, raw(p, "b2_drive"));
    EXPECT_EQ(params.band(1).satType, 2);
    // The parameter's default is 100, while Params hands it out as a fraction.
    EXPECT_NEAR(params.autoAmt(), 1.0f, 1e-6f);
}

namespace
{
struct GestureCounter : juce::AudioProcessorListener
{
    int begins = 0, ends = 0, changes = 0;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++changes; }
    // Pure virtual in the listener, so it needs a body even though nothing is counted here.
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++ends; }
};
} // namespace

TEST(Params, WritesInsideGestures)
{
    EQProcessor p;
    GestureCounter listener;
    p.addListener(&listener);
    // One call must make one begin, one change and one end. The counts do not check their order.
    Params(p).set(2, keq::BandParam::gain, 6.0f);
    // The listener is destroyed before the processor, so it has to be taken off first.
    p.removeListener(&listener);
    EXPECT_EQ(listener.begins, 1);
    EXPECT_EQ(listener.ends, 1);
    EXPECT_EQ(listener.changes, 1);
}
