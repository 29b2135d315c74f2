/*
 * Turns a sample stream into a running loudness figure. Each sample goes through the shelf and
 * then the high-pass, and its squares, summed over the channels, build up a block whose mean
 * enters a ring when complete. power() averages that ring and lufs() puts the result on a decibel
 * scale, so a block still filling does not count. prepare() comes before push(), since it fits the
 * coefficients and block length to the rate.
 */
#include "Loudness.h"
#include "Maths.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace keq
{
namespace
{
} // namespace

void kWeighting(double sampleRate, BQ& shelf, BQ& highPass)
{
    // The analogue prototypes of the weighting, brought to any rate with the
    // bilinear transform; at 48 kHz they give the published coefficients.
    {
        const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
        // The tangent prewarps the frequency, so the bilinear transform lands f0 exactly where it
        // belongs.
        const double K = std::tan(pi * f0 / sampleRate);
        const double Vh = std::pow(10.0, gainDb / 20.0);
        const double Vb = std::pow(Vh, 0.4996667741545416);
        const double a0 = 1.0 + K / q + K * K;
        shelf.b0 = (Vh + Vb * K / q + K * K) / a0;
        shelf.b1 = 2.0 * (K * K - Vh) / a0;
        shelf.b2 = (Vh - Vb * K / q + K * K) / a0;
        shelf.a1 = 2.0 * (K * K - 1.0) / a0;
        shelf.a2 = (1.0 - K / q + K * K) / a0;
    }
    {
        const double f0 = 38.13547087602444, q = 0.5003270373238773;
        const double K = std::tan(pi * f0 / sampleRate);
        const double a0 = 1.0 + K / q + K * K;
        // The numerator is not divided by a0, which leaves the gain towards Nyquist at a0, about
        // 1.005 at 48 kHz.
        highPass.b0 = 1.0;
        highPass.b1 = -2.0;
        highPass.b2 = 1.0;
        highPass.a1 = 2.0 * (K * K - 1.0) / a0;
        highPass.a2 = (1.0 - K / q + K * K) / a0;
    }
}

void ShortTermLoudness::prepare(double sampleRate)
{
    const double fs = std::isfinite(sampleRate) && sampleRate > 1000.0 ? sampleRate : 44100.0;
    kWeighting(fs, shelf, highPass);
    blockLength = std::max(1, (int) std::lround(0.1 * fs));
    reset();
}

void ShortTermLoudness::reset()
{
    for (auto& c : mem)
        c[0] = c[1] = Memory{};
    inBlock = 0;
    blockSum = 0.0;
    std::fill(std::begin(sums), std::end(sums), 0.0);
    next = filled = 0;
    heard = 0;
}

void ShortTermLoudness::push(const float* left, const float* right, int n)
{
    if (left == nullptr)
        return;
    for (int i = 0; i < n; ++i)
    {
        double e = 0.0;
        // Powers add, so equal signals in both channels read about 3 dB above the same signal as
        // mono.
        for (int c = 0; c < (right != nullptr ? 2 : 1); ++c)
        {
            const float v = (c == 0 ? left : right)[i];
            const double y = run(highPass, mem[c][1], run(shelf, mem[c][0], std::isfinite(v) ? v : 0.0));
            e += y * y;
        }
        blockSum += e;
        // The count carries over between calls, so a block may span several pushes.
        if (++inBlock >= blockLength)
        {
            sums[next] = blockSum / blockLength;
            next = (next + 1) % blocks;
            filled = std::min(blocks, filled + 1);
            ++heard;
            blockSum = 0.0;
            inBlock = 0;
            // a filter driven to infinity would poison every later block
            if (!std::isfinite(sums[(next + blocks - 1) % blocks]))
                reset();
        }
    }
}

double ShortTermLoudness::power() const
{
    if (filled == 0)
        return 0.0;
    double sum = 0.0;
    // Until the ring is full, the first `filled` slots are exactly those written.
    for (int i = 0; i < filled; ++i)
        sum += sums[i];
    return sum / filled;
}

double ShortTermLoudness::lufs() const
{
    const double p = power();
    return p > 1e-20 ? -0.691 + 10.0 * std::log10(p) : -200.0;
}
} // namespace keq
