/*
 * Drains sample taps into rings, turns the newest 4096 samples of each into a Hann-windowed power
 * spectrum and eases dB curves, one value per plot column, towards it. tick drives it all: it
 * drains first, then computes spectra, then moves the curves through a column map, and last hands
 * the input ring to a listening run. The drains share one scratch buffer and the spectra one work
 * buffer, so these steps must run one after another. A tap's samples are gone once drained, so
 * anything that wants them recorded has to take them during the drain.
 */
#include "editor/Analyzer.h"

#include "analysis/SpectrumCapture.h"
#include "editor/ListeningRun.h"
#include "processor/EQProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int size4096 = 4096;
constexpr int bins4096 = size4096 / 2 + 1;

// Sums the squared window by running a block of ones through it; for a 4096-point Hann window this
// comes to about 1536, three eighths of the length. The spectra divide by it to undo the power the
// window takes away.
double windowEnergy(juce::dsp::WindowingFunction<float>& w, int n)
{
    std::vector<float> ones((size_t) n, 1.0f);
    w.multiplyWithWindowingTable(ones.data(), (size_t) n);
    double e = 0.0;
    for (float v : ones)
        e += (double) v * v;
    return e;
}
} // namespace

Analyzer::Analyzer(EQProcessor& p, ListeningRun* listeningRun)
    : before(bins4096, 0.0f), after(bins4096, 0.0f), proc(&p), run(listeningRun),
      // The input's ring holds one capture frame of the listening run.
      ringBefore(keq::captureSize, 0.0f), ringAfter(4096, 0.0f), scratch(32768, 0.0f), work(16384, 0.0f),
      win4096(4096, juce::dsp::WindowingFunction<float>::hann, false)
{
    energy4096 = windowEnergy(win4096, 4096);
}

// Falls back to 44100 when the processor reports zero, a negative or a non-finite rate, so the bin
// width derived from it is always positive.
double Analyzer::sampleRate() const
{
    const double fs = proc->getCurrentSampleRate();
    return fs > 0.0 && std::isfinite(fs) ? fs : 44100.0;
}

// Empties the sidechain tap even when keep is false, so old samples do not wait there until the
// curve is shown. Without keep, the ring and the sound flag stay untouched, but a record is still
// filled.
int Analyzer::drainSidechain(bool keep, bool& sound, std::vector<float>* record)
{
    int total = 0;
    // The ring and spectrum get their memory only when the sidechain is first wanted; later calls
    // find the size right and keep their contents.
    if (keep && ringSide.size() != (size_t) size4096)
    {
        ringSide.assign((size_t) size4096, 0.0f);
        side.assign((size_t) bins4096, 0.0f);
        posSide = fillSide = 0;
    }
    for (;;)
    {
        const int got = proc->sidechainTap.pull(scratch.data(), (int) scratch.size());
        if (got <= 0)
            break;
        total += got;
        for (int i = 0; keep && i < got; ++i)
        {
            const float v = std::isfinite(scratch[(size_t) i]) ? scratch[(size_t) i] : 0.0f;
            sound = sound || v != 0.0f;
            ringSide[(size_t) posSide] = v;
            posSide = (posSide + 1) % size4096;
        }
        if (keep)
            fillSide = juce::jmin(size4096, fillSide + got);
        // The capacity reserved by the record's owner is its length limit: push_back stops there
        // and so never reallocates. A record with nothing reserved takes nothing.
        for (int i = 0; record != nullptr && i < got && record->size() < record->capacity(); ++i)
        {
            const float v = scratch[(size_t) i];
            record->push_back(std::isfinite(v) ? v : 0.0f);
        }
    }
    return total;
}

// Leaves pos on the next slot to write, which is also the oldest sample once the ring is full.
// fill stops at the ring's size, and sound is only ever set here, so one flag can gather several
// taps.
int Analyzer::drain(AnalyzerTap& tap, std::vector<float>& ring, int& pos, int& fill, bool& sound,
                    std::vector<float>* record)
{
    const int size = (int) ring.size();
    int total = 0;
    for (;;)
    {
        const int got = tap.pull(scratch.data(), (int) scratch.size());
        if (got <= 0)
            break;
        for (int i = 0; i < got; ++i)
        {
            // A hostile host can hand us NaN or Inf; one such sample would
            // poison every spectrum that contains it.
            const float v = std::isfinite(scratch[(size_t) i]) ? scratch[(size_t) i] : 0.0f;
            sound = sound || v != 0.0f;
            ring[(size_t) pos] = v;
            if (record != nullptr && record->size() < record->capacity())
                record->push_back(v);
            if (++pos == size)
                pos = 0;
        }
        total += got;
        fill = juce::jmin(fill + got, size);
    }
    return total;
}

void Analyzer::windowedNewest(const std::vector<float>& ring, int pos, float* dest)
{
    const int size = (int) ring.size();
    // Starts 4096 samples behind the write position. With a ring of 4096 and pos 10, i = 0 reads
    // slot 10, the oldest, and i = 4095 reads slot 9, the newest. Adding size keeps the index from
    // going negative, which holds only for rings of at least 4096.
    for (int i = 0; i < size4096; ++i)
        dest[i] = ring[(size_t) ((pos - size4096 + i + size) % size)];
    win4096.multiplyWithWindowingTable(dest, size4096);
}

