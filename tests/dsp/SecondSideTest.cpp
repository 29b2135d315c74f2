#include "analysis/AntiBleedProposal.h"
#include "analysis/HitGapSpectra.h"
#include "analysis/SpectrumCapture.h"

#include <gtest/gtest.h>

#include <cmath>

// Bleed below and above the instrument: the zone takes one side, the other
// side is found for a band between the hits.
namespace
{
constexpr double fs = 48000.0;

// Hits flat but for the snare's band; between them the hits' decay 30 dB
// down, plus bleed where asked (kick below 120 Hz, hat above 6 kHz).
keq::HitGapSpectra spectra(bool kickBleed, bool hatBleed)
{
    const double bin = fs / (double) keq::captureSize;
    keq::HitGapSpectra s;
    s.hit.assign(keq::captureBins, 1e-6f);
    s.between.assign(keq::captureBins, 0.0f);
    s.frames = 100;
    s.hitFrames = 40;
    s.betweenFrames = 40;
    for (std::size_t k = 0; k < keq::captureBins; ++k)
    {
        const double f = (double) k * bin;
        if (f >= 170.0 && f <= 350.0)
            s.hit[k] = 1e-3f;
        s.between[k] = s.hit[k] * 1e-3f + (kickBleed && f >= 30.0 && f <= 120.0 ? 3e-6f : 0.0f) +
                       (hatBleed && f >= 6000.0 ? 1e-6f : 0.0f);
    }
    s.whole = s.hit;
    return s;
}
} // namespace

TEST(SecondSide, FoundOnTheFarSideOfTheInstrumentFromTheZone)
{
    struct Case
    {
        const char* name;
        bool kick, hat;
        float zoneLo, zoneHi; // the zone as proposed (or set)
        bool found;
        float lo, hi; // expected about (third of an octave)
    };
    const Case cases[] = {
        {"zone on the hat, kick below", true, true, 6000, 20000, true, 30, 120},
        {"zone on the kick, hat above", true, true, 20, 120, true, 6000, 20000},
        {"only the hat bleeds", false, true, 6000, 20000, false, 0, 0},
        {"only the kick bleeds", true, false, 20, 120, false, 0, 0},
        {"the zone takes in the snare's band", true, true, 20, 20000, false, 0, 0},
        {"zone upside down", true, true, 5000, 100, false, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto s = spectra(c.kick, c.hat);
        float lo = 0.0f, hi = 0.0f;
        const bool found = keq::proposeSecondSide(s, fs, 170, 350, c.zoneLo, c.zoneHi, lo, hi);
        ASSERT_EQ(found, c.found);
        if (!found)
            continue;
        EXPECT_NEAR(std::log2(lo / c.lo), 0.0, 0.5) << lo;
        EXPECT_NEAR(std::log2(hi / c.hi), 0.0, 0.5) << hi;
        EXPECT_TRUE(hi <= 170.0f || lo >= 350.0f) << "never over the instrument's band";
    }

    // The zone proposal itself takes one of the two sides, and the other
    // side is then the other one.
    const auto both = spectra(true, true);
    float zlo = 0.0f, zhi = 0.0f, lo = 0.0f, hi = 0.0f;
    ASSERT_TRUE(keq::proposeZone(both, fs, 170, 350, zlo, zhi));
    ASSERT_TRUE(keq::proposeSecondSide(both, fs, 170, 350, zlo, zhi, lo, hi));
    EXPECT_TRUE(hi <= zlo || lo >= zhi) << "the two sides do not overlap";

    // Without between-hit frames nothing is known about the bleed.
    auto none = both;
    none.betweenFrames = 0;
    EXPECT_FALSE(keq::proposeSecondSide(none, fs, 170, 350, 6000, 20000, lo, hi));
    EXPECT_FALSE(keq::proposeSecondSide(both, 0.0, 170, 350, 6000, 20000, lo, hi));
    EXPECT_FALSE(keq::proposeSecondSide(both, fs, 170, 350, std::nan(""), 20000, lo, hi));
}
