#pragma once

#include "CompareSlots.h"
#include "EditHistory.h"
#include "HarmonicsChoice.h"
#include "Monitoring.h"
#include "ParameterLayout.h"
#include "PropertyFlag.h"
#include "Tap.h"
#include "dsp/AntiBleed.h"
#include "dsp/BandRoute.h"
#include "dsp/ChainFade.h"
#include "dsp/engine/Engine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>

class EQProcessor : public juce::AudioProcessor, public juce::AsyncUpdater
{
  public:
    using Tap = AnalyzerTap;

    static constexpr int abLookMs[4] = {0, 2, 5, 10};

    // The state property "Latenza fissa": the lookahead stays reported, and
    // the signal delayed by it, while the anti-bleed is off.
    static constexpr const char* fixedLatencyProperty = "ab_fixlat";
    // The state property of the zone split (keq::AntiBleed::ZoneSplit) is absent
    // in every session and sound saved before it existed, which keep the
    // all-pass split; a new instance starts with the untouched one
    // (setting::abSplit, "ab_split"). The sidechain level relation, the factor
    // of keq::AntiBleed::Params::scRatio, is setting::abScRatio ("ab_scratio"):
    // absent, the fixed 0.5 of old.

    EQProcessor();
    ~EQProcessor() override;

    static juce::String pid(int band, const char* suffix);

    // juce::AudioProcessor
    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void reset() override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;
    // A host's own bypass (the LV2 enable port) works as the "bypass" parameter does.
    void processBlockBypassed(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlockBypassed;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return "Kesso-Morvane EQ"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return "Default"; }
    void changeProgramName(int, const juce::String&) override {}

    // The whole state, with both A/B slots.
    void getStateInformation(juce::MemoryBlock& dest) override;
    void setStateInformation(const void* data, int size) override;
    // A sound: the live setting only; loading one leaves the other slot alone.
    void getCurrentProgramStateInformation(juce::MemoryBlock& dest) override;
    void setCurrentProgramStateInformation(const void* data, int size) override;

    juce::AudioProcessorParameter* getBypassParameter() const override;

    // Message thread: the lookahead latency reaches the host from here (in
    // the LV2 build from the LV2 entry point, through latencyForHost), and a
    // host's request for the values is answered. The audio thread only sets
    // what this reads; a timer on the message thread calls it (and a tool
    // without a message loop calls it itself).
    void handleAsyncUpdate() override;
    // Any thread: the latency the audio path last worked out, in samples.
    int latencyForHost() const { return pendingLatency.load(); }

    // Any thread: a host asked for the current values (an LV2 patch:Get);
    // they are told again from the message thread.
    void requestValueAnnouncement();
    // The processor the LV2 wrapper made last on this thread, taken once, so
    // that our LV2 entry point can pass a host's requests on to it.
    static EQProcessor* takeLastLv2Instance();

    // Message thread, before playback: the band engine's fast forms on these
    // lanes instead of the best this processor runs (for the tests that hold
    // each form to the reference, and the benchmarks).
    void useLanes(keq::LaneChoice lanes);
    keq::LaneChoice lanes() const { return engine.lanes(); }

    juce::AudioProcessorValueTreeState apvts;

  private:
    // Told of every change of a parameter's value, after the value the audio
    // thread reads has been stored: a block in which the count has not moved
    // keeps the settings decoded before.
    struct ChangeCount : juce::AudioProcessorValueTreeState::Listener
    {
        std::atomic<unsigned> count{0};
        void parameterChanged(const juce::String&, float) override { count.fetch_add(1); }
    };
    ChangeCount paramChanges;

  public:
    // Each band's harmonic generator, a property of the state beside the
    // parameters (after the count it bumps). Made before the compare slots
    // and the history, which capture the whole setting, generators included,
    // when they are made.
    HarmonicsChoice harmonics{apvts, paramChanges.count};

    // Message thread only; neither is part of the audio path.
    CompareSlots compareSlots{apvts};
    EditHistory history{apvts, compareSlots};

    Tap preTap, postTap;
    // The sidechain's mono, beside preTap sample for sample while a sidechain
    // is connected, so a listen can find the bleeding microphone's hits.
    Tap sidechainTap;
    std::atomic<bool> tapEnabled{false};

    // Values published for the editor.
    std::array<std::atomic<float>, keq::numBands> publishedDyn{};
    keq::AntiBleed antiBleed;

    // Momentary monitoring modes; they end with the last editor and with any
    // reset or new preparation.
    Monitoring monitoring;
    void editorOpened() { ++openEditors; }
    void editorClosed();

    double getCurrentSampleRate() const { return engine.fs; }
    bool hasSidechainInput() const;

    // Band b (0..7) decoded from its current parameter values, as the audio
    // path reads it; any other b gives the band of all-zero values. Lock-free.
    keq::Band currentBand(int b) const;

    // The anti-bleed's zone split and sidechain relation as the audio path
    // reads them from the state's properties. Lock-free.
    keq::AntiBleed::ZoneSplit antiBleedSplit() const;
    float antiBleedScRatio() const { return (float) scRatio.get(); }

    // Called first in the destructor, on the thread that deletes the
    // processor. Whoever keeps bookkeeping keyed by this processor (the sound
    // name of the preset button) sets it to drop that entry.
    std::function<void()> onDestruction;

