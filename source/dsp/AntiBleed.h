#pragma once

#include <atomic>
#include <vector>

namespace keq
{
// Ducks a frequency zone of a drum track between the hits of the instrument
// the microphone is meant for, with an optional lookahead delay.
class AntiBleed
{
  public:
    // How the zone is taken out of the track. allPass: low, zone and high
    // parts of fourth-order splits that sum to an all-pass, so even an open
    // zone turns the phase of the whole track (what every session and sound
    // saved before this choice existed keeps). untouched: the zone is the
    // delayed input less the parts outside it, so an open zone gives back the
    // delayed input itself; a closed one ducks at least as deep and, like the
    // other, never lifts anything above the input.
    enum class ZoneSplit
    {
        allPass = 0,
        untouched = 1
    };

    struct Params
    {
        bool on = false;
        int mode = 0; // 0 own track, 1 sidechain
        float detLo = 40.0f, detHi = 100.0f;
        float zoneLo = 150.0f, zoneHi = 20000.0f;
        float thrDb = -24.0f, scThrDb = -30.0f;
        float rangeDb = -18.0f;
        float holdMs = 80.0f, relMs = 40.0f;
        int lookSamples = 0;
        // While off, keep delaying the untouched signal by lookSamples, so the
        // latency the host compensates stays the same whether on or off.
        bool keepDelay = false;
        ZoneSplit split = ZoneSplit::untouched;
        // Sidechain mode: a rise counts as the track's own only while its
        // detector peak exceeds scRatio times the sidechain's peak, the level
        // relation of the two microphones (learned from their coincident hits).
        float scRatio = 0.5f;
    };
    // The sidechain relation is clamped to -60..+60 dB.
    static constexpr double minScRatio = 1e-3, maxScRatio = 1e3;

    // Message thread: sizes the delay ring for at least 10 ms at this rate.
    // At an unchanged rate (a bus layout change, say) the running state and the
    // delay history are kept so that the audio carries on without a click.
    void prepare(double sampleRate);
    void reset();

    bool isRunning() const { return running; }

    // The longest lookahead the ring can serve at the prepared rate.
    int maxLookSamples() const { return ringLen - 1; }

    // Audio thread, in place. right may be null (mono); scLeft/scRight are the
    // sidechain channels, both null when there is no sidechain. When refLeft is
    // given, it (and refRight in stereo) receives what the section would have
    // given with no reduction: the same delay and crossover phase, so that the
    // reference minus the output is exactly the part taken away. between, when
    // given, receives for every sample 1 while the detector finds the track
    // between hits (the zone closed) and 0 while a hit holds it open; the
    // detector then runs even while the section is off, leaving the audio alone.
    // gain, when given, receives the zone's linear gain for every sample (1
    // while the section is off).
    void process(float* left, float* right, int n, const float* scLeft, const float* scRight, const Params& p,
                 float* refLeft = nullptr, float* refRight = nullptr, float* between = nullptr,
                 float* gain = nullptr);

    // The detector band's edges for these parameters, clamped as process clamps them.
    static void detectorEdges(const Params& p, double& lo, double& hi);

    std::atomic<float> publishedGainDb{0.0f};
    std::atomic<float> publishedMeterDb{-180.0f};
    std::atomic<bool> publishedSidechain{false};

    // One second-order section in transposed direct form II.
    struct Section
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };
    struct Memory
    {
        double z1 = 0.0, z2 = 0.0;
    };
    enum class Kind
    {
        lowPass,
        highPass,
        allPass
    };

    // The Butterworth sections of the zone split and of the detector band.
    static Section design(Kind kind, double freq, double sampleRate);
    static double run(const Section& s, Memory& m, double x)
    {
        const double y = s.b0 * x + m.z1;
        m.z1 = s.b1 * x - s.a1 * y + m.z2;
        m.z2 = s.b2 * x - s.a2 * y;
        return y;
    }

    // The band the detector hears the hits in: two high-pass sections at its
    // lower edge, two low-pass at its upper, designed again only when an edge
    // moves. The section, its detector listen and the analysis all share it.
    struct DetectorBand
    {
        Section hp, lp;
        Memory mem[4];
        double designedLo = -1.0, designedHi = -1.0;

