// The capture spectrum reaching the analysis can hold anything a broken input
// produces: NaN, infinities, denormals, negative rounding, odd lengths and
// sample rates.

#include "FuzzSupport.h"
#include "analysis/Analyse.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace
{
const double rates[] = {8000, 11025, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 384000};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Header: rate index, target, free band count; the rest is the spectrum.
    if (size < 3)
        return 0;
    const double sampleRate = rates[data[0] % (sizeof(rates) / sizeof(rates[0]))];
    const int target = (int) (int8_t) data[1];
    const int nFree = (int) (data[2] % 12) - 2;
    std::vector<float> spectrum((size - 3) / sizeof(float));
    if (!spectrum.empty())
        std::memcpy(spectrum.data(), data + 3, spectrum.size() * sizeof(float));

    const auto out = keq::analyse(spectrum, sampleRate, target, nFree);

    static const std::set<std::string> labels{"risonanza", "fango", "asprezza", "bassi", "alti", "aria"};
    FUZZ_CHECK(out.size() <= (size_t) std::max(nFree, 0));
    for (size_t i = 0; i < out.size(); ++i)
    {
        const auto& s = out[i];
        FUZZ_CHECK(s.type >= 0 && s.type <= 2);
        FUZZ_CHECK(std::isfinite(s.freq) && s.freq >= 20.0f && s.freq <= 20000.0f && s.freq < sampleRate / 2);
        FUZZ_CHECK(std::isfinite(s.gain) && std::abs(s.gain) <= 24.0f);
        FUZZ_CHECK(std::isfinite(s.q) && s.q >= 0.1f && s.q <= 18.0f);
        FUZZ_CHECK(s.shape >= 0 && s.shape <= 3);
        FUZZ_CHECK(std::isfinite(s.thr) && s.thr >= -60.0f && s.thr <= 0.0f);
        FUZZ_CHECK(std::isfinite(s.range) && std::abs(s.range) <= 24.0f);
        FUZZ_CHECK(std::isfinite(s.score));
        FUZZ_CHECK(labels.count(s.label) == 1);
        if (i > 0)
            FUZZ_CHECK(out[i - 1].freq <= s.freq); // sorted by frequency
    }
    return 0;
}
