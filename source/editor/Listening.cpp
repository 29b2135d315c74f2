#include "editor/Listening.h"

#include "editor/EQDisplay.h"

#include <algorithm>
#include <cmath>

namespace listening
{
const char* const idleButtonText = "AUTO-CORREZIONE";
const char* const cancelledMessage = "Ascolto annullato";
const char* const noAudioMessage = "Non arriva audio: avvia la riproduzione e premi di nuovo AUTO-CORREZIONE";

juce::String buttonText(double progress)
{
    const double percent = std::isfinite(progress) ? juce::jlimit(0.0, 1000.0, 100.0 * progress) : 0.0;
    // The default rounding mode rounds ties to even.
    return "ASCOLTO  " + juce::String((int) std::nearbyint(percent)) + "%";
}

juce::String statusText(double capturedSec)
{
    return capturedSec < 0.2 ? "Fai suonare la traccia: sto ascoltando" : "Ascolto la traccia...";
}

void clearAutoBands(const Params& params)
{
    for (int b = 0; b < keq::numBands; ++b)
        if (params.band(b).isAuto)
        {
            params.set(b, "on", 0.0f);
            params.set(b, "auto", 0.0f);
        }
}

int countFree(const Params& params)
{
    int n = 0;
    for (int b = 0; b < keq::numBands; ++b)
        n += params.band(b).on ? 0 : 1;
    return n;
}

std::vector<float> average(const std::vector<double>& accum, int frames)
{
    const double n = std::max(frames, 1);
    std::vector<float> mean(accum.size());
    std::transform(accum.begin(), accum.end(), mean.begin(), [n](double v) { return (float) (v / n); });
    return mean;
}

Written writeAutoBands(const Params& params, const std::vector<keq::Suggestion>& suggestions, int nFree)
{
    Written w;
    juce::StringArray items;
    for (const auto& s : suggestions)
    {
        const int b = params.firstFree();
        if (b < 0)
            break;
        // "on" goes last so the audio path never runs a half-written band.
        params.set(b, "type", (float) s.type);
        params.set(b, "freq", s.freq);
        params.set(b, "gain", s.gain);
        params.set(b, "q", s.q);
        params.set(b, "slope", 1.0f);
        params.set(b, "shape", (float) s.shape);
        params.set(b, "dyn", s.dyn ? 1.0f : 0.0f);
        params.set(b, "thr", s.thr);
        params.set(b, "range", s.range);
        params.set(b, "att", 15.0f);
        params.set(b, "rel", 200.0f);
        params.set(b, "sat", 0.0f);
        params.set(b, "auto", 1.0f);
        params.set(b, "on", 1.0f);
        items.add(juce::String(juce::CharPointer_UTF8(s.label.c_str())) + " " + hz(s.freq));
        if (w.firstBand < 0)
            w.firstBand = b;
        ++w.count;
    }

    if (w.count > 0)
        w.message = "Corrette " + juce::String(w.count) + " zone: " + items.joinIntoString(", ");
    else if (nFree > 0)
        w.message = juce::String(
            juce::CharPointer_UTF8("Il suono \xc3\xa8 gi\xc3\xa0 bilanciato: nessuna correzione necessaria"));
    else
        w.message = "Nessuna banda libera: elimina qualche banda e riprova";
    return w;
}
} // namespace listening
