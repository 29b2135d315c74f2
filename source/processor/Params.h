#pragma once

#include "ParameterLayout.h"
#include "dsp/Band.h"

class EQProcessor;

// Editor-side companion of the processor: reads bands, writes single band
// parameters inside change gestures so hosts record them.
class Params
{
  public:
    explicit Params(EQProcessor& p) : proc(p) {}

    keq::Band band(int b) const;
    void set(int b, keq::BandParam p, float value) const;
    int firstFree() const;
    float autoAmt() const;

    EQProcessor& processor() const { return proc; }

  private:
    EQProcessor& proc;
};
