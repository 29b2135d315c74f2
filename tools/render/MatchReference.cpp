/*
 * Listens to a reference recording and fits bands that bring a track's spectrum towards it. The
 * file is read as mono, its hits are found in the processor's detector band, and a target is
 * worked out from the two curves for the bands to follow. A silent reference or one without hits
 * ends the work before any curve is used.
 */
#include "MatchReference.h"

#include "AudioFiles.h"
#include "Capture.h"

#include <cstdio>

namespace render
{
namespace
{
// More than the listen ever hears of a track: the rest is not read.
constexpr double maxReferenceSec = 60.0;
} // namespace

bool matchReference(const juce::File& file, const keq::DrumListen& track, double trackRate, EQProcessor& proc,
                    int nFree, Match& out, juce::String& error)
{
    auto reader = openAudio(file, error);
    if (reader == nullptr)
        return false;
    std::vector<float> mono;
    // The cap is counted in the file's own samples: at 48 kHz it is 60 * 48000 = 2,880,000, and a
    // shorter file is read whole.
    const auto length =
        std::min<juce::int64>(reader->lengthInSamples, (juce::int64)(maxReferenceSec * reader->sampleRate));
    if (!readMono(*reader, length, mono))
    {
        error = "reading the reference " + file.getFileName() + " failed";
        return false;
    }
    const auto raw = [&proc](const char* id) { return (double) proc.apvts.getRawParameterValue(id)->load(); };
    // On a later failure out already holds the name and the listen's result, so callers have to go
    // by the return value.
    out.name = file.getFileName();
    out.reference = keq::listenToReference(mono.data(), mono.size(), reader->sampleRate, raw("ab_detlo"),
                                           raw("ab_dethi"));
    if (out.reference.outcome == keq::ReferenceListen::silent)
    {
        error = "the reference " + file.getFileName() +
                " is silent (no frame above -55 dB): there is nothing to match to";
        return false;
    }
    if (out.reference.outcome == keq::ReferenceListen::noHits)
    {
        error = "no hits found in the reference " + file.getFileName() +
                ": pick a recording of the drum, a single hit or a track of hits";
        return false;
    }
    const auto trackCurve = keq::matchCurve(track.matchSpectrum(), trackRate);
    out.target = keq::matchTarget(trackCurve, out.reference.curve);
    // The track's rate is used, not the reference's, since the bands are to work on the track.
    out.bands = keq::fitTarget(out.target, trackRate, nFree);
    return true;
}

void printMatch(const Match& m)
{
    std::printf("  reference %s: %d hit(s), %s\n", m.name.toRawUTF8(), m.reference.hits,
                m.reference.clearHits ? "sui colpi" : "su tutta la registrazione");
    std::printf("  correction:");
    // Every twelfth grid point is printed: 0, 12, 24 and so on below matchPoints.
    for (int k = 0; k < keq::matchPoints; k += 12)
        std::printf(" %.0f Hz %+.1f", keq::matchFreq(k), (double) m.target[(size_t) k]);
    std::printf(" dB\n");
}
} // namespace render
