#pragma once

#include "dsp/Band.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>

namespace keq
{
// The band engine, and a map of this folder.
//
// Every form designs a band per chunk of up to maxChunk frames
// (prepareBand, BandPrepare.cpp, from the sections of dsp/BandDesign.h) and
// processes in double precision, both channels sharing one state record.
// The engine tests hold each fast form to the reference
// (tests/support/FastForms.h): the plain and wide lanes bit for bit, the
// fused ones within their stated tolerance.
//
// - The reference, processBand (FrameReference.cpp): every stage frame by
//   frame, compiled without contraction into fused multiply-adds. The audio
//   path runs it only where a test sets BandRoute::frameReference.
// - The chunk form, processChunk (ChunkPath.h/.cpp): one chunk with each
//   stage a pass of its own and the sections skewed (Cascades.h), on the lane
//   types of Lanes.h. The run form uses its chunk step for every chunk it
//   cannot run ahead (saturated ones among them).
// - The run form, processRun (RunPath.cpp): what the audio path calls for a
//   band; chunk after chunk, its cascades running ahead over the rest of the
//   frames in one pass while their coefficients stay put; a band with its
//   own detector (Detector.h) follows its level a chunk ahead of the gain ramp.
// - The clean colour of an Airwindows bell with the clean generator
//   (CleanColour.h): its opening terms, measured from the band's input, and
//   the cascades that read them, for every form.
//
// The two-lane types are chosen when compiling: LanesSse2.h where SSE2 is
// there and KESSO_PLAIN_LANES is not set, else LanesPlain.h. The kernels in
// avx/ are chosen once per engine, by its LaneChoice (LaneChoice.cpp: the
// best this processor runs unless a test asks for another): ColouredBellAvx.cpp the
// Airwindows bell's three band-pass sections (the folded colour's, the clean
// one's and the uncoloured ones) and BiquadSectionsAvx.cpp four to
// eight biquad sections (a steep bell's, a cut's) in one pass, both on AVX
// and exact; ColouredBellFma.cpp the coloured bell with fused multiply-adds
// on AVX2 or AVX-512 and DetectorFma.cpp the detector and gain ramp in fused
// steps, within the fused forms' tolerance.

// Which instructions an engine's fast forms run on. plain: two lanes only;
// wide: the AVX kernels, giving the same bits; fused and fused512: the wide
// kernels where they are exact, and where fused multiply-adds pay, kernels
// that use them (AVX2 + FMA, AVX-512), which give the reference's samples
// within a few units in the last place of each step.
enum class LaneChoice
{
    plain,
    wide,
    fused,
    fused512
};

// The per-frame smoothing steps the audio path hands the bands at a rate:
// the band fade and the bypass mix over 20 ms, the band and output gain over
// 3 ms.
struct Smoothing
{
    double fade = 0.0, gain = 0.0, mix = 0.0;
    static Smoothing at(double fs)
    {
        const double fade = 1.0 - std::exp(-1.0 / (fs * 0.02));
        return {fade, 1.0 - std::exp(-1.0 / (fs * 0.003)), fade};
    }
};

// Whether one smoothing step v += (target - v)·k leaves v as it is (-0 steps
// to +0), and so every step after it.
inline bool rampStays(double v, double target, double k)
{
    const double next = v + (target - v) * k;
    return next == v && std::signbit(next) == std::signbit(v);
}

class Engine
{
  public:
    // The longest run processChunk handles in one pass; longer runs are split.
    static constexpr int maxChunk = 16;
    // The longest run processRun handles in one pass (a whole number of chunks).
    static constexpr int maxRun = 512;

    struct BandState
    {
        bool active = false;
        bool fresh = true;

        int lastType = -1, lastSlope = -1, lastShape = -1;

        double curFreq = 1000.0, curQ = 1.0;
        double designedFreq = -1.0, designedQ = -1.0;

        // unity-peak band-pass cascade of the bells (numerator k0·{1, 0, -1})
        int bpCount = 0;
        double k0[8] = {}, k1[8] = {}, k2[8] = {};

        BQ shelf;
        BQ cut[4];
        BQ steep[8];
        int cutCount = 0;
        int steepCount = 0;

        double steepGainDb = 0.0;
        double steepDesignedGainDb = 1e9;

        double gainM1 = 0.0; // linear band gain minus one, smoothed
        double gainM1Target = 0.0;

        double fade = 0.0;
        double fadeTarget = 0.0;

        // detector mean square; for a band keyed between hits the share of its
        // range it has moved by (0..1)
        double level = 0.0;
        double attCoef = 0.0, relCoef = 0.0;

