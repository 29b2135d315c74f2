/*
 * Carries one band over a run of frames in place, with filter memories, smoothed gain and fade,
 * and harmonic state all kept in the BandState, so frames must arrive in time order. The fade
 * glides first. A cut then filters a copy, blends it in and ends there; other types glide the
 * gain, split off a band signal, add it back scaled, and may add harmonics. The fade blends the
 * result with the input, and a dynamic band's level is followed last. Each stage finishes the
 * whole run before the next, but processBand hands over one frame at a time.
 */
#include "CleanColour.h"
#include "Detector.h"
#include "Engine.h"
#include "Lanes.h"
#include "dsp/BandDesign.h"
#include "dsp/Maths.h"

#include <algorithm>
#include <cmath>

// The reference form of a band: every stage over the frames in turn, in plain
// doubles: the oracle every fast form is held to.

namespace keq
{
namespace
{
using detail::followLevel;
using detail::maxOf;
using detail::minOf;

// Transposed direct form II over a run of frames, C channels side by side.
template <int C> void runSection(const BQ& q, double (&s)[2][2], double (*io)[2], int n)
{
    // The memories are worked on as locals and written back after the run, so a long run and the
    // same frames in pieces give the same output.
    double s1[2], s2[2];
    for (int c = 0; c < C; ++c)
    {
        s1[c] = s[0][c];
        s2[c] = s[1][c];
    }
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < C; ++c)
        {
            const double x = io[i][c];
            const double y = q.b0 * x + s1[c];
            // This takes s2 as the previous frame left it, so s2 may only be updated afterwards.
            s1[c] = q.b1 * x - q.a1 * y + s2[c];
            s2[c] = q.b2 * x - q.a2 * y;
            io[i][c] = y;
        }
    for (int c = 0; c < C; ++c)
    {
        s[0][c] = s1[c];
        s[1][c] = s2[c];
    }
}

// One unity-peak band-pass section; with colour > 0 its input coefficient
// follows the signal (louder input, wider opening).
template <int C, bool coloured>
void runBandPass(double k0, double k1, double k2, double colour, double (&s)[2][2], double (*io)[2], int n)
{
    double s1[2], s2[2];
    for (int c = 0; c < C; ++c)
    {
        s1[c] = s[0][c];
        s2[c] = s[1][c];
    }
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < C; ++c)
        {
            const double u = io[i][c];
            double g = k0;
            // The term u / (|u| + 1) stays between -1 and 1, so colour sets the furthest the
            // opening can move, and the input's sign sets the direction. With k0 = 0.1 and colour
            // = 0.5, u = 1 gives 0.125 and u = -1 gives 0.075. The result is kept from 0 to 1.
            if (coloured)
                g = std::min(std::abs((1.0 + colour * u / (std::abs(u) + 1.0)) * k0), 1.0);
            const double gu = g * u;
            const double y = gu + s1[c];
            // The numerator is g * (1 - z^-2): there is no middle term, and the same gu that
            // enters now is subtracted two frames later. It must be the stored product, since g
            // may have changed by then.
            s1[c] = s2[c] - k1 * y;
            s2[c] = -k2 * y - gu;
            io[i][c] = y;
        }
    for (int c = 0; c < C; ++c)
    {
        s[0][c] = s1[c];
        s[1][c] = s2[c];
    }
}

// The stereo form of the above, channels as lane pairs the compiler can pack
// into single instructions (one division for both channels).
template <bool coloured>
void runBandPassStereo(double k0, double k1, double k2, double colour, double (&s)[2][2], double (*io)[2],
                       int n)
{
    alignas(16) double s1[2] = {s[0][0], s[0][1]};
    alignas(16) double s2[2] = {s[1][0], s[1][1]};
    for (int i = 0; i < n; ++i)
    {
        alignas(16) double u[2] = {io[i][0], io[i][1]};
        alignas(16) double g[2], gu[2], y[2];
        for (int c = 0; c < 2; ++c)
        {
            g[c] = k0;
            if (coloured)
            {
                const double open = std::abs((1.0 + colour * u[c] / (std::abs(u[c]) + 1.0)) * k0);
                // The same choice std::min(open, 1.0) makes, a NaN passing through included, so
                // both forms agree.
                g[c] = 1.0 < open ? 1.0 : open;
            }
        }
        for (int c = 0; c < 2; ++c)
        {
            gu[c] = g[c] * u[c];
            y[c] = gu[c] + s1[c];
            s1[c] = s2[c] - k1 * y[c];
            s2[c] = -k2 * y[c] - gu[c];
        }
        io[i][0] = y[0];
        io[i][1] = y[1];
    }
    s[0][0] = s1[0], s[0][1] = s1[1];
    s[1][0] = s2[0], s[1][1] = s2[1];
}

