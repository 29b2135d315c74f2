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
    };

    // Message thread: sizes the delay ring for at least 10 ms at this rate.
    void prepare(double sampleRate);
    void reset();

    bool isRunning() const { return running; }

    // Audio thread, in place. right may be null (mono); scLeft/scRight are the
    // sidechain channels, both null when there is no sidechain.
    void process(float* left, float* right, int n, const float* scLeft, const float* scRight,
                 const Params& p);

    std::atomic<float> publishedGainDb{0.0f};
    std::atomic<float> publishedMeterDb{-180.0f};
    std::atomic<bool> publishedSidechain{false};

private:
    double fs = 44100.0;
    bool running = false;
    std::vector<double> ring[2];
    int ringLen = 0;
    int writeIndex = 0;
};
} // namespace keq
