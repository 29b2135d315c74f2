#include "dsp/Maths.h"
#include "dsp/engine/Engine.h"

#include "support/DspBands.h"
#include "support/Spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

// The saturation's harmonics measured as a reviewer measures them: a steady
// sine through one saturated band, the spectrum of a whole number of its
// periods, and every component that is not a harmonic below Nyquist (what
// folded back from above it) against the fundamental.

namespace
{
using testsupport::makeBand;
using testsupport::ToneSpectrum;

const double rates[] = {44100.0, 48000.0, 96000.0};
const int characters[] = {0, 1, 2};

TEST(Harmonics, TheCleanGeneratorFoldsNothingBackFromNyquist)
{
    const double tones[] = {1000.0, 3000.0, 7000.0, 12000.0, 18000.0};
    const float bandFreqs[] = {100.0f, 1000.0f, 3000.0f, 7000.0f, 12000.0f};
    // bells of both kinds of band-pass, the Airwindows one also boosted and
    // cut with its colour (at its default and at its most), and a high
    // shelf, whose band signal reaches up to Nyquist
    struct Kind
    {
        int type, shape;
        double colour;
        float gain;
    };
    const Kind kinds[] = {{0, 0, 0.0, 0.0f},    {0, 0, 0.0625, 12.0f}, {0, 0, 0.25, 12.0f},
                          {0, 0, 0.25, -12.0f}, {0, 1, 0.0, 0.0f},     {2, 1, 0.0, 0.0f}};
    double worstClean = -400.0, worstFolded = -400.0;
    for (double fs : rates)
        for (double tone : tones)
            for (float bandFreq : bandFreqs)
                for (const auto& [type, shape, colour, gain] : kinds)
                    for (int character : characters)
                        for (float drive : {50.0f, 100.0f})
                            for (double dbfs : {-6.0, 0.0})
                            {
                                keq::Band band = makeBand(type, bandFreq, gain, 1.0f, 1, shape);
                                band.sat = true;
                                band.drive = drive;
                                band.satType = character;
                                band.harmonics = keq::harmonics::clean;
                                const auto clean = ToneSpectrum::through(band, fs, tone, dbfs, false, colour);
                                SCOPED_TRACE(std::to_string(tone) + " Hz at " + std::to_string(dbfs) +
                                             " dBFS into type " + std::to_string(type) + " at " +
                                             std::to_string(bandFreq) + " Hz, shape " +
                                             std::to_string(shape) + ", " + std::to_string(gain) +
                                             " dB, colour " + std::to_string(colour) + ", character " +
                                             std::to_string(character) + ", drive " + std::to_string(drive) +
                                             ", " + std::to_string(fs));
                                EXPECT_LT(clean.worstFoldedDb(), -90.0)
                                    << "at " << clean.worstFoldedHz() << " Hz";
                                worstClean = std::max(worstClean, clean.worstFoldedDb());
                                if (drive == 100.0f && dbfs == 0.0)
                                {
                                    band.harmonics = keq::harmonics::folded;
                                    worstFolded =
                                        std::max(worstFolded,
                                                 ToneSpectrum::through(band, fs, tone, dbfs, false, colour)
                                                     .worstFoldedDb());
                                }
                            }
    // the table finds what the folded generator does
    EXPECT_GT(worstFolded, -40.0);
    RecordProperty("worst_clean_db", std::to_string(worstClean));
    RecordProperty("worst_folded_db", std::to_string(worstFolded));
}

// The colour of an Airwindows bell with the clean generator, without
// saturation: what it makes of a tone keeps clear of Nyquist, boosted or
// cut, at the colour's default and at its most, where the folded colour
// folds back at once.
TEST(Harmonics, TheCleanColourFoldsNothingBackFromNyquist)
{
    const double tones[] = {1000.0, 3000.0, 7000.0, 12000.0, 18000.0};
    const float bandFreqs[] = {100.0f, 1000.0f, 3000.0f, 7000.0f, 12000.0f};
    double worstClean = -400.0, worstFolded = -400.0;
    for (double fs : rates)
        for (double tone : tones)
            for (float bandFreq : bandFreqs)
                for (float gain : {12.0f, -12.0f})
                    for (double colour : {0.0625, 0.25})
                        for (double dbfs : {-6.0, 0.0})
                        {
                            keq::Band band = makeBand(0, bandFreq, gain, 1.0f, 1, 0);
                            band.harmonics = keq::harmonics::clean;
                            const auto clean = ToneSpectrum::through(band, fs, tone, dbfs, false, colour);
                            EXPECT_LT(clean.worstFoldedDb(), -100.0)
                                << tone << " Hz at " << dbfs << " dBFS into " << bandFreq << " Hz, " << gain
                                << " dB, colour " << colour << ", " << fs << ": at " << clean.worstFoldedHz()
                                << " Hz";
                            worstClean = std::max(worstClean, clean.worstFoldedDb());
                            band.harmonics = keq::harmonics::folded;
                            worstFolded = std::max(
                                worstFolded,
                                ToneSpectrum::through(band, fs, tone, dbfs, false, colour).worstFoldedDb());
                        }
    EXPECT_GT(worstFolded, -70.0);
    RecordProperty("worst_clean_db", std::to_string(worstClean));
    RecordProperty("worst_folded_db", std::to_string(worstFolded));
}

// Where the tone sits at the band's frequency the clean colour makes the
// second harmonic the folded one makes: as loud, where all three sections
// colour, and close to it where the higher products would pass Nyquist and
// only the last sections colour.
TEST(Harmonics, AtTheBandsFrequencyTheCleanColoursSecondHarmonicIsTheFoldedOnes)
{
    const double tones[] = {100.0, 400.0, 1000.0, 3000.0, 5000.0, 7000.0, 9000.0, 12000.0, 16000.0};
    for (double fs : rates)
        for (double tone : tones)
            for (double colour : {0.0625, 0.25})
                for (double dbfs : {-6.0, 0.0})
                {
                    if (2.0 * tone > 0.4 * fs)
                        continue; // no second harmonic to make
                    keq::Band band = makeBand(0, 1.0f, 12.0f, 1.0f, 1, 0);
                    band.harmonics = keq::harmonics::folded;
                    const auto folded = ToneSpectrum::through(band, fs, tone, dbfs, true, colour);
                    band.harmonics = keq::harmonics::clean;
                    const auto clean = ToneSpectrum::through(band, fs, tone, dbfs, true, colour);
                    const bool allColour = 4.0 * folded.toneHz <= 0.4 * fs;
                    EXPECT_NEAR(clean.harmonicDb(2), folded.harmonicDb(2), allColour ? 0.5 : 3.0)
                        << tone << " Hz at " << dbfs << " dBFS, colour " << colour << ", " << fs;
                }
}

// A quieter tone far above the band beside one at it: the products of the
// two that would pass Nyquist (and the clip of the polynomials' input at the
// peaks of the sum) fold back far less than with the folded generator.
TEST(Harmonics, ASecondToneFarAboveTheBandFoldsBackLess)
{
    for (int character : characters)
    {
        keq::Band band = makeBand(0, 1000.0f, 0.0f, 1.0f, 1, 1);
        band.sat = true;
        band.drive = 100.0f;
        band.satType = character;
        double db[2];
        for (int kind : {keq::harmonics::folded, keq::harmonics::clean})
        {
            band.harmonics = kind;
            db[kind] = ToneSpectrum::through(band, 44100.0, 1000.0, -6.0, false, 0.0, 12000.0, -26.0)
                           .worstFoldedOfTwoDb(7);
        }
        EXPECT_GT(db[keq::harmonics::folded], -70.0) << "character " << character;
        EXPECT_LT(db[keq::harmonics::clean], -75.0) << "character " << character;
    }
}

// Where the tone sits at the band's frequency the clean generator makes the
// harmonics the folded one makes.
TEST(Harmonics, AtTheBandsFrequencyTheHarmonicsAreThoseOfTheFoldedGenerator)
{
    const double tones[] = {100.0, 400.0, 1000.0, 3000.0, 5000.0, 7000.0, 9000.0, 12000.0};
    for (double fs : rates)
        for (double tone : tones)
            for (int type : {0, 1, 2})
                for (int character : characters)
                    for (double dbfs : {-6.0, 0.0})
                    {
                        keq::Band band = makeBand(type, 1.0f, 0.0f, 1.0f, 1, 1);
                        band.sat = true;
                        band.drive = 100.0f;
                        band.satType = character;
                        band.harmonics = keq::harmonics::folded;
                        const auto folded = ToneSpectrum::through(band, fs, tone, dbfs, true);
                        band.harmonics = keq::harmonics::clean;
                        const auto clean = ToneSpectrum::through(band, fs, tone, dbfs, true);
                        SCOPED_TRACE(std::to_string(tone) + " Hz, type " + std::to_string(type) +
                                     ", character " + std::to_string(character) + ", " +
                                     std::to_string(dbfs) + " dBFS, " + std::to_string(fs));
                        // the harmonics the weights make; the folded generator's envelope
                        // ripple adds others, far under them, which the clean one has not
                        for (int k = 2; k <= 5 && k * folded.toneHz < fs / 2.0; ++k)
                        {
                            if (folded.weights[k - 2] > 0.0)
                            {
                                EXPECT_NEAR(clean.harmonicDb(k), folded.harmonicDb(k), 0.5)
                                    << "harmonic " << k;
                            }
                        }
                    }
}
} // namespace