    // For measurement tools: told on the audio thread of every band design
    // (band index and its state) and of every band reset or retired after its
    // fade (its state then inactive). Set before playback starts; the watch
    // must neither allocate nor block.
    using DesignWatch = std::function<void(int band, const keq::Engine::BandState&)>;
    void watchDesigns(DesignWatch watch);

    // Any thread: several parameters are written as one change (an A/B
    // switch, a sound, a restored state). While a scope is open the audio
    // path keeps the values it had; when the last closes, it takes them all
    // in one block and cross-fades the whole chain to them.
    class WholeChange
    {
      public:
        explicit WholeChange(EQProcessor& p) : proc(p) { proc.wholeChangeSeq.fetch_add(1); }
        ~WholeChange() { proc.wholeChangeSeq.fetch_add(1); }
        WholeChange(const WholeChange&) = delete;
        WholeChange& operator=(const WholeChange&) = delete;

      private:
        EQProcessor& proc;
    };

  private:
    // The largest block handled in one pass; longer host blocks are split so the
    // dry copy never grows on the audio thread.
    static constexpr int maxSegment = 8192;

    // The steps of processBlock, in the order it takes them.
    struct Sidechain
    {
        const float* left = nullptr;
        const float* right = nullptr;
    };
    struct Coefficients
    {
        double fade = 0.0, gain = 0.0, mix = 0.0; // one-pole steps of band fades, output gain, bypass
        double targetGain = 1.0, colour = 0.0;
        float targetMix = 1.0f;
    };
    int workingChannels(const juce::AudioBuffer<float>&) const;
    keq::AntiBleed::Params readAntiBleed();
    Sidechain findSidechain(const juce::AudioBuffer<float>&) const;
    void buildSettings(keq::Settings& s) const;
    Coefficients coefficients() const;
    keq::Engine::RunContext runContext(const Coefficients& k, int channels) const;
    void copyDry(const float* L, const float* R, int n, int channels);
    // Whether some band's dynamics follow the anti-bleed's between-hits detector.
    bool anyBandKeyedBetweenHits() const;
    void runBands(float* L, float* R, int n, int channels, const Coefficients&, const keq::KeyInput&);
    void runBandsOverGroup(double (*work)[2], int from, int groupLen, int channels, const Coefficients&,
                           const keq::KeyInput&);
    // Output gain and the non-finite guard over one group; returns where the
    // group must run again after a reset, or groupLen.
    int writeOutput(const double (*work)[2], float* gl, float* gr, int from, int groupLen, int channels,
                    const Coefficients&);
    void crossfadeBypass(float* L, float* R, int n, int channels, const Coefficients&);

    void resetBands();
    void told(int band); // the design watch, if any, of band's state
    float rawGlobal(keq::GlobalParam p) const;
    void announceValuesToHost();
    // Puts a saved tree in place; false when the blob is not a state of ours.
    bool restoreState(const void* data, int size, bool withSlots);
    void keepKnownAndBoundedChildren(juce::XmlElement& root) const;

    std::atomic<float>* bandRaw[keq::numBands][keq::numBandParams] = {};
    std::atomic<float>* globalRaw[keq::numGlobalParams] = {};
    juce::AudioProcessorParameter* bypassParam = nullptr;

    keq::Engine engine;
    DesignWatch designWatch;
    double outGain = -1.0; // -1: unset, takes its target at the next sample
    bool resetRequest = false;
    keq::Engine::BandState bandStates[keq::numBands];
    keq::BandRoute bandRoutes[keq::numBands];
    std::vector<float> betweenHits; // the anti-bleed detector's verdict per sample of a segment
    std::atomic<int> pendingLatency{0};
    float bypassMix = 1.0f;
    bool hostBypass = false; // audio thread: inside processBlockBypassed
    std::atomic<bool> announceRequested{false};
    struct MessagePoll : juce::Timer
    {
        explicit MessagePoll(EQProcessor& p) : owner(p) {}
        void timerCallback() override { owner.handleAsyncUpdate(); }
        EQProcessor& owner;
    } messagePoll{*this};
    PropertyFlag fixedLatency{apvts.state, fixedLatencyProperty};
    PropertyNumber zoneSplit{apvts.state, setting::abSplit, [](const juce::ValueTree& t) {
                                 return (double) setting::property(t, setting::abSplit, 1);
                             }};
    PropertyNumber scRatio{apvts.state, setting::abScRatio, setting::scRatio};
    juce::AudioBuffer<float> dry;
    int openEditors = 0;
    keq::Settings settings;

    unsigned settingsBuiltAt = 0;
    bool settingsBuilt = false;
    void updateSettings(int channels);

    // Odd while some WholeChange is open; each one moves it by two.
    std::atomic<unsigned> wholeChangeSeq{0};
    unsigned wholeChangeSeen = 0;
    keq::ChainFade chainFade;
    int64_t framesIn = 0; // frames the bands have been given, for the chain's history

    // The block coefficients that follow only the rate or the output level,
    // computed again when that changes.
    struct RateSteps
    {
        double fs = 0.0, fade = 0.0, gain = 0.0, mix = 0.0;
        float outDb = 0.0f;
        bool outDbKnown = false;
        double targetGain = 1.0;
    };
    mutable RateSteps steps;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EQProcessor)
};