        void setEdges(double lo, double hi, double sampleRate)
        {
            if (lo == designedLo && hi == designedHi)
                return;
            hp = design(Kind::highPass, lo, sampleRate);
            lp = design(Kind::lowPass, hi, sampleRate);
            designedLo = lo;
            designedHi = hi;
        }
        void forgetDesign() { designedLo = designedHi = -1.0; }
        void clear()
        {
            for (auto& m : mem)
                m = Memory{};
        }
        double filter(double x)
        {
            x = run(hp, mem[0], x);
            x = run(hp, mem[1], x);
            x = run(lp, mem[2], x);
            return run(lp, mem[3], x);
        }
    };

  private:
    // The zone split's memories of one channel.
    struct ZoneMemory
    {
        Memory lowA, lowB, lowAllPass; // low part, then phase match of the upper edge
        Memory restA, restB;           // everything above the lower edge
        Memory zoneA, zoneB;           // the rest below the upper edge
        Memory highA, highB;           // the rest above the upper edge
    };

    void restart();
    void clearFilters();
    bool stateIsFinite() const;
    // The zone and detector edges, in the order they are designed from.
    struct Edges
    {
        double zoneLo = 0.0, zoneHi = 0.0, detLo = 0.0, detHi = 0.0;
    };
    void updateDesigns(const Edges& e);

    // The detector's constants for one block.
    struct Detection
    {
        bool scMode = false;
        double thr = 0.0, scThr = 0.0;
        double peakDecay = 0.0, scDecay = 0.0, slowSpeed = 0.0;
        double holdLength = 0.0;
        double scRatio = 0.5;
    };
    Detection detection(const Params& p, double detLo, int look) const;
    // One sample of the detector: returns whether a hit holds the zone open.
    bool detect(const Detection& d, double mono, double scMono);
    bool isClosed(const Detection& d, bool holding) const
    {
        return !holding && (!d.scMode || scPeak + 1e-9 > d.scThr);
    }
    // The detector alone while the section is off, for the bands keyed between hits.
    void listenForHits(const float* left, const float* right, int n, const float* scLeft,
                       const float* scRight, const Params& p, int delay, float* between);
    bool stepEdges(const Edges& target, double k);
    void idle(float* left, float* right, int n, double scBlockPeak, int delay, float* refLeft,
              float* refRight);

    double fs = 44100.0;
    bool running = false;
    std::vector<double> ring[2];
    int ringLen = 0;
    int writeIndex = 0;
    int filled = 0; // samples of real history in the ring, up to ringLen

    // Lookahead glide: the read position crossfades from curDelay to nextDelay.
    int curDelay = 0, nextDelay = 0;
    int idleDelay = 0; // the delay of the untouched signal while not running
    bool gliding = false;
    double glidePos = 0.0;
    // Mix between the untouched input (0) and the processed path (1), so that
    // starting and stopping never switch abruptly between phase-shifted signals.
    double engage = 0.0;
    int fadeLength = 1;
    // Mix between the all-pass split (0) and the untouched one (1), faded
    // like engage when the choice changes while running.
    double splitMix = 0.0;
    bool splitKnown = false; // false: the next block takes the chosen split at once

    Section lowLp, lowHp, highLp, highHp, highAp;
    bool useLow = false, useHigh = false, wholeSignal = true;
    ZoneMemory zoneMem[2];
    double designedZoneLo = -1.0, designedZoneHi = -1.0;

    DetectorBand detBand;

    // The edges the splits are designed from glide toward the set ones one
    // step per edgeStep samples: a split moved in one jump rings its
    // fourth-order sections far above anything the settings give held still.
    static constexpr int edgeStep = 16;
    Edges edges;
    bool edgesKnown = false; // false: the next block takes the set edges at once
    int untilEdgeStep = edgeStep;

    double peak = 0.0, slowAverage = 0.0, scPeak = 0.0;
    double hold = 0.0;
    double gainDb = 0.0;
    double gainLinear = 1.0, gainLinearOf = 0.0;
};
} // namespace keq
