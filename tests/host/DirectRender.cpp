// Renders the test signal through EQProcessor itself, for comparison with the
// same processor running inside a format wrapper (which lives in another
// process: the wrapper test carries its own copy of the framework).
//
// kesso_direct_render SETTINGS OUT RATE BLOCK SAMPLES
// SETTINGS: lines "n INDEX VALUE" (a 0..1 value, as a host sends it) or
// "p INDEX VALUE" (a plain value, as LV2 sends it). OUT: raw floats, all of
// channel 0 then all of channel 1.

#include "TestSignal.h"
#include "processor/EQProcessor.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 6)
    {
        std::fprintf(stderr, "usage: kesso_direct_render SETTINGS OUT RATE BLOCK SAMPLES\n");
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juceInit;
    const double rate = juce::String(argv[3]).getDoubleValue();
    const int block = juce::String(argv[4]).getIntValue();
    const int total = juce::String(argv[5]).getIntValue();
    if (rate <= 0.0 || block <= 0 || total <= 0)
        return 2;

    EQProcessor p;
    const auto params = p.getParameters();
    juce::StringArray lines;
    lines.addLines(juce::File(argv[1]).loadFileAsString());
    for (const auto& line : lines)
    {
        juce::StringArray f;
        f.addTokens(line, " ", "");
        if (f.size() != 3)
            continue;
        const int index = f[1].getIntValue();
        if (index < 0 || index >= params.size())
            return 3;
        auto* rp = dynamic_cast<juce::RangedAudioParameter*>(params[index]);
        const float v = f[2].getFloatValue();
        rp->setValueNotifyingHost(f[0] == "p" ? rp->convertTo0to1(v) : v);
    }

    p.setRateAndBufferSizeDetails(rate, block);
    p.prepareToPlay(rate, block);
    const auto inL = hosttest::testSignal(0, total, rate), inR = hosttest::testSignal(1, total, rate);
    std::vector<float> out[2] = {std::vector<float>((size_t) total), std::vector<float>((size_t) total)};
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += block)
    {
        const int n = std::min(block, total - start);
        buffer.setSize(2, n, false, false, true);
        buffer.copyFrom(0, 0, inL.data() + start, n);
        buffer.copyFrom(1, 0, inR.data() + start, n);
        p.processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            std::copy(buffer.getReadPointer(c), buffer.getReadPointer(c) + n, out[c].begin() + start);
    }
    p.releaseResources();

    juce::FileOutputStream os{juce::File(argv[2])};
    if (!os.openedOk() || !os.setPosition(0) || !os.truncate().wasOk())
        return 4;
    for (const auto& ch : out)
        os.write(ch.data(), ch.size() * sizeof(float));
    return os.getStatus().wasOk() ? 0 : 4;
}
