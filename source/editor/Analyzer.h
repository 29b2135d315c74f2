#pragma once

#include "processor/Tap.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

class EQProcessor;
class ListeningRun;

// The editor's spectrum state: drains both taps each tick, keeps windowed
// power spectra of the newest samples and eases the display's per-column
// curves towards them. While a listening run listens, it hands the run the
// input it pulls (ListeningRun).
class Analyzer
{
  public:
    explicit Analyzer(EQProcessor& proc, ListeningRun* run = nullptr);

    // One timer tick: pull, transform, and move both curves (one value per
    // plot column) for a plot of the given width. Once no sound (a sample
    // other than zero) has arrived for restTicks ticks, the curves rest as they
    // are and no spectrum is computed. Returns whether a curve moved.
    // With curveSide, the sidechain's spectrum is eased into it as well.
    bool tick(std::vector<float>& curveBefore, std::vector<float>& curveAfter, float plotWidth,
              std::vector<float>* curveSide = nullptr);
    static constexpr int restTicks = 30; // a second of the editor's timer

    // Where each plot column reads the spectrum: the bin position it
    // interpolates at (narrower than a bin) or the bins it averages, and the
    // display's tilt at its frequency. Made once per width, rate and size, so
    // a tick costs no powers or logarithms but the level's own.
    struct ColumnMap
    {
        struct Column
        {
            int k0 = 0, k1 = -1; // averaged bins; k1 < k0 when interpolating at k0 + t
            double t = 0.0;
            double tilt = 0.0;
        };
        double sampleRate = 0.0;
        float plotWidth = 0.0f;
        size_t bins = 0;
        std::vector<Column> columns;

        bool fits(size_t numColumns, size_t numBins, double fs, float width) const
        {
            return columns.size() == numColumns && bins == numBins && sampleRate == fs && plotWidth == width;
        }
        void make(size_t numColumns, size_t numBins, double fs, float width);
    };

    // Eases one curve towards spectrum s (or towards silence when not ready);
    // returns whether any value changed.
    static bool updateCurve(std::vector<float>& curve, const std::vector<float>& s, bool ready,
                            double sampleRate, float plotWidth);
    static bool updateCurve(std::vector<float>& curve, const std::vector<float>& s, bool ready,
                            const ColumnMap& map);

    double sampleRate() const;

    std::vector<float> before, after;
    bool beforeReady = false, afterReady = false;

    EQProcessor* proc;
    // The run fed at the end of every tick while it listens (none: no run).
    ListeningRun* run;
    std::vector<float> ringBefore, ringAfter, scratch, work;
    int posBefore = 0, posAfter = 0;
    int fillBefore = 0, fillAfter = 0;
    juce::dsp::FFT fft4096{12};
    juce::dsp::WindowingFunction<float> win4096;
    double energy4096 = 0.0;
    int pulledBefore = 0; // input samples pulled by the latest tick
    int quietTicks = 0;   // ticks since the last sound arrived on either tap
    ColumnMap columnMap;
    // The sidechain's newest samples and spectrum, kept only while its curve is asked for.
    std::vector<float> ringSide, side;
    int posSide = 0, fillSide = 0;

  private:
    // Pulls everything the tap holds into the ring (and into record, while
    // it has room); `sound` is set when a pulled sample was not zero.
    int drain(AnalyzerTap& tap, std::vector<float>& ring, int& pos, int& fill, bool& sound,
              std::vector<float>* record = nullptr);
    // Returns the samples pulled; into ringSide when keep is set, and into
    // record while it has room.
    int drainSidechain(bool keep, bool& sound, std::vector<float>* record);
    void spectrumOf(const std::vector<float>& ring, int pos, std::vector<float>& dest);
    // Both spectra from one complex transform: the input as its real part,
    // the output as its imaginary part.
    void spectraOfBoth();
    void windowedNewest(const std::vector<float>& ring, int pos, float* dest);
    std::vector<juce::dsp::Complex<float>> packed = std::vector<juce::dsp::Complex<float>>(4096),
                                           packedSpectrum = std::vector<juce::dsp::Complex<float>>(4096);
};
