#pragma once

#include <cstddef>
#include <vector>

namespace keq
{
// The signal of one detector band: two cascaded Butterworth high-pass
// sections at lo and two low-pass sections at max(1.05 lo, hi), the same
// band the anti-bleed listens to, so levels measured here are the levels its
// threshold is compared with. lo at or below 20 Hz leaves out the high-pass,
// hi at or above 0.45 fs the low-pass.
std::vector<float> bandSignal(const float* x, std::size_t n, double sampleRate, double lo, double hi);

// A sudden rise of a band's envelope.
struct Onset
{
    std::size_t at = 0;     // sample where the rise starts
    float peakDb = -200.0f; // largest |band| in the 50 ms from the onset, dBFS
    // The level falls by 6 dB or more before it rises again, or the next
    // stroke cuts a loud one short (a double on a ringing drum; see findRises).
    bool percussive = false;
};

// Every rise of the band signal's envelope above -70 dBFS by 9 dB or more
// over its recent level or over the decay it rises out of (the stroke
// before it, once that has fallen 3 dB from its peak), at least 20 ms apart; a rise within 35 ms of the one
// before that is not 3 dB louder is the same stroke. lo is the band's lower edge:
// the envelope holds over one and a half of its periods so that a low band's
// ripple is not taken for rises.
std::vector<Onset> findRises(const float* band, std::size_t n, double sampleRate, double lo);

// Moves each onset (ascending) to the start of its stroke's transient in the
// whole signal when one begins from 15 ms before to 3 ms after it, and 10 ms
// or more after the onset before it: a sudden jump of the signal's level to
// within 12 dB of the stroke's peak.
void refineOnsets(std::vector<Onset>& onsets, const float* wide, std::size_t n, double sampleRate);

// The rises split into the track's own hits and the rest (bleed, or rises that
// never decay, as a held note's). Hits are the percussive rises above the
// widest gap (6 dB or more) in their sorted peak levels, with at least three
// rises above it; without such a gap every percussive rise is a hit. Rises
// more than 30 dB under the loudest are never hits.
struct OnsetSplit
{
    std::vector<Onset> hits, others;
    std::vector<Onset> ghosts; // quieter strokes of the same drum (splitByShape), none here
};
OnsetSplit splitHits(const std::vector<Onset>& rises);

// The largest |x| over [from, to) of x (clipped), in dBFS.
float peakDbOver(const float* x, std::size_t n, std::size_t from, std::size_t to);
} // namespace keq
