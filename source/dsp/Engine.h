#pragma once

#include "Band.h"

#include <atomic>

namespace keq
{
// Butterworth section Q values of the cut slopes; returns the section count.
int butterQ(int slope, const double*& table);

// Sections of a steep bell (skirts of 12/24/48 dB per octave for shape 1/2/3);
// returns how many were written (2, 4 or 8).
int steepBell(double fn, double q, double gainDb, int shape, BQ* out);

// The band filters: design per chunk of up to 16 samples, then per-sample
// processing in double precision. Both channels share one state record.
class Engine
{
public:
    struct BandState
    {
        bool active = false;
        bool fresh = true;

        int lastType = -1, lastSlope = -1, lastShape = -1;

        double curFreq = 1000.0, curQ = 1.0;
        double designedFreq = -1.0, designedQ = -1.0;

        // unity-peak band-pass cascade of the bells
        int bpCount = 0;
        double k0[8] = {}, k1[8] = {}, k2[8] = {};

        BQ shelf;
        BQ cut[4];
        BQ steep[8];
        int cutCount = 0;
        int steepCount = 0;

        double steepGainDb = 0.0;
        double steepDesignedGainDb = 1e9;

        double gainM1 = 0.0;       // linear band gain minus one, smoothed
        double gainM1Target = 0.0;

        double fade = 0.0;
        double fadeTarget = 0.0;

        double level = 0.0; // detector mean square
        double attCoef = 0.0, relCoef = 0.0;

        double satEnvCoef = 0.0;
        double dcPole = 0.999;
        double h[4] = {}; // harmonic weights h2..h5, smoothed

        // per-channel memories
        struct Memory
        {
            double bp[8][2] = {};
            double shelf[2] = {};
            double cut[4][2] = {};
            double steep[8][2] = {};
            double satEnv = 0.0;
            double dcIn = 0.0, dcOut = 0.0;
        } mem[2];
    };

    double fs = 44100.0;

    // Resets a state to inactive with identity sections and zero memories.
    static void resetState(BandState& st);

    void prepareBand(BandState& st, const Band& band, const Settings& set, int n,
                     std::atomic<float>& published) const;

    void processBand(BandState& st, const Band& band, double* x, int channels, double kFade,
                     double kGain, double colour) const;
};
} // namespace keq