// The clean colour (CleanColour.h): each section's opening term for each
// frame of the band's input, the factors worked out anew at each group's end.
template <int C>
void cleanColourTerms(Engine::BandState& st, double colour, const double (*x)[2], detail::ColourTerms* g,
                      int n)
{
    auto& m = st.mem;
    for (int i = 0; i < n; ++i)
    {
        for (int ch = 0; ch < C; ++ch)
        {
            const double v = x[i][ch], v1 = m.colour.last[0][ch], v2 = m.colour.last[1][ch];
            // The scales come from the last finished group, so a group's own frames do not affect
            // its terms. Each term is held within plus or minus colour.
            for (int j = 0; j < detail::cleanColourSections; ++j)
                g[i][j][ch] = clampd(m.colour.scale[j][ch] * v, -colour, colour);
            const double e = v1 * v1;
            // For a steady sine of step w, v + v2 is 2cos(w) * v1, so the first sum over the
            // second gives 2cos(w), and the third gathers the squared amplitude times sin²(w).
            m.colour.sums[0][ch] += v1 * (v + v2);
            m.colour.sums[1][ch] += e;
            m.colour.sums[2][ch] += e - v * v2;
            m.colour.last[1][ch] = v1;
            m.colour.last[0][ch] = v;
        }
        // The phase lives in the band state, so a group can span many calls and ends on the same
        // frame however the run is cut up.
        if (++m.colour.phase == detail::cleanColourGroup)
        {
            detail::endCleanColourGroup<detail::LaneOf<C>>(st, colour);
            m.colour.phase = 0;
        }
    }
}

// One section of the clean colour's band-pass cascade, its opening term per frame.
template <int C>
void runCleanColouredBandPass(double k0, double k1, double k2, const detail::ColourTerms* g, int term,
                              double (&s)[2][2], double (*io)[2], int n)
{
    // Unlike runBandPass, the opening does not depend on this section's own input: g was worked
    // out beforehand from the band's input, and term picks the column.
    for (int c = 0; c < C; ++c)
    {
        double s1 = s[0][c], s2 = s[1][c];
        for (int i = 0; i < n; ++i)
        {
            const double u = io[i][c];
            const double gu = std::min(std::abs((1.0 + g[i][term][c]) * k0), 1.0) * u;
            const double y = gu + s1;
            s1 = s2 - k1 * y;
            s2 = -k2 * y - gu;
            io[i][c] = y;
        }
        s[0][c] = s1;
        s[1][c] = s2;
    }
}

// The clean generator: the same Chebyshev polynomials, from an amplitude
// and weights that follow the signal's own frequency (Engine.h).
template <int C>
void addCleanHarmonics(Engine::BandState& st, const double* gm1, const double (*a)[2], double (*b)[2], int n)
{
    const auto& hs = st.harm;
    const double envCoef = st.satEnvCoef;
    const double pole = st.dcPole;
    const double floor = hs.sin2Floor;
    auto& m = st.mem;
    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < C; ++ch)
        {
            // gm1 is the gain less one, so this is the band signal at its full gain.
            const double s = (gm1[i] + 1.0) * a[i][ch];
            const double s1 = m.satLast[0][ch], s2 = m.satLast[1][ch];
            m.satMeans[0][ch] += (s1 * (s + s2) - m.satMeans[0][ch]) * envCoef;
            m.satMeans[1][ch] += (s1 * s1 - m.satMeans[1][ch]) * envCoef;
            // For a steady sine this is the squared amplitude times sin²(w) at every frame,
            // without the ripple a plain square would have.
            const double energy = s1 * s1 - s * s2;
            m.satEnv[ch] += (energy - m.satEnv[ch]) * envCoef;
            const double env = m.satEnv[ch];
            const double num = m.satMeans[0][ch], den = m.satMeans[1][ch];
            // the squared amplitude: the energy over sin²(w) = 1 - (num / 2den)²
            const double q = 4.0 * den * den;
            // The tiny addend makes silence give 0 instead of 0 / 0.
            const double cosW = num / (2.0 * den + 1e-300);
            // A steady sine satisfies s = 2cos(w) * s1 - s2, so e is what a single sine does not
            // explain. Its smoothed root mean square is added to r below.
            const double e = s - 2.0 * cosW * s1 + s2;
            m.satRest[ch] += (e * e - m.satRest[ch]) * envCoef;
            // Worked example: a sine of amplitude 0.5 with cos(w) = 0.5 settles at env = 0.1875,
            // den = 0.125 and num = 0.125. Then q = 0.0625, q - num² = 0.046875, and the first
            // root is sqrt(0.25) = 0.5. The floor keeps the divisor from vanishing when w is close
            // to 0.
            const double r =
                std::sqrt((env > 0.0 ? env : 0.0) * q / maxOf(q - num * num, floor * q + 1e-300)) +
                std::sqrt(m.satRest[ch]);
            const double c = r > 1e-9 ? clampd(s / r, -1.0, 1.0) : 0.0;
            double w[4];
            // Each weight is the set one, capped by a ramp over cosW. With fadeEnd = 0.2 and
            // fadeSlope = 5, cosW = 0.3 caps it at half of full, and 0.2 or less at zero. As cosW
            // falls with rising frequency, such a cap closes towards the top.
            for (int k = 0; k < 4; ++k)
                w[k] =
                    minOf(st.h[k], hs.full[k] * clampd((cosW - hs.fadeEnd[k]) * hs.fadeSlope[k], 0.0, 1.0));
            const double c2 = c * c;
            const double harm =
                r * (w[0] * (2.0 * c2 - 1.0) + w[1] * (4.0 * c2 - 3.0) * c +
                     w[2] * (8.0 * c2 * c2 - 8.0 * c2 + 1.0) + w[3] * ((16.0 * c2 - 20.0) * c2 + 5.0) * c);
            // A one-pole DC blocker: the even polynomials have a constant part, which would
            // otherwise shift the output.
            const double y = (harm - m.dcIn[ch]) + pole * m.dcOut[ch];
            m.dcIn[ch] = harm;
            m.dcOut[ch] = y;
            m.satLast[1][ch] = s1;
            m.satLast[0][ch] = s;
            b[i][ch] += y;
        }
}