void Analyzer::spectrumOf(const std::vector<float>& ring, int pos, std::vector<float>& dest)
{
    windowedNewest(ring, pos, work.data());
    // The real transform works in place and needs twice its length, so the upper half is cleared
    // of what earlier work left there.
    std::fill(work.begin() + size4096, work.begin() + 2 * size4096, 0.0f);
    fft4096.performFrequencyOnlyForwardTransform(work.data(), true);
    // Scaled so that the bins add up to the mean square of the signal. A sine of amplitude 1
    // centred on a bin gives about 1/3 there and 1/12 on either side, together 1/2.
    const double norm = 2.0 / (size4096 * energy4096);
    for (int k = 0; k < bins4096; ++k)
    {
        const double m = work[(size_t) k];
        dest[(size_t) k] = (float) (m * m * norm);
    }
}

void Analyzer::spectraOfBoth()
{
    // A real signal's transform is conjugate-symmetric, an imaginary one's
    // anti-symmetric: Z[k] and conj(Z[N - k]) give both apart.
    float* in = work.data();
    float* out = work.data() + size4096;
    windowedNewest(ringBefore, posBefore, in);
    windowedNewest(ringAfter, posAfter, out);
    for (int i = 0; i < size4096; ++i)
        packed[(size_t) i] = {in[i], out[i]};
    fft4096.perform(packed.data(), packedSpectrum.data(), false);
    // |X|^2 = |Z[k] + conj(Z[N-k])|^2 / 4, with the one-sided spectrum's factor 2 in norm.
    const double norm = 2.0 / (size4096 * energy4096) / 4.0;
    for (int k = 0; k < bins4096; ++k)
    {
        const auto z = packedSpectrum[(size_t) k];
        // The modulo pairs bin 0 with itself, since N - 0 would lie one past the end; bin 2048 is
        // its own partner too.
        const auto w = packedSpectrum[(size_t) ((size4096 - k) % size4096)];
        const double xr = (double) z.real() + w.real(), xi = (double) z.imag() - w.imag();
        const double yr = (double) z.imag() + w.imag(), yi = (double) w.real() - z.real();
        before[(size_t) k] = (float) ((xr * xr + xi * xi) * norm);
        after[(size_t) k] = (float) ((yr * yr + yi * yi) * norm);
    }
}

bool Analyzer::tick(std::vector<float>& curveBefore, std::vector<float>& curveAfter, float plotWidth,
                    std::vector<float>* curveSide)
{
    bool sound = false;
    const bool listening = run != nullptr && run->listening;
    pulledBefore =
        drain(proc->preTap, ringBefore, posBefore, fillBefore, sound, listening ? &run->input : nullptr);
    const int pulledSide =
        drainSidechain(curveSide != nullptr, sound, listening ? run->sidechainRecord() : nullptr);
    const int pulledAfter = drain(proc->postTap, ringAfter, posAfter, fillAfter, sound);
    // Counts ticks without a non-zero sample and stops at restTicks + 1, so it cannot overflow.
    // The first restTicks silent ticks still move the curves, letting them fall; after that they
    // rest until sound returns.
    quietTicks = sound ? 0 : juce::jmin(quietTicks + 1, restTicks + 1);
    bool moved = false;
    if (quietTicks <= restTicks)
    {
        // Needs a full window and new samples in this tick. When a tap delivers nothing, its curve
        // sinks instead of standing on the last spectrum.
        beforeReady = fillBefore >= size4096 && pulledBefore > 0;
        afterReady = fillAfter >= size4096 && pulledAfter > 0;
        // With both ready, one complex transform serves both signals; otherwise only the ready one
        // is computed.
        if (beforeReady && afterReady)
            spectraOfBoth();
        else if (beforeReady)
            spectrumOf(ringBefore, posBefore, before);
        else if (afterReady)
            spectrumOf(ringAfter, posAfter, after);

        const double fs = sampleRate();
        if (!columnMap.fits(curveBefore.size(), before.size(), fs, plotWidth))
            columnMap.make(curveBefore.size(), before.size(), fs, plotWidth);
        // One map can serve both curves only if they have equal lengths; otherwise the other
        // overload builds a temporary map for each call.
        if (curveAfter.size() == curveBefore.size())
        {
            moved = updateCurve(curveBefore, before, beforeReady, columnMap);
            moved = updateCurve(curveAfter, after, afterReady, columnMap) || moved;
        }
        else
        {
            moved = updateCurve(curveBefore, before, beforeReady, fs, plotWidth);
            moved = updateCurve(curveAfter, after, afterReady, fs, plotWidth) || moved;
        }
        if (curveSide != nullptr)
        {
            const bool sideReady = fillSide >= size4096 && pulledSide > 0;
            if (sideReady)
                spectrumOf(ringSide, posSide, side);
            curveSide->resize(curveAfter.size(), -200.0f);
            moved = (columnMap.fits(curveSide->size(), side.size(), fs, plotWidth)
                         ? updateCurve(*curveSide, side, sideReady, columnMap)
                         : updateCurve(*curveSide, side, sideReady, fs, plotWidth)) ||
                    moved;
        }
    }
    else
        beforeReady = afterReady = false;

    // Runs during rest as well, so a listening run is stepped through silence.
    if (listening)
        run->captureStep(ringBefore, posBefore, fillBefore, pulledBefore, sampleRate());
    return moved;
}

