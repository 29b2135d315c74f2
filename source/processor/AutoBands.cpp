/*
 * Turns the analysis's suggestions into band parameters and a message for the user. AUTO bands are
 * ordinary bands carrying a mark, so clearing the old ones first gives their slots back to the new
 * run. The parameters themselves are the shared state: switching a band on is what makes its slot
 * count as taken for the next suggestion.
 */
#include "AutoBands.h"

#include "NoteText.h"

#include <algorithm>

namespace autobands
{
using keq::BandParam;

// The texts hold raw UTF-8 bytes, so they must go through juce::CharPointer_UTF8; the plain
// juce::String constructor expects ASCII.
const char* const balancedMessage = "Il suono \xc3\xa8 gi\xc3\xa0 bilanciato: nessuna correzione necessaria";
const char* const noFreeBandMessage = "Nessuna banda libera: elimina qualche banda e riprova";
const char* const matchedMessage = "Suona gi\xc3\xa0 come il riferimento: nessuna correzione necessaria";

void clearAutoBands(const Params& params)
{
    for (int b = 0; b < keq::numBands; ++b)
        if (params.band(b).isAuto)
        {
            // Only these two parameters change; frequency, gain and the rest stay in the freed
            // slot, which is why writeAutoBands() sets a full band.
            params.set(b, BandParam::on, 0.0f);
            params.set(b, BandParam::isAuto, 0.0f);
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
    // With no frames the divisor is 1, so the sums come back unchanged instead of dividing by
    // zero. Sums of 6 and 9 over 3 frames give 2 and 3.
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
        // Asked again for every suggestion, which works because the previous band was switched on
        // at the end of its pass. When no slot is left the remaining suggestions are dropped, and
        // count and message cover just the bands written.
        const int b = params.firstFree();
        if (b < 0)
            break;
        // "on" goes last so the audio path never runs a half-written band.
        params.set(b, BandParam::type, (float) s.type);
        params.set(b, BandParam::freq, s.freq);
        params.set(b, BandParam::gain, s.gain);
        params.set(b, BandParam::q, s.q);
        // The suggestion is not consulted for slope, attack, release or saturation; fixed values
        // replace whatever the slot's former band left there.
        params.set(b, BandParam::slope, 1.0f);
        params.set(b, BandParam::shape, (float) s.shape);
        params.set(b, BandParam::dyn, s.dyn ? 1.0f : 0.0f);
        params.set(b, BandParam::thr, s.thr);
        params.set(b, BandParam::range, s.range);
        params.set(b, BandParam::att, 15.0f);
        params.set(b, BandParam::rel, 200.0f);
        params.set(b, BandParam::sat, 0.0f);
        // both channels and its own detector, whatever the free slot held before
        params.set(b, BandParam::chan, (float) keq::channels::stereo);
        params.set(b, BandParam::trig, (float) keq::trigger::own);
        params.set(b, BandParam::isAuto, 1.0f);
        params.set(b, BandParam::on, 1.0f);
        // A resonance is a pitch: it is named as a note too.
        const bool resonance = s.label == "risonanza";
        items.add(juce::String(juce::CharPointer_UTF8(s.label.c_str())) + " " +
                  (resonance ? hzWithNote((double) s.freq, true) : keq::hzText((double) s.freq)));
        // Keeps the first band written, since later passes find the field no longer negative.
        if (w.firstBand < 0)
            w.firstBand = b;
        ++w.count;
    }

    // With nothing written, nFree of 3 gives the balanced text and nFree of 0 the one about free
    // bands. It has to be counted before this call, as the writing uses slots up.
    if (w.count > 0)
        w.message = "Corrette " + juce::String(w.count) + " zone: " + items.joinIntoString(", ");
    else
        w.message = juce::String(juce::CharPointer_UTF8(nFree > 0 ? balancedMessage : noFreeBandMessage));
    return w;
}
} // namespace autobands
