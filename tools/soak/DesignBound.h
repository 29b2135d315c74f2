#pragma once

#include "dsp/engine/Engine.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>

namespace soak
{
// The loudest the band designs a processor really used can make its input.
// Each design the engine reports (EQProcessor::watchDesigns) becomes its
// magnitude on a grid of frequencies, taken at the louder end of every value
// still moving (smoothed gain, fade, the colour's signal-dependent opening)
// and with room for the harmonics of saturation. Per block, each band keeps
// the largest magnitude it had; the bound of a block is the largest gain over
// the grid of all bands in series at what they had during that block and the
// block before, and at what they had before that, fading as fast as the
// band's memories can ring down (the slowest of its sections' decay, its
// lower edge and its saturation envelope). All of it runs on the audio thread
// without allocating.
class DesignBound
{
  public:
    static constexpr int gridSize = 128;

    explicit DesignBound(double sampleRate);

    // The colour (0..0.25) the bells run with from now on.
    void setColour(double c) { colour = c; }

    // The watch: a new design of band b, or b reset or retired (inactive).
    void designed(int b, const keq::Engine::BandState& st);

    // Around each block: the gain bound of that block and the one before.
    void startBlock();
    double endBlock(int samples);

    // How long what the bands let through may still ring out (seconds).
    double longestMemory() const;

  private:
    using cplx = std::complex<double>;
    cplx section(double b0, double b1, double b2, double a1, double a2, int k) const;
    const cplx* bandPass(int b, const keq::Engine::BandState& st, int scale);

    double fs;
    double colour = 0.0;
    cplx z1[gridSize], z2[gridSize]; // e^-jw and e^-2jw at each grid frequency

    double current[keq::numBands][gridSize];
    double block[keq::numBands][gridSize];
    double previous[keq::numBands][gridSize]; // the block before and older ones, fading
    double memorySeconds[keq::numBands];      // of each band's latest design
    double blockMemory[keq::numBands];        // the longest of this block
    double excessMemory[keq::numBands];       // of the designs that left `previous` above this block

    // The band-pass cascade of each band at three openings of its input
    // coefficient, kept while the band's first cascade is unchanged.
    cplx cascade[keq::numBands][3][gridSize];
    unsigned cascadeOf[keq::numBands][3];
    double cascadeColour[keq::numBands][3];
    bool cascadeKnown[keq::numBands][3];
};
// The input's recent past, for the loudest input the output of a block can
// come from: all of it over the last stretch (the anti-bleed's lookahead
// delays it by up to 10 ms), and before that fading as the bands' memories
// ring down.
struct InputHistory
{
    static constexpr int size = 1 << 14;
    float abs[size] = {};
    int64_t written = 0;
    void add(const float* l, const float* r, int n)
    {
        for (int i = 0; i < n; ++i, ++written)
            abs[written & (size - 1)] = std::max(std::abs(l[i]), std::abs(r[i]));
    }
    // the loudest of the last `count` samples (at most size)
    float peak(int64_t count) const
    {
        count = std::min<int64_t>({count, written, (int64_t) size});
        float p = 0.0f;
        for (int64_t i = written - count; i < written; ++i)
            p = std::max(p, abs[i & (size - 1)]);
        return p;
    }
    // after a block of n samples: the last `count` in full, older ones fading
    // over memorySeconds
    double heard(int64_t count, int n, double memorySeconds, double fs)
    {
        held = std::max((double) peak(count), held * std::exp(-n / (memorySeconds * fs)));
        return held;
    }
    double held = 0.0;
};

} // namespace soak
