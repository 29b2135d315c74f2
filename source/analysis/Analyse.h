#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace keq
{

// One correction proposed by the track analysis, later written into a free
// band as an AUTO band.
struct Suggestion
{
    int type = 0;         // band type index: 0 bell, 1 low shelf, 2 high shelf
    float freq = 1000.0f; // centre or corner frequency in Hz
    float gain = 0.0f;    // dB
    float q = 1.0f;
    int shape = 1; // bell flank: 1 = 12 dB/oct, 2 = 24 dB/oct
    bool dyn = false;
    float thr = -24.0f; // dynamics threshold in dB
    float range = 0.0f; // dynamics range in dB
    std::string label;  // "risonanza", "fango", "asprezza", "bassi", "alti" or "aria"
    double score = 0.0; // ranking weight
};

// Reference sounds the deviation is measured against (the editor's target choice).
enum TargetSound
{
    targetBilanciato = 0,
    targetBrillante = 1,
    targetCaldo = 2
};

// Turns the averaged power spectrum of a track into at most nFree corrections,
// sorted by frequency.
//
// spectrum: power per bin of an 8192-point transform (bin k sits at
// k * sampleRate / 8192), normally 4097 values; a shorter array is read as the
// lower part of such a spectrum. Negative and non-finite values count as 0.
// target: a TargetSound; anything else is treated as targetBilanciato.
// Pure function; allocates, so keep it off the audio thread.
std::vector<Suggestion> analyse(const float* spectrum, std::size_t count, double sampleRate, int target,
                                int nFree);

inline std::vector<Suggestion> analyse(const std::vector<float>& spectrum, double sampleRate, int target,
                                       int nFree)
{
    return analyse(spectrum.data(), spectrum.size(), sampleRate, target, nFree);
}

} // namespace keq
