#pragma once

#include "analysis/SpectrumCapture.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

// The auto-correction's listening run ("ANALISI"): what it has gathered so
// far, the averaged spectrum of the audible input frames and the recording the
// drum listen reads at its end. The analyzer feeds it while it listens (the
// input it pulls each tick); the editor starts, steps and ends it
// (ListeningRun.cpp). The parameter writing of a run is in processor/AutoBands.h.
class ListeningRun
{
  public:
    ListeningRun();

    // Starts a run: the average and the counters at zero, the recording
    // reserved for the longest run (with the sidechain's when one is
    // connected), so the ticks in between only copy.
    void start(double sampleRate, bool withSidechain);

    // The listening part of a tick, given the analyzer's input ring (which
    // holds exactly one capture frame: the oldest sample at pos), how far it
    // is filled and the input samples the tick pulled: counts the tick and,
    // once more than a hop of new input has arrived, adds the power spectrum
    // of the newest captureSize input samples to accum when it is audible.
    void captureStep(const std::vector<float>& ring, int pos, int fill, int pulledInput, double sampleRate);

    // Where the tick's sidechain samples are kept while listening; null when
    // not, or when the run was not started by start(). The input goes into
    // `input` while it has room.
    std::vector<float>* sidechainRecord() { return listening && input.capacity() > 0 ? &sidechain : nullptr; }
    // The recording is not needed after the listen; a long session should not hold it.
    void dropRecording();
    // The sum of the squared window values of a capture frame.
    double frameWindowEnergy() const { return windowEnergy; }

    bool listening = false;
    double capturedSec = 0.0, elapsedSec = 0.0;
    std::vector<double> accum; // summed power of the captured frames, keq::captureBins values
    int frames = 0;            // frames summed into accum
    int sinceFrame = 0;        // input samples since the last frame was taken
    // The input and the sidechain as they arrived, for the drum listen.
    std::vector<float> input, sidechain;

    // The run was started with the anti-bleed panel showing: what it learns
    // for the anti-bleed is applied at once.
    bool fromAntiBleed = false;
    // The track's own hits found in the recording, counted once a second of
    // sound after the first 8 s (-1 before): a slow groove is listened to on.
    int hitsHeard = -1;
    double hitsCountedAt = 0.0;

  private:
    juce::dsp::FFT fft{13};
    juce::dsp::WindowingFunction<float> window;
    double windowEnergy = 0.0;
    std::vector<float> work;
};

// The run's rules and texts, pure so each can be checked on its own.
namespace listening
{
// Seconds of audible input a run gathers before it analyses.
constexpr double targetSec = 8.0;
// A run that has gathered less than minSec after giveUpSec of ticks stops.
constexpr double giveUpSec = 25.0, minSec = 0.5;

// "ANALISI  " followed by the progress (0..1) in whole percent, ties to even.
juce::String buttonText(double progress);
// The display's status line while listening.
juce::String statusText(double capturedSec);
// The status line while a slow groove is listened to past 8 s for its hits:
// "Ascolto ancora: 6 colpi su 8".
juce::String moreHitsText(int heard, int wanted);

extern const char* const idleButtonText;
extern const char* const cancelledMessage;
extern const char* const noAudioMessage;
} // namespace listening
