#pragma once

#include "dsp/AntiBleed.h"
#include "dsp/Audition.h"
#include "dsp/Loudness.h"
#include "dsp/engine/Engine.h"

#include <atomic>
#include <vector>

// The momentary monitoring modes of the processor: hearing one band's region,
// what the anti-bleed takes away, or what its detector hears, and comparing
// the processed sound with the dry one at equal loudness. None of them is a
// parameter: the message thread asks for them, the audio thread reads the
// request once per block, and every switch fades over about 10 ms.
class Monitoring
{
  public:
    // What the output is replaced by; one at a time.
    enum Source
    {
        normal = 0,
        firstBand = 1, // band k is firstBand + k
        removed = firstBand + keq::numBands,
        detector
    };

    // Message thread (or any thread: each is one atomic store or load).
    void auditionBand(int band, bool on);
    void monitorRemoved(bool on);
    void monitorDetector(bool on);
    void setCompare(bool on) { compareRequest.store(on); }
    void clear();

    int auditionedBand() const;
    bool isMonitoringRemoved() const { return request.load() == removed; }
    bool isMonitoringDetector() const { return request.load() == detector; }
    bool isComparing() const { return compareRequest.load(); }
    // The loudness difference the dry signal is gained by while comparing
    // (processed minus dry), in dB.
    float compareDb() const { return publishedCompareDb.load(); }

    // Message thread, before playback: sizes every buffer. maxSegment is the
    // longest run the audio thread hands over at once, maxDelay the longest
    // lookahead in samples.
    void prepare(double sampleRate, int maxSegment, int maxDelay);

    // Audio thread, in this order per run of at most maxSegment samples.
    void beginBlock();
    // The input as it arrives (before the anti-bleed); delay is the current
    // lookahead, so that what is heard lines up with the normal output.
    void takeInput(const float* left, const float* right, const float* scLeft, const float* scRight, int n,
                   int delay);
    // Where the anti-bleed writes its unreduced output, or null when not wanted.
    float* reference(int channel);
    void takeAntiBleedOutput(const float* left, const float* right, int n);
    // Whether the dry copy is needed for comparing.
    bool needsDry() const { return compareOn || compareMix > 0.0; }
    // Measures both signals and gains the dry one in place.
    void compare(float* dryLeft, float* dryRight, const float* left, const float* right, int n);
    // Replaces the output by the listened signal, fading between them.
    void mixOutput(float* left, float* right, int n, int channels, const keq::Engine& engine,
                   const keq::Settings& settings, const keq::AntiBleed::Params& ab, double kFade,
                   double kGain, double colour);

    // The current and wanted sources as the audio thread last saw them (tests).
    int currentSource() const { return current; }

  private:
    void startSource(int source);
    // Writes a run of input at the write position, non-finite samples as silence.
    void feedRing(const float* left, const float* right, const float* scLeft, const float* scRight, int n);
    void stepDelayGlide(int delay);
    void bandSignal(int band, int n, int channels, const keq::Engine& engine, const keq::Settings& settings,
                    double kFade, double kGain, double colour);
    void detectorSignal(const keq::AntiBleed::Params& ab, int n);

    std::atomic<int> request{normal};
    std::atomic<bool> compareRequest{false};
    std::atomic<float> publishedCompareDb{0.0f};

    double fs = 44100.0;
    int segment = 0;
    int wanted = normal, current = normal;
    double mix = 0.0, fadeStep = 1.0;
    bool compareOn = false;

    // The input, delayed by the lookahead: [left, right, sidechain mono].
    std::vector<float> ring[3];
    int ringLength = 0, writeIndex = 0;
    int curDelay = 0, nextDelay = 0;
    double delayGlide = 0.0, delayGlideStep = 1.0; // 1 down to 0 while moving to nextDelay
    std::vector<float> delayed[3];
    int delayedLength = 0;
    bool sidechainFed = false, stereoFed = true;

    std::vector<float> ref[2];
    std::vector<float> taken[2];
    bool referenceWanted = false;

    std::vector<double> frames; // interleaved pairs, as the band engine takes them
    keq::Engine::BandState bandState;
    std::atomic<float> bandPublished{0.0f};
    keq::AuditionRegion region;

    keq::AntiBleed::DetectorBand detectorBand;

    keq::ShortTermLoudness dryMeter, processedMeter;
    double compareTargetDb = 0.0, compareGlideDb = 0.0, compareMix = 0.0;
    double compareGlide = 0.0;
    long long seenBlocks = 0;
    bool playing = false; // the newest compared block held sound
    bool metering = false;
};
