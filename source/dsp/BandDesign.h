#pragma once

#include "Band.h"

// The sections of every band kind, designed in one place for the audio path,
// the drawn response and the analysis.
namespace keq
{
inline bool isCut(int type)
{
    return type == bandType::lowCut || type == bandType::highCut;
}

inline bool isShelf(int type)
{
    return type == bandType::lowShelf || type == bandType::highShelf;
}

// The frequency and Q a band is designed at: the frequency within [10 Hz,
// 0.49 fs], Q within [0.05, 30]; NaN goes to the low end.
double designFreq(double freqHz, double fs);
double designQ(double q);

// A design frequency as a fraction of the sample rate, kept off 0 and Nyquist.
double normalisedFreq(double freqHz, double fs);

// Butterworth section Q values of the cut slopes; returns the section count.
int butterQ(int slope, const double*& table);

// The sections of a low or high cut (slope 0/1/2 = 12/24/48 dB per octave);
// returns how many were written (1, 2 or 4).
int designCut(int type, int slope, double fn, BQ* out);

// The quality of a shelf's low-pass section for the band's Q.
double shelfSectionQ(double q);

// The low-pass section of a shelf: a low shelf adds (gain - 1) times its
// output, a high shelf (gain - 1) times the input minus its output.
BQ designShelf(double fn, double q);

// Unity-peak band-pass sections, numerator k0·(1 - z^-2) and denominator
// 1 + k1·z^-1 + k2·z^-2: the Airwindows bell (shape 0) is three of them; a
// steep bell (shape 1/2/3) has 1, 2 or 4 as its dynamics detector. Returns
// the count.
int designBandPasses(int shape, double fn, double q, double* k0, double* k1, double* k2);

// The Q of band-pass section `section` of a bell of the given shape and Q.
double bandPassSectionQ(int shape, double q, int section);

// The same section as a general biquad.
inline BQ bandPassSection(double k0, double k1, double k2)
{
    return BQ{k0, 0.0, -k0, k1, k2};
}

// Sections of a steep bell (skirts of 12/24/48 dB per octave for shape 1/2/3);
// returns how many were written (2, 4 or 8).
int steepBell(double fn, double q, double gainDb, int shape, BQ* out);
} // namespace keq
