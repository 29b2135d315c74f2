/*
 * Listens to a drum track offline and prints what was found. A first pass decides how much of the
 * file to hear, extending the spectrum capture while too few hits turn up; a second analyses that
 * stretch as mono samples, with a sidechain if there is one. The detector band comes from the
 * processor's current parameters, so these must be set before listening. The printing functions
 * only read the finished result.
 */
#include "DrumReport.h"

#include "Capture.h"
#include "dsp/AntiBleedPresets.h"
#include "processor/EQProcessor.h"
#include "processor/LearnedAntiBleed.h"

#include <algorithm>
#include <cstdio>

namespace render
{
Capture captureForListen(juce::AudioFormatReader& input, EQProcessor& proc)
{
    auto capture = captureSpectrum(input);
    const auto raw = [&proc](const char* id) { return (double) proc.apvts.getRawParameterValue(id)->load(); };
    std::vector<float> mono;
    // Goes on only while the capture reached its goal; if the file ended first, there is nothing
    // more to hear.
    for (double seconds = keq::listenSec; !capture.readFailed && capture.capturedSec >= seconds;)
    {
        // If this read fails, the capture already made is returned.
        if (!readMono(input, capture.heard, mono))
            break;
        const int hits = keq::countOwnHits(mono.data(), mono.size(), input.sampleRate, raw("ab_detlo"),
                                           raw("ab_dethi"), listenInstrument(proc), capture.capturedSec);
        if (!keq::wantsMoreListening(hits, capture.capturedSec))
            break;
        seconds += 1.0;
        // Starts again from the beginning of the file with a goal one second longer, so the
        // average always covers one run from the start.
        capture = captureSpectrum(input, seconds);
    }
    return capture;
}

bool listenToFile(juce::AudioFormatReader& input, juce::int64 heard, juce::AudioFormatReader* sidechain,
                  EQProcessor& proc, keq::DrumListen& result, juce::String& error, double capturedSec)
{
    std::vector<float> mono, sc;
    if (!readMono(input, heard, mono))
    {
        error = "reading the input failed";
        return false;
    }
    if (sidechain != nullptr)
    {
        // Both signals are handed over under one sample count and one rate, so equal indices must
        // mean equal times.
        if (sidechain->sampleRate != input.sampleRate)
        {
            error = "the sidechain runs at " + juce::String(sidechain->sampleRate, 0) +
                    " Hz and the input at " + juce::String(input.sampleRate, 0) + " Hz: they must match";
            return false;
        }
        // The length is cut to the sidechain's own, which is why it may come back shorter than the
        // track.
        if (!readMono(*sidechain, heard, sc))
        {
            error = "reading the sidechain failed";
            return false;
        }
        // A shorter sidechain is silent after its end.
        sc.resize(mono.size(), 0.0f);
    }
    const auto raw = [&proc](const char* id) { return (double) proc.apvts.getRawParameterValue(id)->load(); };
    // The listening time passed on is at least 8 s: a capture of 5 s still gives 8, an extended
    // one of 11 s gives 11.
    result = keq::listenToDrums(mono.data(), mono.size(), input.sampleRate,
                                sidechain != nullptr ? sc.data() : nullptr, raw("ab_detlo"), raw("ab_dethi"),
                                std::max(listenSeconds, capturedSec), listenInstrument(proc));
    return true;
}

void printHits(const keq::DrumListen& r)
{
    std::printf("hits in %.0f-%.0f Hz: %d (%s), %d hit and %d between-hit frames, hits %.1f dB above\n",
                r.detLo, r.detHi, (int) r.hits.size(), r.clearHits ? "clear" : "not clear",
                r.spectra.hitFrames, r.spectra.betweenFrames, r.hitDb - r.betweenDb);
    // The instrument serves as an index into the preset table, and is named only when it was
    // guessed.
    if (r.instrumentGuessed)
        std::printf("  instrument guessed from the listen: %s\n",
                    keq::antiBleedPresets()[(std::size_t) r.instrument].name);
    std::printf("  %-8s %10s %10s\n", "hit", "time", "peak");
    for (std::size_t i = 0; i < r.hits.size(); ++i)
        std::printf("  %-8d %8.3f s %+6.1f dB\n", (int) i + 1, (double) r.hits[i].at / r.sampleRate,
                    (double) r.hits[i].peakDb);
    if (r.bleed.empty())
        std::printf("  no bleed peaks\n");
    for (const auto& b : r.bleed)
        std::printf("  %-8s %8.3f s %+6.1f dB\n", "bleed", (double) b.at / r.sampleRate, (double) b.peakDb);
}

void printAntiBleed(const keq::DrumListen& r)
{
    const auto& p = r.proposal;
    std::printf("anti-bleed learned from %d hits%s:\n", (int) r.hits.size(),
                p.sidechain ? " and the sidechain's" : "");
    // The "Suggerito" label is printed only for a proposal that was not refused; a refused one
    // shows its text alone, and its values still follow below.
    if (p.refusal.empty())
        std::printf("  Suggerito: %s\n", learnedGainText(p).toRawUTF8());
    else
        std::printf("  %s\n", learnedGainText(p).toRawUTF8());
    const auto row = learnedRowText(p);
    if (row.isNotEmpty())
        std::printf("  %s\n", row.toRawUTF8());
    std::printf("  %s\n", learnedAntiBleedText(p).toRawUTF8());
    std::printf("  %-20s %.1f (riga %.1f)\n", "score", p.score, p.rowScore);
    std::printf("  %-20s %.0f - %.0f Hz\n", "ab_detlo - ab_dethi", (double) p.detLo, (double) p.detHi);
    std::printf("  %-20s %.0f - %.0f Hz\n", "ab_zonelo - ab_zonehi", (double) p.zoneLo, (double) p.zoneHi);
    std::printf("  %-20s %.1f dB\n", "ab_thr", (double) p.thrDb);
    std::printf("  %-20s %.1f dB\n", "ab_range", (double) p.rangeDb);
    std::printf("  %-20s %.0f ms\n", "ab_hold", (double) p.holdMs);
    std::printf("  %-20s %.0f ms\n", "ab_rel", (double) p.relMs);
    // The proposal holds a position in this table, not milliseconds: index 2 prints 5 ms. The
    // clamp keeps an index outside 0 to 3 from reading past the ends.
    static const int lookMs[] = {0, 2, 5, 10};
    std::printf("  %-20s %d ms\n", "ab_look", lookMs[std::clamp(p.lookIndex, 0, 3)]);
    // The mode and its threshold are printed only for a proposal that uses the sidechain.
    if (p.sidechain)
    {
        std::printf("  %-20s sidechain\n", "ab_mode");
        std::printf("  %-20s %.1f dB\n", "ab_scthr", (double) p.scThrDb);
    }
}
} // namespace render