        double satEnvCoef = 0.0;
        double dcPole = 0.999;
        double h[4] = {}; // harmonic weights h2..h5, smoothed

        // Bumped whenever the first cascade (band-pass, shelf or cut sections)
        // or the steep-bell sections get new coefficients, and whenever the
        // memories are cleared: a run can tell that a design left its
        // sections alone and keep filtering ahead with them.
        unsigned designs[2] = {};
        unsigned clears = 0;

        // A steep bell's band-pass cascade rests while neither dynamics nor
        // saturation reads it (Detector.h).
        bool bandPassResting = false;

        // Values derived from slowly changing inputs, kept so that a settled
        // band costs no transcendental function per chunk.
        struct Cache
        {
            double fs = 0.0;
            int n = 0;
            double kGlide = 0.0, kSteep = 0.0, kHarm = 0.0;
            double totalDb = 1e300; // gain the target below belongs to
            double att = -1.0, rel = -1.0;
            double satFreq = -1.0;
            double satDrive = -1.0, satRefFreq = -1.0; // what harmTarget belongs to
            int satType = -1;
            double harmTarget[4] = {};

            // The band and auto amount of a design after which nothing moves
            // any more (glides arrived, smoothed values at their fixed points)
            // but the gain a detector asks for: while they stay the same, a
            // design changes nothing else.
            bool settled = false;
            Band band;
            float autoAmt = 0.0f;
            double targetFreq = -1.0, lnTargetFreq = 0.0;
            double targetQ = -1.0, lnTargetQ = 0.0;
        } cache;

        // Filter memories, channel index last so both channels run side by side.
        struct Memory
        {
            double bp[8][2][2] = {}; // [section][s1, s2][channel]
            double shelf[2][2] = {};
            double cut[4][2][2] = {};
            double steep[8][2][2] = {};
            double satEnv[2] = {};
            double dcIn[2] = {}, dcOut[2] = {};
            // the clean generator's last two inputs and the means it measures
            // its signal's frequency from, smoothed as the envelope is
            double satLast[2][2] = {};  // [one frame back, two frames back][channel]
            double satMeans[2][2] = {}; // [x(n-1)·(x(n) + x(n-2)), x(n-1)²][channel]
            double satRest[2] = {};     // the mean square of what a sine at cos(w) does not predict
            // The clean colour's measures of the band's input (CleanColour.h):
            // the last two inputs, the sums over this group's frames and the
            // means over the groups before of x(n-1)·(x(n) + x(n-2)), x(n-1)²
            // and x(n-1)² - x(n)·x(n-2), and each section's opening factor.
            struct Colour
            {
                double last[2][2] = {};  // [one frame back, two frames back][channel]
                double sums[3][2] = {};  // [measure][channel]
                double means[3][2] = {}; // [measure][channel]
                double scale[3][2] = {}; // [section][channel], in use
                double next[3][2] = {};  // [section][channel], from the group before, in use after this one
                double weight = 0.0;     // the share of their full weight the means have reached
                int phase = 0;           // frames of this group so far
            } colour;
            // The band-pass cascade without the colour, which the clean
            // generator reads in a bell with the clean colour; at rest
            // (cleared) while nothing reads it.
            double bpPlain[8][2][2] = {};
            bool bpPlainRests = true;
        } mem;

        // The detector levels (plus the 1e-24 under the logarithm) at or
        // under which the knee moves nothing and from which it moves the
        // whole range, for the threshold and range they belong to; NaN where
        // every level goes through the logarithm. Last, so that adding them
        // moved nothing the audio path reads every chunk.
        struct Knee
        {
            double thr = std::numeric_limits<double>::quiet_NaN();
            double range = std::numeric_limits<double>::quiet_NaN();
            double quietBelow = std::numeric_limits<double>::quiet_NaN();
            double fullAbove = std::numeric_limits<double>::quiet_NaN();
        } knee;

