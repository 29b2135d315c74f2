/*
 * Turns frames of real samples into power spectra with a complex transform of half the frame
 * length, and averages them over a signal. The PowerSpectrum constructor builds the window and the
 * index and twiddle tables. compute() then windows and packs a frame into re and im, runs
 * transform() on them in place and splits the result into the bins of the real signal.
 * averageSpectrum() reuses one instance for the frames that pass the level gate.
 */
#include "analysis/SpectrumCapture.h"

#include "dsp/Maths.h"

#include <cmath>

namespace keq
{
namespace
{

constexpr std::size_t halfSize = captureSize / 2; // complex points of the packed transform

} // namespace

std::vector<float> makeHannWindow(std::size_t n)
{
    std::vector<float> w(n, 1.0f);
    // One sample would divide by n - 1 = 0, so windows this short stay at 1.
    if (n < 2)
        return w;
    for (std::size_t i = 0; i < n; ++i)
        w[i] = static_cast<float>(
            0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(i) / static_cast<double>(n - 1)));
    return w;
}

double windowEnergy(const std::vector<float>& window)
{
    double sum = 0.0;
    for (float v : window)
        sum += static_cast<double>(v) * v;
    return sum;
}

double meanSquare(const float* samples, std::size_t count)
{
    // Returning 0 here avoids a division by zero and lets a missing signal read as silence.
    if (samples == nullptr || count == 0)
        return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return sum / static_cast<double>(count);
}

// Members initialise in the order they are declared, so win has to stay declared before winEnergy,
// which is computed from it.
PowerSpectrum::PowerSpectrum()
    : win(makeHannWindow(captureSize)), winEnergy(windowEnergy(win)), bitReverse(halfSize),
      twRe(halfSize / 2), twIm(halfSize / 2), splitRe(halfSize + 1), splitIm(halfSize + 1), re(halfSize),
      im(halfSize)
{
    unsigned bits = 0;
    while ((std::size_t{1} << bits) < halfSize)
        ++bits;
    // Mirrors the 12 index bits: 1 becomes 2048 and 3 becomes 3072.
    for (std::size_t i = 0; i < halfSize; ++i)
    {
        unsigned r = 0;
        for (unsigned b = 0; b < bits; ++b)
            if (i & (std::size_t{1} << b))
                r |= 1u << (bits - 1 - b);
        bitReverse[i] = r;
    }
    // Each twiddle straight from cos/sin: a recurrence would drift over 4096 steps.
    for (std::size_t m = 0; m < halfSize / 2; ++m)
    {
        const double a = -2.0 * pi * static_cast<double>(m) / static_cast<double>(halfSize);
        twRe[m] = std::cos(a);
        twIm[m] = std::sin(a);
    }
    // Runs up to and including halfSize because the Nyquist bin needs its own factor, -1.
    for (std::size_t k = 0; k <= halfSize; ++k)
    {
        const double a = -2.0 * pi * static_cast<double>(k) / static_cast<double>(captureSize);
        splitRe[k] = std::cos(a);
        splitIm[k] = std::sin(a);
    }
}

// Each pass joins pairs of finished transforms of length half into one of length len. The input
// must lie in bit-reversed order; the output comes out in natural order.
void PowerSpectrum::transform()
{
    for (std::size_t len = 2; len <= halfSize; len <<= 1)
    {
        const std::size_t half = len / 2;
        // One table serves every pass by striding through it: len 8 uses entries 0, 512, 1024 and
        // 1536, the last pass uses each entry.
        const std::size_t step = halfSize / len;
        for (std::size_t start = 0; start < halfSize; start += len)
        {
            for (std::size_t j = 0; j < half; ++j)
            {
                const double wr = twRe[j * step];
                const double wi = twIm[j * step];
                const std::size_t a = start + j;
                const std::size_t b = a + half;
                const double vr = re[b] * wr - im[b] * wi;
                const double vi = re[b] * wi + im[b] * wr;
                // The b half is written first, since it needs the a values from before the sums
                // below change them.
                re[b] = re[a] - vr;
                im[b] = im[a] - vi;
                re[a] += vr;
                im[a] += vi;
            }
        }
    }
}

void PowerSpectrum::compute(const float* samples, float* power)
{
    // Pack even samples as real and odd samples as imaginary parts, already in
    // bit-reversed order for the in-place transform.
    for (std::size_t n = 0; n < halfSize; ++n)
    {
        const std::size_t dst = bitReverse[n];
        re[dst] = static_cast<double>(samples[2 * n]) * win[2 * n];
        im[dst] = static_cast<double>(samples[2 * n + 1]) * win[2 * n + 1];
    }
    transform();

    // Z = E + jO with E, O the transforms of the even and odd samples;
    // X[k] = E[k] + e^{-j 2 pi k / N} O[k].
    const double scale = 2.0 / (static_cast<double>(captureSize) * winEnergy);
    for (std::size_t k = 0; k <= halfSize; ++k)
    {
        // The transform is periodic, so indices wrap: k = 1 pairs 1 with 4095, while k = 0 and k =
        // 4096 both read entry 0. From that entry the first yields E + O (DC) and the last E - O
        // (Nyquist).
        const std::size_t a = k % halfSize;
        const std::size_t b = (halfSize - k) % halfSize;
        const double zr = re[a], zi = im[a];
        const double cr = re[b], ci = -im[b]; // conj(Z[N/2 - k])
        const double er = 0.5 * (zr + cr), ei = 0.5 * (zi + ci);
        // O = (Z - conj) / 2j
        const double or_ = 0.5 * (zi - ci), oi = -0.5 * (zr - cr);
        const double xr = er + splitRe[k] * or_ - splitIm[k] * oi;
        const double xi = ei + splitRe[k] * oi + splitIm[k] * or_;
        power[k] = static_cast<float>(scale * (xr * xr + xi * xi));
    }
}

std::vector<float> averageSpectrum(const float* samples, std::size_t count, int* framesUsed)
{
    // Summed in double so that quiet bins keep their precision over many frames.
    std::vector<double> accum(captureBins, 0.0);
    std::vector<float> frame(captureBins);
    PowerSpectrum spectrum;
    int frames = 0;
    // Only whole frames count: 16384 samples give starts 0, 4096 and 8192, and 8191 samples give
    // none.
    for (std::size_t start = 0; samples != nullptr && start + captureSize <= count; start += captureHop)
    {
        // NaN frames fail this test as well and are left out.
        if (!(meanSquare(samples + start, captureSize) > captureGateMeanSquare))
            continue;
        spectrum.compute(samples + start, frame.data());
        for (std::size_t k = 0; k < captureBins; ++k)
            accum[k] += frame[k];
        ++frames;
    }
    std::vector<float> mean(captureBins, 0.0f);
    // With no frame accepted the loop does not run, which keeps the zeros and avoids dividing by
    // 0.
    for (std::size_t k = 0; k < captureBins && frames > 0; ++k)
        mean[k] = static_cast<float>(accum[k] / frames);
    if (framesUsed != nullptr)
        *framesUsed = frames;
    return mean;
}

} // namespace keq