// Every stage over the run in turn, as processBand runs it frame by frame.
template <int C>
void runFrames(Engine::BandState& st, bool dyn, double (*x)[2], int n, double kFade, double kGain,
               double colour)
{
    // The stage buffers hold maxChunk frames, so n must not exceed that.
    double fade[Engine::maxChunk];
    {
        double f = st.fade;
        const double target = st.fadeTarget;
        for (int i = 0; i < n; ++i)
        {
            // The step comes before the store, so the first frame already moves: from 0 to 1 with
            // kFade = 0.5 the values are 0.5, 0.75, 0.875.
            f += (target - f) * kFade;
            fade[i] = f;
        }
        st.fade = f;
    }

    const int type = st.lastType;
    if (isCut(type))
    {
        // With no sections the input is left as it is, though the fade above has still advanced.
        if (st.cutCount == 0)
            return;
        // The filter works on a copy because the blend below still needs the dry input.
        double c[Engine::maxChunk][2];
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < C; ++ch)
                c[i][ch] = x[i][ch];
        for (int s = 0; s < st.cutCount; ++s)
            runSection<C>(st.cut[s], st.mem.cut[s], c, n);
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < C; ++ch)
                x[i][ch] = x[i][ch] + (c[i][ch] - x[i][ch]) * fade[i];
        return;
    }

    double gm1[Engine::maxChunk];
    {
        double g = st.gainM1;
        const double target = st.gainM1Target;
        for (int i = 0; i < n; ++i)
        {
            g += (target - g) * kGain;
            gm1[i] = g;
        }
        st.gainM1 = g;
    }

    double a[Engine::maxChunk][2]; // band signal
    double b[Engine::maxChunk][2]; // band output before the fade
    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < C; ++ch)
            a[i][ch] = x[i][ch];

    if (isShelf(type))
    {
        runSection<C>(st.shelf, st.mem.shelf, a, n);
        const bool high = type == bandType::highShelf;
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < C; ++ch)
            {
                // Here the section's output is the part to leave alone, and the remainder of the
                // input becomes the band signal.
                if (high)
                    a[i][ch] = x[i][ch] - a[i][ch];
                b[i][ch] = x[i][ch] + gm1[i] * a[i][ch];
            }
    }
    else if (st.lastShape <= 0 && detail::cleanColoured(st, colour))
    {
        detail::ColourTerms g[Engine::maxChunk];
        // The terms need the untouched input, so they are read from x while the sections overwrite
        // a.
        cleanColourTerms<C>(st, colour, x, g, n);
        // Sections beyond the last term share it: with three terms, a fourth section would use
        // term 2 again.
        for (int s = 0; s < st.bpCount; ++s)
            runCleanColouredBandPass<C>(st.k0[s], st.k1[s], st.k2[s], g,
                                        std::min(s, detail::cleanColourSections - 1), st.mem.bp[s], a, n);
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < C; ++ch)
                b[i][ch] = x[i][ch] + gm1[i] * a[i][ch];
    }
    else if (st.lastShape <= 0)
    {
        if (detail::cleanColourResting(st, colour))
            detail::restCleanColour(st);
        for (int s = 0; s < st.bpCount; ++s)
        {
            if (C == 2 && colour != 0.0)
                runBandPassStereo<true>(st.k0[s], st.k1[s], st.k2[s], colour, st.mem.bp[s], a, n);
            else if (colour != 0.0)
                runBandPass<C, true>(st.k0[s], st.k1[s], st.k2[s], colour, st.mem.bp[s], a, n);
            else
                runBandPass<C, false>(st.k0[s], st.k1[s], st.k2[s], colour, st.mem.bp[s], a, n);
        }
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < C; ++ch)
                b[i][ch] = x[i][ch] + gm1[i] * a[i][ch];
    }
    else
    {
        // If nothing reads the band signal the cascade is skipped, and a stays a copy of the
        // input.
        const bool read = detail::bandSignalRead(st, dyn);
        detail::wakeBandPass(st, read);
        for (int s = 0; read && s < st.bpCount; ++s)
            runBandPass<C, false>(st.k0[s], st.k1[s], st.k2[s], 0.0, st.mem.bp[s], a, n);
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < C; ++ch)
                b[i][ch] = x[i][ch];
        // The steep sections shape the whole signal themselves, so gm1 is not applied to b on this
        // path.
        for (int s = 0; s < st.steepCount; ++s)
            runSection<C>(st.steep[s], st.mem.steep[s], b, n);
    }

    const double h2 = st.h[0], h3 = st.h[1], h4 = st.h[2], h5 = st.h[3];
    const bool saturate = Engine::saturating(st);
    if (detail::saturationReadsPlain(st, colour, saturate))
    {
        double plain[Engine::maxChunk][2];
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < C; ++ch)
                plain[i][ch] = x[i][ch];
        // This uncoloured cascade has its own memories, as the coloured one has already advanced
        // those in bp for the same frames.
        for (int s = 0; s < st.bpCount; ++s)
            runBandPass<C, false>(st.k0[s], st.k1[s], st.k2[s], 0.0, st.mem.bpPlain[s], plain, n);
        st.mem.bpPlainRests = false;
        addCleanHarmonics<C>(st, gm1, plain, b, n);
    }
    else if (st.harm.kind == harmonics::clean && saturate)
        addCleanHarmonics<C>(st, gm1, a, b, n);
    else if (Engine::saturating(st))
    {
        const double envCoef = st.satEnvCoef;
        const double pole = st.dcPole;
        auto& m = st.mem;
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < C; ++ch)
            {
                const double s = (gm1[i] + 1.0) * a[i][ch];
                // satEnv holds a mean square here, whereas addCleanHarmonics keeps its
                // sin²-weighted energy in the same field.
                m.satEnv[ch] += (s * s - m.satEnv[ch]) * envCoef;
                const double r = std::sqrt(2.0 * m.satEnv[ch]);
                // At an onset the envelope lags: from silence with envCoef = 0.01, s = 1 gives r =
                // 0.141 and a ratio near 7, which the clamp brings to 1. Within that range each
                // polynomial stays between -1 and 1.
                const double c = r > 1e-9 ? clampd(s / r, -1.0, 1.0) : 0.0;
                const double c2 = c * c;
                // Chebyshev T2..T5: a sine of amplitude r gives its k-th harmonic with weight h_k.
                const double harm =
                    r * (h2 * (2.0 * c2 - 1.0) + h3 * (4.0 * c2 - 3.0) * c +
                         h4 * (8.0 * c2 * c2 - 8.0 * c2 + 1.0) + h5 * ((16.0 * c2 - 20.0) * c2 + 5.0) * c);
                const double y = (harm - m.dcIn[ch]) + pole * m.dcOut[ch];
                m.dcIn[ch] = harm;
                m.dcOut[ch] = y;
                b[i][ch] += y;
            }
    }

    if (detail::cleanAirwindows(st) && !detail::saturationReadsPlain(st, colour, saturate))
        detail::restPlainBandPass(st);

    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < C; ++ch)
            x[i][ch] = x[i][ch] + (b[i][ch] - x[i][ch]) * fade[i];

    // The follower reads a, the band signal before gain, harmonics and fade.
    if (dyn)
        followLevel<C>(st, a, n);
}
} // namespace

void Engine::processBand(BandState& st, const Band& band, double* x, int channels, double kFade, double kGain,
                         double colour) const
{
    // In mono x[1] is neither read nor written; the second slot is only filler.
    double frame[1][2] = {{x[0], channels > 1 ? x[1] : 0.0}};
    if (channels > 1)
    {
        runFrames<2>(st, band.dyn, frame, 1, kFade, kGain, colour);
        x[1] = frame[0][1];
    }
    else
        runFrames<1>(st, band.dyn, frame, 1, kFade, kGain, colour);
    x[0] = frame[0][0];
}
} // namespace keq
