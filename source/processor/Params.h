#pragma once

#include "ParameterLayout.h"
#include "dsp/Band.h"

class EQProcessor;

// Editor-side companion of the processor: reads bands, and is the one writer
// of parameter values for everything but the host and the attachments (the
// editor's parts, the edit history, the learned anti-bleed, the tools): each
// write inside a change gesture of its own, so hosts record it as one edit.
class Params
{
  public:
    explicit Params(EQProcessor& p) : proc(p) {}

    keq::Band band(int b) const;
    void set(int b, keq::BandParam p, float value) const;

    // A plain value into the parameter with this ID; an unknown ID, or a
    // value that is not a number, writes nothing.
    static void write(juce::AudioProcessorValueTreeState&, const juce::String& id, float value);
    // A normalised (0..1) value into the parameter.
    static void writeNormalised(juce::AudioProcessorParameter&, float normalised);
    int firstFree() const;
    float autoAmt() const;

    EQProcessor& processor() const { return proc; }

  private:
    EQProcessor& proc;
};

// A parameter moved by a drag: one change gesture from the press to the
// release, however many values it passes through.
class ParamDrag
{
  public:
    ParamDrag() = default;
    ParamDrag(const ParamDrag&) = delete;
    ParamDrag& operator=(const ParamDrag&) = delete;
    ~ParamDrag() { end(); }

    // Opens the gesture (ending one still open); null leaves the drag closed.
    void begin(juce::RangedAudioParameter*);
    // A plain value; not a number, or no drag open: nothing.
    void set(float value) const;
    void end();
    bool open() const { return param != nullptr; }

  private:
    juce::RangedAudioParameter* param = nullptr;
};
