// kesso_wav_tones BEFORE.wav AFTER.wav HZ:GAIN [HZ:GAIN ...]
// Exits 0 when, in both channels, each tone's level in AFTER is its level in
// BEFORE times GAIN (within 3 %), measured over the middle half of the files.

#include "Wav16.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
// Correlates the samples with a cosine and a sine at hz and combines the two sums, so the tone's
// phase does not matter. The result is the tone's amplitude: a steady sine of peak 0.5 gives about
// 0.5.
double toneLevel(const std::vector<float>& x, int rate, double hz)
{
    const size_t from = x.size() / 4, to = x.size() * 3 / 4;
    double re = 0.0, im = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        const double w = 2.0 * M_PI * hz * (double) i / rate;
        re += x[i] * std::cos(w);
        im += x[i] * std::sin(w);
    }
    return 2.0 * std::hypot(re, im) / (double) (to - from);
}
} // namespace

int main(int argc, char** argv)
{
    wav16::Stereo before, after;
    if (argc < 4 || !wav16::read(argv[1], before) || !wav16::read(argv[2], after))
    {
        std::fprintf(stderr, "usage: %s BEFORE.wav AFTER.wav HZ:GAIN ... (16-bit stereo files)\n", argv[0]);
        return 2;
    }
    bool ok = true;
    for (int a = 3; a < argc; ++a)
    {
        // atof stops at the colon, so "1000:0.5" gives 1000 Hz here and gain 0.5 below; without a
        // colon the level must stay unchanged.
        const double hz = std::atof(argv[a]);
        const char* colon = std::strchr(argv[a], ':');
        const double gain = colon != nullptr ? std::atof(colon + 1) : 1.0;
        for (int c = 0; c < 2; ++c)
        {
            const auto& b = c == 0 ? before.l : before.r;
            const auto& x = c == 0 ? after.l : after.r;
            const double lb = toneLevel(b, before.rate, hz), la = toneLevel(x, after.rate, hz);
            // The tone must be present in BEFORE for the ratio to mean anything. Gain 0.5 accepts
            // ratios between 0.485 and 0.515; GAIN must be above 0, as the tolerance scales with
            // it.
            const bool good = lb > 1e-3 && std::fabs(la / lb - gain) < 0.03 * gain;
            std::printf("%s channel %d, %.0f Hz: before %.4f, after %.4f, ratio %.4f (expected %.4f)\n",
                        good ? "ok  " : "BAD ", c + 1, hz, lb, la, lb > 0 ? la / lb : 0.0, gain);
            ok = ok && good;
        }
    }
    return ok ? 0 : 1;
}
