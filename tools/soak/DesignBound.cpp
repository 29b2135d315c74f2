/*
 * Turns reported band designs into magnitudes on a frequency grid and multiplies them across bands
 * into one gain bound per block. startBlock seeds the block from the designs in force, designed
 * raises it for designs reported while the block runs, and endBlock reads the result and folds it
 * into the decaying past. Three arrays carry this state: current for the latest design, block for
 * the maximum so far, previous for older blocks. An idle band sits at 1, so it leaves the product
 * alone.
 */
#include "DesignBound.h"
#include "dsp/Maths.h"

#include <algorithm>
#include <cmath>

namespace soak
{
namespace
{
using keq::pi;

bool isCut(int type)
{
    return type == keq::bandType::lowCut || type == keq::bandType::highCut;
}

// How long what a band let through may still ring in its memories: twice the
// decay time of its narrowest section, the period of its lower edge and its
// saturation envelope, whichever is longest.
double ringSeconds(const keq::Engine::BandState& st)
{
    // The floors keep the divisions below finite when frequency or Q is zero.
    const double f = std::max(st.curFreq, 1.0), q = std::max(st.curQ, 0.05);
    double sectionQ = 2.56, lowEdge = f; // the steepest cut's sections
    if (st.lastType == keq::bandType::bell)
    {
        const double x = 0.5 / q;
        // Lower band edge for a centre f and quality q: with f = 1000 and q = 1, x is 0.5 and the
        // edge about 618 Hz.
        lowEdge = f * (std::sqrt(x * x + 1.0) - x);
        sectionQ = q / 0.33 + 1.0;
    }
    else if (!isCut(st.lastType))
        sectionQ = 1.2;
    // A bell at 50 Hz with q = 1 gives about 51 ms from the section decay, 32 ms from the lower
    // edge and 40 ms from the envelope, so 51 ms. At 1000 Hz the same bell falls below the 10 ms
    // floor.
    return std::max({0.01, 2.0 * sectionQ / (pi * f), 1.0 / lowEdge, 2.0 / f});
}
} // namespace

DesignBound::DesignBound(double sampleRate) : fs(sampleRate)
{
    // Staying under 0.49 of the sample rate keeps the grid below Nyquist, as at 32 kHz, where it
    // ends at 15680 Hz. The points are spaced logarithmically, about 5.6% apart when the top is 20
    // kHz.
    const double lo = 20.0, hi = std::min(20000.0, 0.49 * fs);
    for (int k = 0; k < gridSize; ++k)
    {
        const double f = lo * std::pow(hi / lo, k / (gridSize - 1.0));
        const double w = 2.0 * pi * f / fs;
        z1[k] = std::polar(1.0, -w);
        z2[k] = std::polar(1.0, -2.0 * w);
    }
    for (int b = 0; b < keq::numBands; ++b)
    {
        std::fill(current[b], current[b] + gridSize, 1.0);
        std::fill(block[b], block[b] + gridSize, 1.0);
        std::fill(previous[b], previous[b] + gridSize, 1.0);
        for (int s = 0; s < 3; ++s)
            cascadeKnown[b][s] = false;
        // Must not be zero, because endBlock divides by these times.
        memorySeconds[b] = blockMemory[b] = excessMemory[b] = 0.01;
    }
}

// Response of one biquad at grid point k, with the denominator's leading coefficient normalised to
// 1.
DesignBound::cplx DesignBound::section(double b0, double b1, double b2, double a1, double a2, int k) const
{
    return (b0 + b1 * z1[k] + b2 * z2[k]) / (1.0 + a1 * z1[k] + a2 * z2[k]);
}

// scale 0, 1, 2: the input coefficient at (1 - colour), 1 and (1 + colour)
// times its design, the ends of what the coloured bell opens it to.
const DesignBound::cplx* DesignBound::bandPass(int b, const keq::Engine::BandState& st, int scale)
{
    // The middle scale does not depend on colour, so it is keyed on 0 and survives a colour
    // change.
    const double c = scale == 1 ? 0.0 : colour;
    // The first design counter stands for the whole cascade: new coefficients under an unchanged
    // counter would not be noticed. The known flag is tested first because the other keys are
    // unset until the first fill.
    if (!cascadeKnown[b][scale] || cascadeOf[b][scale] != st.designs[0] || cascadeColour[b][scale] != c)
    {
        const double factor = scale == 0 ? 1.0 - c : scale == 2 ? 1.0 + c : 1.0;
        for (int k = 0; k < gridSize; ++k)
        {
            cplx a = 1.0;
            for (int s = 0; s < st.bpCount; ++s)
            {
                // With colour 0.25, a k0 of 0.1 becomes 0.075, 0.1 or 0.125.
                const double k0 = std::min(st.k0[s] * factor, 1.0);
                a *= section(k0, 0.0, -k0, st.k1[s], st.k2[s], k);
            }
            cascade[b][scale][k] = a;
        }
        cascadeKnown[b][scale] = true;
        cascadeOf[b][scale] = st.designs[0];
        cascadeColour[b][scale] = c;
    }
    return cascade[b][scale];
}

void DesignBound::designed(int b, const keq::Engine::BandState& st)
{
    if (b < 0 || b >= keq::numBands)
        return;
    double* out = current[b];
    if (!st.active)
    {
        // a state reset or retired: its counters start again from nothing
        std::fill(out, out + gridSize, 1.0);
        // A restarted counter could match an old key, so the stored cascades are dropped.
        for (int s = 0; s < 3; ++s)
            cascadeKnown[b][s] = false;
        // The band may have been louder earlier in this block, so its maximum is kept and only
        // lifted to unity.
        for (int k = 0; k < gridSize; ++k)
            block[b][k] = std::max(block[b][k], 1.0);
        return;
    }
    memorySeconds[b] = ringSeconds(st);
    blockMemory[b] = std::max(blockMemory[b], memorySeconds[b]);
    // The magnitude is convex in fade and in gain separately, so its maximum over their ranges
    // lies at the ends and testing those is enough.
    const double fades[2] = {st.fade, st.fadeTarget};
    const double gains[2] = {st.gainM1, st.gainM1Target};
    const int type = st.lastType;

    if (isCut(type) || (type == keq::bandType::bell && st.lastShape >= 1))
    {
        const bool cut = isCut(type);
        double harm = 0.0;
        if (!cut)
        {
            // the steep bell's harmonics ride on its band-pass cascade
            double sat = 0.0;
            for (int h = 0; h < 4; ++h)
                sat += std::max(st.h[h], st.cache.harmTarget[h]);
            if (sat > 1e-6)
            {
                const cplx* a = bandPass(b, st, 1);
                double peakA = 0.0;
                for (int k = 0; k < gridSize; ++k)
                    peakA = std::max(peakA, std::abs(a[k]));
                // Harmonics land at other frequencies than their source, so one worst-case figure
                // is added across the whole grid. With sat 0.01, a largest gain of 2 and peakA 1
                // it is 0.04.
                harm = 2.0 * sat * std::max(std::abs(1.0 + gains[0]), std::abs(1.0 + gains[1])) * peakA;
            }
        }
        const int count = cut ? st.cutCount : st.steepCount;
        const keq::BQ* q = cut ? st.cut : st.steep;
        for (int k = 0; k < gridSize; ++k)
        {
            cplx h = 1.0;
            for (int s = 0; s < count; ++s)
                h *= section(q[s].b0, q[s].b1, q[s].b2, q[s].a1, q[s].a2, k);
            double m = 0.0;
            // Fade blends between the dry signal (0) and the full filter (1), and scales the
            // harmonics alike.
            for (double f : fades)
                m = std::max(m, std::abs(1.0 + f * (h - 1.0)) + f * harm);
            out[k] = m;
        }
    }
    else
    {
        // bells of the Airwindows shape and shelves: x + (gain - 1)·A
        const bool shelf = type == keq::bandType::lowShelf || type == keq::bandType::highShelf;
        const cplx* openings[3] = {nullptr, nullptr, nullptr};
        int count = 1;
        cplx shelfA[gridSize];
        if (shelf)
        {
            const auto& q = st.shelf;
            for (int k = 0; k < gridSize; ++k)
            {
                const cplx lp = section(q.b0, q.b1, q.b2, q.a1, q.a2, k);
                shelfA[k] = type == keq::bandType::highShelf ? 1.0 - lp : lp;
            }
            openings[0] = shelfA;
        }
        else if (colour > 0.0)
        {
            // The three results are separate arrays, so a later call does not overwrite an earlier
            // one.
            for (int s = 0; s < 3; ++s)
                openings[s] = bandPass(b, st, s);
            count = 3;
        }
        else
            openings[0] = bandPass(b, st, 1);

        double sat = 0.0;
        for (int h = 0; h < 4; ++h)
            sat += std::max(st.h[h], st.cache.harmTarget[h]);
        double harm = 0.0;
        if (sat > 1e-6)
        {
            double peakA = 0.0;
            for (int s = 0; s < count; ++s)
                for (int k = 0; k < gridSize; ++k)
                    peakA = std::max(peakA, std::abs(openings[s][k]));
            harm = 2.0 * sat * std::max(std::abs(1.0 + gains[0]), std::abs(1.0 + gains[1])) * peakA;
        }
        for (int k = 0; k < gridSize; ++k)
        {
            double m = 0.0;
            for (int s = 0; s < count; ++s)
                for (double g : gains)
                    for (double f : fades)
                        m = std::max(m, std::abs(1.0 + f * g * openings[s][k]) + f * harm);
            out[k] = m;
        }
    }
    double* in = block[b];
    for (int k = 0; k < gridSize; ++k)
        in[k] = std::max(in[k], out[k]);
}

double DesignBound::longestMemory() const
{
    double m = 0.01;
    for (int b = 0; b < keq::numBands; ++b)
        m = std::max({m, blockMemory[b], excessMemory[b]});
    return m;
}

// Call before the block's designs are reported, since it overwrites the maxima. Copying current
// makes a design that stays unchanged count in this block too.
void DesignBound::startBlock()
{
    for (int b = 0; b < keq::numBands; ++b)
    {
        std::copy(current[b], current[b] + gridSize, block[b]);
        blockMemory[b] = memorySeconds[b];
    }
}

double DesignBound::endBlock(int samples)
{
    double bound = 0.0;
    // The bound has to be read before the loop below rewrites previous.
    for (int k = 0; k < gridSize; ++k)
    {
        double g = 1.0;
        for (int b = 0; b < keq::numBands; ++b)
            g *= std::max(block[b][k], previous[b][k]);
        bound = std::max(bound, g);
    }
    // This block becomes the block before, at full weight; what came before
    // it and went above it fades over this block's length.
    // The excess rings down with the memories of the designs that left it.
    for (int b = 0; b < keq::numBands; ++b)
    {
        const double fade = std::exp(-samples / (std::max(blockMemory[b], excessMemory[b]) * fs));
        bool excess = false;
        for (int k = 0; k < gridSize; ++k)
        {
            // If previous is 4, block is 1 and the block lasts exactly one memory time, the excess
            // of 3 shrinks to about 1.10 and previous becomes 2.10.
            const double over = std::max(previous[b][k] - block[b][k], 0.0) * fade;
            previous[b][k] = block[b][k] + over;
            excess = excess || over > 1e-3 * block[b][k];
        }
        // While more than 0.1% of excess remains, the longer memory is held, so a switch to a
        // fast-decaying design cannot speed up the fade of a slow one.
        excessMemory[b] = excess ? std::max(excessMemory[b], blockMemory[b]) : blockMemory[b];
    }
    return bound;
}
} // namespace soak