        // The harmonic generator in use and what the clean one needs. For a
        // steady sine x, x(n-1)·(x(n) + x(n-2)) is 2·cos(w)·x(n-1)² and
        // x(n-1)² - x(n)·x(n-2) is A²·sin²(w) at every frame: the ratio of the
        // means of the first two (Memory::satMeans) is cos(w) of the tone, and
        // the mean of the third (Memory::satEnv) over sin²(w) its squared
        // amplitude, neither with a ripple that would mix the harmonics with
        // each other. What is not that sine, x(n) - 2·cos(w)·x(n-1) + x(n-2)
        // (nothing for a steady tone), adds its RMS to the amplitude, so
        // that a quieter tone beside the main one does not push the
        // polynomials' input past its limits at every peak, where the clip
        // would fold back. Each frame's weight of harmonic k is the band's (h),
        // or where that is higher, the weight without any fade (full) faded
        // by the signal's cos(w) as h is by the band's frequency.
        struct Harmonics
        {
            int kind = -1; // harmonics::folded or clean; -1 before the first design
            double full[4] = {}, fullTarget[4] = {};
            double fadeEnd[4] = {}, fadeSlope[4] = {}; // weight = clamp((cos(w) - end)·slope, 0, 1)
            double sin2Floor = 0.0; // sin²(w) at 10 Hz, under which the amplitude is taken as too small
            // the clean colour's means, per group of frames: mean·keep + sum·gain
            double colourKeep = 0.0, colourGain = 0.0;
        } harm;
    };

    double fs = 44100.0;

    // When set, told of the state after each design of an active band, on the
    // audio thread (so it must neither allocate nor block): measurement tools
    // record the designs a band really passes through.
    std::function<void(const BandState&)> onDesign;

    // The fastest lanes this processor runs, and whether it runs a choice.
    static LaneChoice bestLanes();
    static bool runs(LaneChoice lanes);

    // An engine on the best lanes, or on the given ones where the processor
    // runs them (else the best it has short of them).
    Engine() : laneChoice(bestLanes()) {}
    explicit Engine(LaneChoice lanes);
    LaneChoice lanes() const { return laneChoice; }

    // A band that is off and has faded out: the audio path retires it.
    static bool retired(const BandState& st) { return st.fadeTarget < 0.5 && st.fade < 1e-4; }
    // Whether a band's saturation adds anything.
    static bool saturating(const BandState& st) { return st.h[0] + st.h[1] + st.h[2] + st.h[3] > 1e-6; }

    // Resets a state to inactive with identity sections and zero memories.
    static void resetState(BandState& st);

    // Starts a band afresh as if it had always been at these values: its
    // design, gain and fade at their targets at once, only its memories at
    // rest. A band that is off ends inactive. For a chain that takes over from
    // another by a cross-fade, where any glide would be heard beside it.
    void restartSettled(BandState& st, const Band& band, const Settings& set,
                        std::atomic<float>& published) const;

    void prepareBand(BandState& st, const Band& band, const Settings& set, int n,
                     std::atomic<float>& published) const;

    // One frame of `channels` values (1 or 2), in place.
    void processBand(BandState& st, const Band& band, double* x, int channels, double kFade, double kGain,
                     double colour) const;

    // n frames in place, giving what n calls of processBand give; a
    // band's sections run side by side, each a few frames behind the one
    // before, so their recursions overlap instead of chaining every section
    // within each frame. frames[i][0] is the left sample, frames[i][1] the
    // right one (unused and untouched in mono).
    void processChunk(BandState& st, const Band& band, double (*frames)[2], int n, int channels, double kFade,
                      double kGain, double colour) const;

    // hook, when given, is called around every chunk of a run: before its
    // design and after its frames (from the run's first frame), for a
    // detector kept outside.
    struct ChunkHook
    {
        void (*before)(void* owner, BandState& st) = nullptr;
        void (*after)(void* owner, const BandState& st, int from, int n) = nullptr;
        void* owner = nullptr;
    };

    // What a run of a band takes besides its state and frames: all but the
    // last two the same for every band of a block.
    struct RunContext
    {
        const Settings* settings = nullptr;
        int channels = 2;
        double kFade = 0.0; // per-frame step of the band fade (Smoothing::fade)
        double kGain = 0.0; // per-frame step of the gain glide (Smoothing::gain)
        double colour = 0.0;
        std::atomic<float>* published = nullptr; // the band's dynamic gain offset in dB
        const ChunkHook* hook = nullptr;
    };

    // A band over n frames in chunks of maxChunk: prepareBand then the chunk,
    // as calling the two per chunk would. While a band's sections keep their
    // coefficients from chunk to chunk, they run over the rest of the frames
    // in one pass instead of chunk by chunk. Stops after the first chunk at
    // which the band is retired() and returns the number of frames done.
    int processRun(BandState& st, const Band& band, double (*frames)[2], int n, const RunContext& run) const;

  private:
    LaneChoice laneChoice;

    // prepareBand short of telling onDesign; false when it left a settled
    // band (or a band at rest) as it was.
    bool design(BandState& st, const Band& band, const Settings& set, int n,
                std::atomic<float>& published) const;
};
} // namespace keq
