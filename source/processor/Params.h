#pragma once

#include "dsp/Band.h"

class EQProcessor;

// Editor-side companion of the processor: reads bands, writes single band
// parameters inside change gestures so hosts record them.
class Params
{
  public:
    explicit Params(EQProcessor& p) : proc(p) {}

    keq::Band band(int b) const;
    void set(int b, const char* suffix, float value) const;
    int firstFree() const;
    float autoAmt() const;

    EQProcessor& processor() const { return proc; }

  private:
    float raw(int b, const char* suffix) const;
    EQProcessor& proc;
};
