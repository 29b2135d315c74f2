#pragma once

#include <cstddef>
#include <vector>

namespace keq
{

// Frame geometry of the auto-correction capture: 8192-sample frames taken
// every 4096 samples, giving 4097 power bins (DC to Nyquist).
constexpr std::size_t captureSize = 8192;
constexpr std::size_t captureHop = 4096;
constexpr std::size_t captureBins = captureSize / 2 + 1;

// Frames whose mean square is at or below this (-55 dB) are not captured.
constexpr double captureGateMeanSquare = 3.162277660168379e-6;

// Symmetric Hann window, w[i] = 0.5 - 0.5 cos(2 pi i / (n - 1)); both ends are 0.
std::vector<float> makeHannWindow(std::size_t n);

// Sum of the squared window values.
double windowEnergy(const std::vector<float>& window);

double meanSquare(const float* samples, std::size_t count);

// Power spectrum of one capture frame:
//   P[k] = 2 |X[k]|^2 / (8192 * windowEnergy),  k = 0 .. 4096,
// where X is the 8192-point DFT of the Hann-windowed frame. With this scaling
// the bins of a frame sum to about its mean square: a full-scale sine gives a
// total of 0.5 (1/3 in its centre bin when it sits exactly on a bin).
//
// The transform is a radix-2 FFT of 4096 complex points over the even/odd
// sample pairs, split into the real spectrum afterwards; it runs in double
// precision so the quiet parts of the spectrum stay clean under a loud peak.
// Tables and scratch are allocated once in the constructor: compute() does
// not allocate, but one instance must not be used by two threads at a time.
class PowerSpectrum
{
  public:
    PowerSpectrum();

    // samples: captureSize samples, oldest first. power: room for captureBins values.
    void compute(const float* samples, float* power);

    const std::vector<float>& window() const { return win; }
    double energy() const { return winEnergy; }

  private:
    void transform();

    std::vector<float> win;
    double winEnergy = 0.0;
    std::vector<unsigned> bitReverse;     // permutation of the 4096-point transform
    std::vector<double> twRe, twIm;       // e^{-j 2 pi m / 4096}, m < 2048
    std::vector<double> splitRe, splitIm; // e^{-j 2 pi k / 8192}, k <= 4096
    std::vector<double> re, im;
};

// Offline version of the capture: the mean power spectrum (captureBins values)
// of the frames starting every captureHop samples that fit in the signal,
// skipping frames under the gate. All zeros when no frame passes; framesUsed,
// when given, receives the number of frames averaged.
std::vector<float> averageSpectrum(const float* samples, std::size_t count, int* framesUsed = nullptr);

} // namespace keq
