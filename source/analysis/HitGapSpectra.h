#pragma once

#include <cstddef>
#include <vector>

namespace keq
{
// The listen's capture frames (8192 samples every 4096, quiet ones skipped,
// until maxSec of sound are captured) averaged three ways: all of them, the
// frames of the track's own hits and the frames between its hits.
//
// A frame is a hit frame when it starts within 150 ms after an onset or holds
// an onset in its first half. It is a between-hits frame when no onset lies
// from 150 ms before its start to its end; with gap marks given (a
// sidechain's onsets) it must also start within 150 ms after such a mark or
// hold one in its first half. Frames that only end on an onset, or that have
// no gap mark, count in the whole average alone.
struct HitGapSpectra
{
    std::vector<float> whole, hit, between; // captureBins power values each, zeros when empty
    int frames = 0, hitFrames = 0, betweenFrames = 0;
    double capturedSec = 0.0;
    std::size_t heard = 0; // samples listened to: up to the end of the last frame once maxSec were captured
};

// The track's own sound: the whole average less the bleed. The bleed is what
// the between-hit frames hold beyond the track's own decay; the decay is
// taken as the hit spectrum lowered by the between/hit ratio of the detector
// band (where the bleed is weak), with 6 dB to spare, over sixth-octave
// smoothed spectra. With inHits the bleed that stands far clear of that
// decay (15 dB over it, within 60 dB of the hits' loudest third of an
// octave) is also taken out of the other frames, the hit frames among them,
// where it sounds with the hits (a hat on every eighth): as loud there as
// between the hits, never deeper than 12 dB under the octave around the bin.
// Without bleed this is the whole average; without between-hit frames too.
std::vector<float> ownSpectrum(const HitGapSpectra&, double sampleRate, double detLo, double detHi,
                               bool inHits = false);

// onsets and gapMarks are sample positions, ascending.
HitGapSpectra hitGapSpectra(const float* mono, std::size_t n, double sampleRate,
                            const std::vector<std::size_t>& onsets, const std::vector<std::size_t>* gapMarks,
                            double maxSec);

// Mean power of a captureBins spectrum over lo..hi Hz as a level in dB
// (bins by their centre; the nearest bin for a band narrower than one bin).
double bandLevelDb(const std::vector<float>& spectrum, double sampleRate, double lo, double hi);
} // namespace keq
