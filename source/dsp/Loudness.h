#pragma once

#include "Band.h"

namespace keq
{
// The two K-weighting sections (a high-frequency shelf of about +4 dB and a
// high-pass near 38 Hz) for a sample rate.
void kWeighting(double sampleRate, BQ& shelf, BQ& highPass);

// Short-term loudness: the K-weighted power of one or two channels over the
// last three seconds, kept as thirty 100 ms blocks so that no step allocates.
class ShortTermLoudness
{
  public:
    static constexpr int blocks = 30;

    void prepare(double sampleRate);
    void reset();

    // n samples of each channel (right may be null: mono).
    void push(const float* left, const float* right, int n);

    // Loudness of the last three seconds in LUFS (channel powers summed);
    // -200 before anything was heard.
    double lufs() const;
    // Summed mean square of the last three seconds, K-weighted.
    double power() const;
    // The same of the newest 100 ms block alone; 0 before the first.
    double lastBlockPower() const { return filled > 0 ? sums[(next + blocks - 1) % blocks] : 0.0; }
    // Whole blocks heard since the last reset, up to `blocks`.
    int filledBlocks() const { return filled; }
    // Whole blocks completed since the last reset, counting on past `blocks`:
    // tells a caller that the window has moved.
    long long blocksHeard() const { return heard; }

  private:
    struct Memory
    {
        double s1 = 0.0, s2 = 0.0;
    };
    static double run(const BQ& s, Memory& m, double x)
    {
        const double y = s.b0 * x + m.s1;
        m.s1 = s.b1 * x - s.a1 * y + m.s2;
        m.s2 = s.b2 * x - s.a2 * y;
        return y;
    }

    BQ shelf, highPass;
    Memory mem[2][2];
    int blockLength = 4800;
    int inBlock = 0;
    double blockSum = 0.0;
    double sums[blocks] = {};
    int next = 0, filled = 0;
    long long heard = 0;
};
} // namespace keq
