#pragma once

#include "dsp/Band.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// Which harmonic generator each band's saturation uses (keq::harmonics): not a
// parameter but a property of the state, one per band ("b1_satgen" ...), so
// that a session or sound saved before the clean generator existed (which
// has none) keeps the folded one and sounds as it did. A new instance starts
// clean, and so does a band whose saturation is switched on again, from any
// thread (host automation included): the choice lives in atomics the audio
// thread reads, and reaches the tree only when the state is saved.
class HarmonicsChoice : private juce::AudioProcessorValueTreeState::Listener
{
  public:
    // changes is bumped whenever a band's choice moves, so that the audio
    // path decodes its bands again.
    HarmonicsChoice(juce::AudioProcessorValueTreeState& state, std::atomic<unsigned>& changes);
    ~HarmonicsChoice() override;

    static juce::Identifier propertyOf(int band);
    // A stored value as a generator: anything but exactly 1 is the folded one.
    static int kindOf(const juce::var& stored);

    // Band b's generator; folded for any b out of range.
    int of(int b) const;
    void set(int b, int kind);

    // Into a copy of the tree about to be saved.
    void writeTo(juce::ValueTree& state) const;
    // From a tree just restored: absent or unreadable is the folded generator.
    void readFrom(const juce::ValueTree& state);

  private:
    void parameterChanged(const juce::String& id, float value) override;

    juce::AudioProcessorValueTreeState& apvts;
    std::atomic<unsigned>& changeCount;
    std::array<std::atomic<int>, keq::numBands> kinds{};
    std::array<std::atomic<bool>, keq::numBands> satOn{};
    std::array<juce::String, keq::numBands> satIds; // made once: the listener may run on the audio thread

    JUCE_DECLARE_NON_COPYABLE(HarmonicsChoice)
};
