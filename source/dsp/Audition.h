#pragma once

#include "Band.h"

#include <complex>

namespace keq
{
// The region a band acts on, as a filter with unity gain where the band acts
// most: a band-pass around a bell (as steep as a steep bell's own skirts),
// what lies below a low shelf or low cut's corner, above a high shelf or high
// cut's. Hearing a band's output through it lets the user hear the band's
// effect inside its region and nothing of the rest of the spectrum.
class AuditionRegion
{
  public:
    static constexpr int maxSections = 8;

    // Sections of the region of a band with this type, slope, shape, normalised
    // frequency fn (0..0.5) and Q; returns how many were written.
    static int design(int type, int slope, int shape, double fn, double q, BQ* out);

    // The response of the region of a band at a frequency (a pure function, for
    // tests and drawing).
    static std::complex<double> response(const Band& band, double freqHz, double sampleRate);

    // Forget the past: the next run snaps to the band's values.
    void reset();

    // Filters n frames in place (frames[i][1] unused in mono). Frequency and Q
    // glide in the log domain as the band's own do, so that a node dragged
    // while it is heard moves the region smoothly.
    void process(const Band& band, double sampleRate, double (*frames)[2], int n, int channels);

  private:
    void redesign(double sampleRate);
    void filter(double (*frames)[2], int start, int end, int channels);

    bool fresh = true;
    int type = -1, slope = -1, shape = -1;
    double curFreq = 1000.0, curQ = 1.0;
    double designedFreq = -1.0, designedQ = -1.0;
    BQ sections[maxSections];
    int count = 0;
    double mem[maxSections][2][2] = {}; // [section][s1, s2][channel]
};
} // namespace keq
