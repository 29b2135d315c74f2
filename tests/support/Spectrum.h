#pragma once

// A steady sine through one band and the spectrum of its output over a whole
// number of the sine's periods: with the tone on an odd bin of a power-of-two
// transform, nothing leaks between bins and no component folded back from
// Nyquist lands on a harmonic's bin. Standard C++ only.

#include "dsp/Band.h"
#include "dsp/Maths.h"
#include "dsp/engine/Engine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <vector>

namespace testsupport
{
// In-place radix-2 transform; x.size() a power of two.
inline void fft(std::vector<std::complex<double>>& x)
{
    const size_t n = x.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    std::vector<std::complex<double>> turn(n / 2);
    for (size_t k = 0; k < n / 2; ++k)
        turn[k] = std::polar(1.0, -2.0 * keq::pi * (double) k / (double) n);
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const size_t stride = n / len;
        for (size_t i = 0; i < n; i += len)
            for (size_t k = 0; k < len / 2; ++k)
            {
                const auto u = x[i + k], v = x[i + k + len / 2] * turn[k * stride];
                x[i + k] = u + v;
                x[i + k + len / 2] = u - v;
            }
    }
}

struct ToneSpectrum
{
    static constexpr size_t length = 1 << 14;

    double fs = 0.0, toneHz = 0.0;
    size_t bin = 0, secondBin = 0; // the second tone's bin, 0 without one
    std::vector<double> magnitude; // bins 0..length/2
    double weights[4] = {};        // the band's harmonic weights h2..h5 at the end

    // band, on and settled, fed a sine near toneHz at dbfs (mono, colour
    // colour), and a second one near secondHz at secondDb when secondHz is
    // not 0; atBand puts the band's frequency on the tone.
    static ToneSpectrum through(keq::Band band, double fs, double toneHz, double dbfs, bool atBand = false,
                                double colour = 0.0, double secondHz = 0.0, double secondDb = 0.0)
    {
        ToneSpectrum t;
        t.fs = fs;
        t.bin = (size_t) std::lround(toneHz * (double) length / fs) | 1u;
        t.toneHz = (double) t.bin * fs / (double) length;
        if (secondHz > 0.0)
            t.secondBin = (size_t) std::lround(secondHz * (double) length / fs) | 1u;
        const double secondAmp = std::pow(10.0, secondDb / 20.0);
        if (atBand)
            band.freq = (float) t.toneHz;
        keq::Engine engine;
        engine.fs = fs;
        keq::Engine::BandState st;
        keq::Engine::resetState(st);
        keq::Settings settings;
        std::atomic<float> published{0.0f};
        const double kFade = keq::Smoothing::at(fs).fade;
        const double kGain = keq::Smoothing::at(fs).gain;
        const double amp = std::pow(10.0, dbfs / 20.0);
        // long enough for every glide, fade, envelope and the DC blocker to settle
        const size_t warm = ((size_t) (0.3 * fs) / 16 + 1) * 16;
        std::vector<std::complex<double>> out(length);
        double frames[16][2];
        for (size_t start = 0; start < warm + length; start += 16)
        {
            for (size_t i = 0; i < 16; ++i)
            {
                const double phase =
                    2.0 * keq::pi * (double) (((start + i) * t.bin) % length) / (double) length;
                frames[i][0] = frames[i][1] = amp * std::sin(phase);
                if (t.secondBin != 0)
                    frames[i][0] = frames[i][1] +=
                        secondAmp * std::sin(2.0 * keq::pi * (double) (((start + i) * t.secondBin) % length) /
                                             (double) length);
            }
            engine.prepareBand(st, band, settings, 16, published);
            engine.processChunk(st, band, frames, 16, 1, kFade, kGain, colour);
            for (size_t i = 0; i < 16; ++i)
                if (start + i >= warm)
                    out[start + i - warm] = frames[i][0];
        }
        std::copy(st.h, st.h + 4, t.weights);
        fft(out);
        t.magnitude.resize(length / 2 + 1);
        for (size_t j = 0; j <= length / 2; ++j)
            t.magnitude[j] = std::abs(out[j]);
        return t;
    }

    double db(size_t j) const { return 20.0 * std::log10(magnitude[j] / magnitude[bin] + 1e-300); }

    // With two tones: the largest component that is no sum or difference of
    // the tones' multiples below Nyquist of at most `order` tones in all,
    // against the first tone.
    double worstFoldedOfTwoDb(int order) const
    {
        std::vector<bool> product(length / 2 + 1, false);
        for (long a = -order; a <= order; ++a)
            for (long b = -order; b <= order; ++b)
            {
                const long j = a * (long) bin + b * (long) secondBin;
                if (std::abs(a) + std::abs(b) <= order && j >= 0 && j <= (long) length / 2)
                    product[(size_t) j] = true;
            }
        double largest = 0.0;
        for (size_t j = 1; j <= length / 2; ++j)
            if (!product[j])
                largest = std::max(largest, magnitude[j]);
        return 20.0 * std::log10(largest / magnitude[bin] + 1e-300);
    }

    // The k-th harmonic (below Nyquist) against the fundamental.
    double harmonicDb(int k) const { return db((size_t) k * bin); }

    // The largest component but DC and the harmonics below Nyquist, against
    // the fundamental, and where it lies.
    double worstFoldedDb() const { return db(worstFoldedBin()); }
    double worstFoldedHz() const { return (double) worstFoldedBin() * fs / (double) length; }
    size_t worstFoldedBin() const
    {
        size_t worst = 1;
        double largest = -1.0;
        for (size_t j = 1; j <= length / 2; ++j)
            if (j % bin != 0 && magnitude[j] > largest)
            {
                largest = magnitude[j];
                worst = j;
            }
        return worst;
    }
};
} // namespace testsupport