void Analyzer::ColumnMap::make(size_t numColumns, size_t numBins, double fs, float width)
{
    sampleRate = fs;
    plotWidth = width;
    bins = numBins;
    columns.assign(numColumns, Column{});
    if (width <= 0.0f || numBins < 2)
        return;
    const double bin = fs / 4096.0;
    const int last = (int) numBins - 1;
    for (size_t x = 0; x < numColumns; ++x)
    {
        auto& c = columns[x];
        // Columns are spaced logarithmically from 20 Hz at x = 0 to 20 kHz at x = width; lo and hi
        // are the column's edges half a pixel either side, counted in bins.
        const double f = 20.0 * std::pow(1000.0, (double) x / width);
        const double lo = 20.0 * std::pow(1000.0, ((double) x - 0.5) / width) / bin;
        const double hi = 20.0 * std::pow(1000.0, ((double) x + 0.5) / width) / bin;
        // At 48 kHz a bin is about 11.72 Hz, so on a plot 1000 wide the columns below roughly 1.7
        // kHz interpolate. Column 0 sits at 20 / 11.72 = 1.707, giving k0 = 1 and t = 0.707. The
        // limit of last - 1 keeps k0 + 1 a valid bin.
        if (hi - lo < 1.0)
        {
            // Narrower than a bin: interpolate, so the lows do not turn to steps.
            const double pos = juce::jlimit(0.0, (double) (last - 1), f / bin);
            c.k0 = (int) pos;
            // A negative k1 marks an interpolating column for updateCurve; the summing branch
            // never yields one.
            c.k1 = -1;
            c.t = pos - c.k0;
        }
        else
        {
            c.k0 = juce::jmax(0, (int) std::ceil(lo));
            c.k1 = juce::jmin((int) hi, last);
            // No bin inside: the column reads nothing, as an empty sum.
            if (c.k1 < c.k0)
                c.k0 = c.k1 + 1;
        }
        // Lifts the display by 4.5 dB per octave around 1 kHz: 2 kHz gains 4.5 dB, 500 Hz loses
        // 4.5 dB.
        c.tilt = 4.5 * std::log2(f / 1000.0);
    }
}

namespace
{
// Rises by 55 % of the distance per call and falls by 12 %: from -100 towards 0 it goes to -45,
// from 0 towards -100 only to -12. Returns false once the step is too small to change the float,
// which is how a settled curve reports no movement.
bool easeTowards(float& c, float y)
{
    const float next = c + (y - c) * (y > c ? 0.55f : 0.12f);
    const bool moved = next != c;
    c = next;
    return moved;
}
} // namespace

bool Analyzer::updateCurve(std::vector<float>& curve, const std::vector<float>& s, bool ready, double fs,
                           float plotWidth)
{
    ColumnMap map;
    map.make(curve.size(), s.size(), fs, plotWidth);
    return updateCurve(curve, s, ready && plotWidth > 0.0f, map);
}

// Without a usable spectrum, or with a map made for other sizes, the whole curve sinks towards
// -200 dB and no map entry is read.
bool Analyzer::updateCurve(std::vector<float>& curve, const std::vector<float>& s, bool ready,
                           const ColumnMap& map)
{
    bool moved = false;
    if (!ready || map.plotWidth <= 0.0f || s.size() < 2 || map.bins != s.size() ||
        map.columns.size() != curve.size())
    {
        for (auto& c : curve)
            moved = easeTowards(c, -200.0f) || moved;
        return moved;
    }

    for (size_t x = 0; x < curve.size(); ++x)
    {
        const auto& col = map.columns[x];
        double u = 0.0;
        if (col.k1 < 0)
            u = s[(size_t) col.k0] + (s[(size_t) col.k0 + 1] - s[(size_t) col.k0]) * col.t;
        else
        {
            double sum = 0.0;
            int count = 0;
            for (int k = col.k0; k <= col.k1; ++k, ++count)
                sum += s[(size_t) k];
            // Averages power, not decibels, over the column's bins. An empty column leaves u at 0,
            // which the 1e-20 below turns into -200 dB before tilt.
            u = count >= 2 ? sum / count : sum;
        }
        const float y = (float) (10.0 * std::log10(u + 1e-20) + col.tilt);
        // The easing call stands left of the || so that it runs for every column; the other way
        // round, the first moved column would stop the rest.
        moved = easeTowards(curve[x], y) || moved;
    }
    return moved;
}
