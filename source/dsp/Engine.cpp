#include "Engine.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <type_traits>

// KESSO_PLAIN_LANES builds the portable form on any target.
#if defined(__SSE2__) && !defined(KESSO_PLAIN_LANES)
#include <emmintrin.h>
// Four-lane instructions, chosen at run time where the processor has them.
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define KESSO_WIDE_LANES 1
#include <immintrin.h>
#endif
#endif

namespace keq
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// Pole-pair factors of a sixth-order Butterworth prototype: the three
// band-pass sections of the Airwindows bell.
constexpr double airFactors[3] = {1.9318516525781366, 1.4142135623730951, 0.5176380902050415};

constexpr double harmonicWeights[3][4] = {
    {1.0, 0.25, 0.35, 0.0}, // Valvola
    {0.15, 1.0, 0.0, 0.3},  // Nastro
    {0.7, 0.6, 0.15, 0.1},  // Caldo
};

// Below this distance in the log domain a glide has arrived; the exponential
// approach would otherwise stall a few ulps short and keep costing a log and
// an exp per chunk for ever.
constexpr double glideArrived = 1e-9;

double clampd(double v, double lo, double hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

bool isCut(int type)
{
    return type == bandType::lowCut || type == bandType::highCut;
}

bool isShelf(int type)
{
    return type == bandType::lowShelf || type == bandType::highShelf;
}

// Exponential glide in the log domain toward target; lnTarget = log(target).
double glide(double current, double target, double lnTarget, double k)
{
    if (current == target)
        return current;
    const double lc = std::log(current);
    const double next = lc + k * (lnTarget - lc);
    if (std::abs(lnTarget - next) < glideArrived)
        return target;
    return std::exp(next);
}

bool movedBeyond(double current, double designed)
{
    return std::abs(current - designed) > 1e-4 * designed;
}

void clearMemories(Engine::BandState& st)
{
    st.mem = Engine::BandState::Memory{};
    ++st.clears;
}

// Transposed direct form II over a run of frames, C channels side by side.
// The dynamics detector: the mean square of the band signal over the
// channels, followed with the attack coefficient while rising and the release
// coefficient while falling.
template <int C> void followLevel(Engine::BandState& st, const double (*a)[2], int n)
{
    double level = st.level;
    const double att = st.attCoef, rel = st.relCoef;
    for (int i = 0; i < n; ++i)
    {
        double sum = 0.0;
        for (int ch = 0; ch < C; ++ch)
            sum += a[i][ch] * a[i][ch];
        const double mean = sum / C;
        const double coef = level < mean ? att : rel;
        level = coef * level + (1.0 - coef) * mean;
    }
    st.level = level;
}

template <int C> void runSection(const BQ& q, double (&s)[2][2], double (*io)[2], int n)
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
            const double x = io[i][c];
            const double y = q.b0 * x + s1[c];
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
            if (coloured)
                g = std::min(std::abs((1.0 + colour * u / (std::abs(u) + 1.0)) * k0), 1.0);
            const double gu = g * u;
            const double y = gu + s1[c];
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

// The plain form: every stage over the run in turn, as processBand runs it
// frame by frame. The fast form below must give exactly the same numbers.
template <int C>
void runFrames(Engine::BandState& st, bool dyn, double (*x)[2], int n, double kFade, double kGain,
               double colour)
{
    double fade[Engine::maxChunk];
    {
        double f = st.fade;
        const double target = st.fadeTarget;
        for (int i = 0; i < n; ++i)
        {
            f += (target - f) * kFade;
            fade[i] = f;
        }
        st.fade = f;
    }

    const int type = st.lastType;
    if (isCut(type))
    {
        if (st.cutCount == 0)
            return;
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
                if (high)
                    a[i][ch] = x[i][ch] - a[i][ch];
                b[i][ch] = x[i][ch] + gm1[i] * a[i][ch];
            }
    }
    else if (st.lastShape <= 0)
    {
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
        for (int s = 0; s < st.bpCount; ++s)
            runBandPass<C, false>(st.k0[s], st.k1[s], st.k2[s], 0.0, st.mem.bp[s], a, n);
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < C; ++ch)
                b[i][ch] = x[i][ch];
        for (int s = 0; s < st.steepCount; ++s)
            runSection<C>(st.steep[s], st.mem.steep[s], b, n);
    }

    const double h2 = st.h[0], h3 = st.h[1], h4 = st.h[2], h5 = st.h[3];
    if (h2 + h3 + h4 + h5 > 1e-6)
    {
        const double envCoef = st.satEnvCoef;
        const double pole = st.dcPole;
        auto& m = st.mem;
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < C; ++ch)
            {
                const double s = (gm1[i] + 1.0) * a[i][ch];
                m.satEnv[ch] += (s * s - m.satEnv[ch]) * envCoef;
                const double r = std::sqrt(2.0 * m.satEnv[ch]);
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

    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < C; ++ch)
            x[i][ch] = x[i][ch] + (b[i][ch] - x[i][ch]) * fade[i];

    if (dyn)
        followLevel<C>(st, a, n);
}

// Both channels of a frame as one value. Every operation is the IEEE one of
// each lane, so the results are those of the scalar code; where the target
// offers two-lane instructions one instruction serves both channels.
#if defined(__SSE2__) && !defined(KESSO_PLAIN_LANES)
struct Pair
{
    __m128d v;
};
inline Pair operator+(Pair a, Pair b)
{
    return {_mm_add_pd(a.v, b.v)};
}
inline Pair operator-(Pair a, Pair b)
{
    return {_mm_sub_pd(a.v, b.v)};
}
inline Pair operator*(Pair a, Pair b)
{
    return {_mm_mul_pd(a.v, b.v)};
}
inline Pair operator/(Pair a, Pair b)
{
    return {_mm_div_pd(a.v, b.v)};
}
inline Pair absOf(Pair a)
{
    return {_mm_andnot_pd(_mm_set1_pd(-0.0), a.v)};
}
// std::min(a, 1.0) lane by lane: (1 < a) ? 1 : a, which is what MINPD computes
// with 1 as its first operand, NaN included.
inline Pair atMostOne(Pair a)
{
    return {_mm_min_pd(_mm_set1_pd(1.0), a.v)};
}
inline Pair splat(Pair*, double x)
{
    return {_mm_set1_pd(x)};
}
inline Pair sqrtOf(Pair a)
{
    return {_mm_sqrt_pd(a.v)};
}
// clampd lane by lane: v < lo ? lo : (v > hi ? hi : v)
inline Pair clampOf(Pair v, double lo, double hi)
{
    const __m128d l = _mm_set1_pd(lo), h = _mm_set1_pd(hi);
    const __m128d above = _mm_cmpgt_pd(v.v, h), below = _mm_cmplt_pd(v.v, l);
    const __m128d upper = _mm_or_pd(_mm_and_pd(above, h), _mm_andnot_pd(above, v.v));
    return {_mm_or_pd(_mm_and_pd(below, l), _mm_andnot_pd(below, upper))};
}
// a > limit ? yes : +0 lane by lane
inline Pair whereAbove(Pair a, double limit, Pair yes)
{
    return {_mm_and_pd(_mm_cmpgt_pd(a.v, _mm_set1_pd(limit)), yes.v)};
}
inline Pair load(Pair*, const double* p)
{
    return {_mm_loadu_pd(p)};
}
inline void store(double* p, Pair a)
{
    _mm_storeu_pd(p, a.v);
}
#else
struct Pair
{
    double l, r;
};
inline Pair operator+(Pair a, Pair b)
{
    return {a.l + b.l, a.r + b.r};
}
inline Pair operator-(Pair a, Pair b)
{
    return {a.l - b.l, a.r - b.r};
}
inline Pair operator*(Pair a, Pair b)
{
    return {a.l * b.l, a.r * b.r};
}
inline Pair operator/(Pair a, Pair b)
{
    return {a.l / b.l, a.r / b.r};
}
inline Pair absOf(Pair a)
{
    return {std::abs(a.l), std::abs(a.r)};
}
inline Pair atMostOne(Pair a)
{
    return {std::min(a.l, 1.0), std::min(a.r, 1.0)};
}
inline Pair splat(Pair*, double x)
{
    return {x, x};
}
inline Pair sqrtOf(Pair a)
{
    return {std::sqrt(a.l), std::sqrt(a.r)};
}
inline Pair clampOf(Pair v, double lo, double hi)
{
    return {clampd(v.l, lo, hi), clampd(v.r, lo, hi)};
}
inline Pair whereAbove(Pair a, double limit, Pair yes)
{
    return {a.l > limit ? yes.l : 0.0, a.r > limit ? yes.r : 0.0};
}
inline Pair load(Pair*, const double* p)
{
    return {p[0], p[1]};
}
inline void store(double* p, Pair a)
{
    p[0] = a.l;
    p[1] = a.r;
}
#endif

// A plain number taken as the same value in both lanes.
inline Pair operator+(double a, Pair b)
{
    return splat((Pair*) nullptr, a) + b;
}
inline Pair operator+(Pair a, double b)
{
    return a + splat((Pair*) nullptr, b);
}
inline Pair operator-(Pair a, double b)
{
    return a - splat((Pair*) nullptr, b);
}
inline Pair operator*(double a, Pair b)
{
    return splat((Pair*) nullptr, a) * b;
}
inline Pair operator*(Pair a, double b)
{
    return a * splat((Pair*) nullptr, b);
}

// The mono lane: the first channel only.
inline double sqrtOf(double a)
{
    return std::sqrt(a);
}
inline double clampOf(double v, double lo, double hi)
{
    return clampd(v, lo, hi);
}
inline double whereAbove(double a, double limit, double yes)
{
    return a > limit ? yes : 0.0;
}
inline double absOf(double a)
{
    return std::abs(a);
}
inline double atMostOne(double a)
{
    return std::min(a, 1.0);
}
inline double splat(double*, double x)
{
    return x;
}
inline double load(double*, const double* p)
{
    return *p;
}
inline void store(double* p, double a)
{
    *p = a;
}

template <int C> using LaneOf = typename std::conditional<C == 2, Pair, double>::type;

// Runs S cascaded sections over n frames with section j lagging j frames
// behind section 0, so the S recursions (each a long chain of dependent
// operations) proceed side by side instead of one after another. step(j, i)
// runs section j on frame i; every section still sees its frames in order and
// each frame only after the section before it.
template <int S, int D = 1, class Step> inline void skewed(int n, Step&& step)
{
    constexpr int lag = D * (S - 1);
    if (n <= lag)
    {
        for (int j = 0; j < S; ++j)
            for (int i = 0; i < n; ++i)
                step(j, i);
        return;
    }
    for (int t = 0; t < lag; ++t)
        for (int j = 0; j < S; ++j)
            if (D * j <= t)
                step(j, t - D * j);
    for (int t = lag; t < n; ++t)
        for (int j = 0; j < S; ++j)
            step(j, t - D * j);
    for (int t = n; t < n + lag; ++t)
        for (int j = 0; j < S; ++j)
            if (t - D * j < n)
                step(j, t - D * j);
}

// S transposed direct form II sections in cascade, in place.
// The first section reads src (which may be io itself) and, when keep is not
// null, leaves a copy of what it read there; every section writes io.
template <class T, int S>
void cascadeBQ(const BQ* q, double (*mem)[2][2], const double (*src)[2], double (*keep)[2], double (*io)[2],
               int n)
{
    T b0[S], b1[S], b2[S], a1[S], a2[S], s1[S], s2[S];
    for (int j = 0; j < S; ++j)
    {
        b0[j] = splat((T*) nullptr, q[j].b0);
        b1[j] = splat((T*) nullptr, q[j].b1);
        b2[j] = splat((T*) nullptr, q[j].b2);
        a1[j] = splat((T*) nullptr, q[j].a1);
        a2[j] = splat((T*) nullptr, q[j].a2);
        s1[j] = load((T*) nullptr, mem[j][0]);
        s2[j] = load((T*) nullptr, mem[j][1]);
    }
    skewed<S>(n,
              [&](int j, int i)
              {
                  const T x = load((T*) nullptr, j == 0 ? src[i] : io[i]);
                  if (j == 0 && keep != nullptr)
                      store(keep[i], x);
                  const T y = b0[j] * x + s1[j];
                  s1[j] = b1[j] * x - a1[j] * y + s2[j];
                  s2[j] = b2[j] * x - a2[j] * y;
                  store(io[i], y);
              });
    for (int j = 0; j < S; ++j)
    {
        store(mem[j][0], s1[j]);
        store(mem[j][1], s2[j]);
    }
}

// S unity-peak band-pass sections in cascade, in place; coloured, each
// section's input coefficient follows its input.
template <class T, int S, bool coloured>
void cascadeBP(const double* k0, const double* k1, const double* k2, double colour, double (*mem)[2][2],
               const double (*src)[2], double (*keep)[2], double (*io)[2], int n)
{
    T g[S], c1[S], nc2[S], s1[S], s2[S];
    for (int j = 0; j < S; ++j)
    {
        g[j] = splat((T*) nullptr, k0[j]);
        c1[j] = splat((T*) nullptr, k1[j]);
        nc2[j] = splat((T*) nullptr, -k2[j]);
        s1[j] = load((T*) nullptr, mem[j][0]);
        s2[j] = load((T*) nullptr, mem[j][1]);
    }
    const T one = splat((T*) nullptr, 1.0);
    const T col = splat((T*) nullptr, colour);
    skewed<S, 2>(n,
                 [&](int j, int i)
                 {
                     const T u = load((T*) nullptr, j == 0 ? src[i] : io[i]);
                     if (j == 0 && keep != nullptr)
                         store(keep[i], u);
                     T gu;
                     if (coloured)
                         gu = atMostOne(absOf((one + col * u / (absOf(u) + one)) * g[j])) * u;
                     else
                         gu = g[j] * u;
                     const T y = gu + s1[j];
                     s1[j] = s2[j] - c1[j] * y;
                     s2[j] = nc2[j] * y - gu;
                     store(io[i], y);
                 });
    for (int j = 0; j < S; ++j)
    {
        store(mem[j][0], s1[j]);
        store(mem[j][1], s2[j]);
    }
}

// Up to four sections share one skewed pass; longer cascades take several.
template <class T>
void runBQs(const BQ* q, double (*mem)[2][2], int count, const double (*src)[2], double (*keep)[2],
            double (*io)[2], int n)
{
    for (int first = 0; first < count; first += 4)
    {
        const double(*from)[2] = first == 0 ? src : io;
        double(*copy)[2] = first == 0 ? keep : nullptr;
        switch (std::min(4, count - first))
        {
            case 1:
                cascadeBQ<T, 1>(q + first, mem + first, from, copy, io, n);
                break;
            case 2:
                cascadeBQ<T, 2>(q + first, mem + first, from, copy, io, n);
                break;
            case 3:
                cascadeBQ<T, 3>(q + first, mem + first, from, copy, io, n);
                break;
            default:
                cascadeBQ<T, 4>(q + first, mem + first, from, copy, io, n);
                break;
        }
    }
}

#if KESSO_WIDE_LANES
__attribute__((target("avx"))) inline __m256d both(Pair lo, Pair hi)
{
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(lo.v), hi.v, 1);
}

// The coloured three-section bell with its first two sections side by side in
// four lanes (section 1 two frames behind section 0) and the third in two:
// two divisions per frame instead of three, which is what bounds this cascade.
// Lane by lane the operations are exactly those of cascadeBP.
__attribute__((target("avx"))) void colouredBell3Wide(const double* k0, const double* k1, const double* k2,
                                                      double colour, double (*mem)[2][2],
                                                      const double (*src)[2], double (*keep)[2],
                                                      double (*io)[2], int n)
{
    constexpr int D = 4; // frames between consecutive sections
    Pair* const lane = nullptr;
    Pair g[3], c1[3], nc2[3], s1[3], s2[3];
    for (int j = 0; j < 3; ++j)
    {
        g[j] = splat(lane, k0[j]);
        c1[j] = splat(lane, k1[j]);
        nc2[j] = splat(lane, -k2[j]);
        s1[j] = load(lane, mem[j][0]);
        s2[j] = load(lane, mem[j][1]);
    }
    const Pair one = splat(lane, 1.0), col = splat(lane, colour);
    auto step = [&](int j, int i)
    {
        const Pair u = load(lane, j == 0 ? src[i] : io[i]);
        if (j == 0 && keep != nullptr)
            store(keep[i], u);
        const Pair gu = atMostOne(absOf((one + col * u / (absOf(u) + one)) * g[j])) * u;
        const Pair y = gu + s1[j];
        s1[j] = s2[j] - c1[j] * y;
        s2[j] = nc2[j] * y - gu;
        store(io[i], y);
    };

    if (n > 2 * D)
    {
        for (int t = 0; t < 2 * D; ++t)
            for (int j = 0; j < 3; ++j)
                if (D * j <= t)
                    step(j, t - D * j);

        const __m256d G = both(g[0], g[1]), C1 = both(c1[0], c1[1]), NC2 = both(nc2[0], nc2[1]);
        const __m256d one4 = _mm256_set1_pd(1.0), col4 = _mm256_set1_pd(colour), sign4 = _mm256_set1_pd(-0.0);
        __m256d S1 = both(s1[0], s1[1]), S2 = both(s2[0], s2[1]);
        for (int t = 2 * D; t < n; ++t)
        {
            const __m128d u0 = _mm_loadu_pd(src[t]);
            if (keep != nullptr)
                _mm_storeu_pd(keep[t], u0);
            const __m256d u = _mm256_insertf128_pd(_mm256_castpd128_pd256(u0), _mm_loadu_pd(io[t - D]), 1);
            const __m256d q =
                _mm256_div_pd(_mm256_mul_pd(col4, u), _mm256_add_pd(_mm256_andnot_pd(sign4, u), one4));
            const __m256d open = _mm256_andnot_pd(sign4, _mm256_mul_pd(_mm256_add_pd(one4, q), G));
            const __m256d gu = _mm256_mul_pd(_mm256_min_pd(one4, open), u);
            const __m256d y = _mm256_add_pd(gu, S1);
            S1 = _mm256_sub_pd(S2, _mm256_mul_pd(C1, y));
            S2 = _mm256_sub_pd(_mm256_mul_pd(NC2, y), gu);
            _mm_storeu_pd(io[t], _mm256_castpd256_pd128(y));
            _mm_storeu_pd(io[t - D], _mm256_extractf128_pd(y, 1));
            step(2, t - 2 * D);
        }
        s1[0].v = _mm256_castpd256_pd128(S1);
        s1[1].v = _mm256_extractf128_pd(S1, 1);
        s2[0].v = _mm256_castpd256_pd128(S2);
        s2[1].v = _mm256_extractf128_pd(S2, 1);

        for (int t = n; t < n + 2 * D; ++t)
            for (int j = 1; j < 3; ++j)
                if (t - D * j < n)
                    step(j, t - D * j);
    }
    else
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < n; ++i)
                step(j, i);

    for (int j = 0; j < 3; ++j)
    {
        store(mem[j][0], s1[j]);
        store(mem[j][1], s2[j]);
    }
}

bool haveWideLanes()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}
#else
bool haveWideLanes()
{
    return false;
}
#endif

template <class T, bool coloured>
void runBPs(const double* k0, const double* k1, const double* k2, int count, double colour,
            double (*mem)[2][2], const double (*src)[2], double (*keep)[2], double (*io)[2], int n)
{
#if KESSO_WIDE_LANES
    if (std::is_same<T, Pair>::value && coloured && count == 3 && Engine::wideLanes)
        return colouredBell3Wide(k0, k1, k2, colour, mem, src, keep, io, n);
#endif
    for (int first = 0; first < count; first += 4)
    {
        const double *c0 = k0 + first, *c1 = k1 + first, *c2 = k2 + first;
        const double(*from)[2] = first == 0 ? src : io;
        double(*copy)[2] = first == 0 ? keep : nullptr;
        switch (std::min(4, count - first))
        {
            case 1:
                cascadeBP<T, 1, coloured>(c0, c1, c2, colour, mem + first, from, copy, io, n);
                break;
            case 2:
                cascadeBP<T, 2, coloured>(c0, c1, c2, colour, mem + first, from, copy, io, n);
                break;
            case 3:
                cascadeBP<T, 3, coloured>(c0, c1, c2, colour, mem + first, from, copy, io, n);
                break;
            default:
                cascadeBP<T, 4, coloured>(c0, c1, c2, colour, mem + first, from, copy, io, n);
                break;
        }
    }
}

// One-pole glide toward target over n frames. Once a step no longer moves the
// value it never will again, and the run is that value throughout.
inline double ramp(double v, double target, double k, double* out, int n)
{
    const double next = v + (target - v) * k;
    if (next == v && std::signbit(next) == std::signbit(v)) // -0 steps to +0
    {
        for (int i = 0; i < n; ++i)
            out[i] = v;
        return v;
    }
    for (int i = 0; i < n; ++i)
    {
        v += (target - v) * k;
        out[i] = v;
    }
    return v;
}

// The first cascade of a band (cut, shelf or band-pass sections, slot 0) and
// the steep-bell sections (slot 1): what they are and their coefficients,
// either the band's own or a copy kept from an earlier design.
struct Cascade
{
    enum Kind
    {
        none,
        sections,
        bandPass,
        colouredBandPass
    } kind = none;
    int count = 0;
    BQ q[8];
    double k0[8], k1[8], k2[8];

    static Kind kindOf(const Engine::BandState& st, int slot, double colour)
    {
        const int type = st.lastType;
        if (slot == 1)
            return type == bandType::bell && st.lastShape >= 1 && st.steepCount > 0 ? sections : none;
        if (isCut(type))
            return st.cutCount > 0 ? sections : none;
        if (isShelf(type))
            return sections;
        if (st.bpCount == 0)
            return none;
        return st.lastShape <= 0 && colour != 0.0 ? colouredBandPass : bandPass;
    }

    static double (*memoryOf(Engine::BandState& st, int slot))[2][2]
    {
        if (slot == 1)
            return st.mem.steep;
        if (isCut(st.lastType))
            return st.mem.cut;
        if (isShelf(st.lastType))
            return &st.mem.shelf;
        return st.mem.bp;
    }

    static Cascade of(const Engine::BandState& st, int slot, double colour)
    {
        Cascade c;
        c.kind = kindOf(st, slot, colour);
        if (c.kind == sections)
        {
            const BQ* src = slot == 1 ? st.steep : isCut(st.lastType) ? st.cut : &st.shelf;
            c.count = slot == 1 ? st.steepCount : isCut(st.lastType) ? st.cutCount : 1;
            std::copy(src, src + c.count, c.q);
        }
        else if (c.kind != none)
        {
            c.count = st.bpCount;
            std::copy(st.k0, st.k0 + c.count, c.k0);
            std::copy(st.k1, st.k1 + c.count, c.k1);
            std::copy(st.k2, st.k2 + c.count, c.k2);
        }
        return c;
    }
};

template <class T>
void runCascade(const Cascade& c, double colour, double (*mem)[2][2], const double (*src)[2],
                double (*keep)[2], double (*io)[2], int n)
{
    switch (c.kind)
    {
        case Cascade::sections:
            runBQs<T>(c.q, mem, c.count, src, keep, io, n);
            break;
        case Cascade::bandPass:
            runBPs<T, false>(c.k0, c.k1, c.k2, c.count, 0.0, mem, src, keep, io, n);
            break;
        case Cascade::colouredBandPass:
            runBPs<T, true>(c.k0, c.k1, c.k2, c.count, colour, mem, src, keep, io, n);
            break;
        case Cascade::none:
            break;
    }
}

template <class T> inline void copyFrames(double (*dst)[2], const double (*src)[2], int n)
{
    for (int i = 0; i < n; ++i)
        store(dst[i], load((T*) nullptr, src[i]));
}

// ahead[s]: when not null, slot s's cascade output for these frames, already
// computed (its memories have moved on with it).
template <int C>
void runChunk(Engine::BandState& st, bool dyn, double (*x)[2], int n, double kFade, double kGain,
              double colour, const double (*const ahead[2])[2] = nullptr)
{
    using T = LaneOf<C>;
    T* const lane = nullptr;
    alignas(16) double fade[Engine::maxChunk];
    st.fade = ramp(st.fade, st.fadeTarget, kFade, fade, n);
    const double(*ahead0)[2] = ahead != nullptr ? ahead[0] : nullptr;
    const double(*ahead1)[2] = ahead != nullptr ? ahead[1] : nullptr;

    const int type = st.lastType;
    if (isCut(type))
    {
        if (st.cutCount == 0)
            return;
        alignas(16) double own[Engine::maxChunk][2];
        const double(*c)[2] = ahead0;
        if (c == nullptr)
        {
            runBQs<T>(st.cut, st.mem.cut, st.cutCount, x, nullptr, own, n);
            c = own;
        }
        for (int i = 0; i < n; ++i)
        {
            const T v = load(lane, x[i]);
            store(x[i], v + (load(lane, c[i]) - v) * fade[i]);
        }
        return;
    }

    alignas(16) double gm1[Engine::maxChunk];
    st.gainM1 = ramp(st.gainM1, st.gainM1Target, kGain, gm1, n);

    alignas(16) double own[Engine::maxChunk][2];            // band signal, when computed here
    alignas(16) double b[Engine::maxChunk][2];              // band output before the fade
    const double(*a)[2] = ahead0 != nullptr ? ahead0 : own; // band signal

    const double h2 = st.h[0], h3 = st.h[1], h4 = st.h[2], h5 = st.h[3];
    const bool saturate = h2 + h3 + h4 + h5 > 1e-6;
    // Without saturation the band output goes straight into the fade.
    auto mixBandSignal = [&]
    {
        for (int i = 0; i < n; ++i)
        {
            const T v = load(lane, x[i]);
            const T out = v + gm1[i] * load(lane, a[i]);
            store(x[i], v + (out - v) * fade[i]);
        }
    };

    if (isShelf(type))
    {
        if (ahead0 == nullptr)
            runBQs<T>(&st.shelf, &st.mem.shelf, 1, x, nullptr, own, n);
        if (type == bandType::highShelf)
        {
            for (int i = 0; i < n; ++i)
                store(own[i], load(lane, x[i]) - load(lane, a[i]));
            a = own;
        }
        if (!saturate && !dyn)
            return mixBandSignal();
        for (int i = 0; i < n; ++i)
            store(b[i], load(lane, x[i]) + gm1[i] * load(lane, a[i]));
    }
    else if (st.lastShape <= 0)
    {
        if (ahead0 != nullptr)
            ;
        else if (colour != 0.0)
            runBPs<T, true>(st.k0, st.k1, st.k2, st.bpCount, colour, st.mem.bp, x, nullptr, own, n);
        else
            runBPs<T, false>(st.k0, st.k1, st.k2, st.bpCount, colour, st.mem.bp, x, nullptr, own, n);
        if (!saturate && !dyn)
            return mixBandSignal();
        for (int i = 0; i < n; ++i)
            store(b[i], load(lane, x[i]) + gm1[i] * load(lane, a[i]));
    }
    else
    {
        if (ahead0 == nullptr)
            runBPs<T, false>(st.k0, st.k1, st.k2, st.bpCount, 0.0, st.mem.bp, x, nullptr, own, n);
        if (ahead1 != nullptr)
            copyFrames<T>(b, ahead1, n);
        else if (st.steepCount > 0)
            runBQs<T>(st.steep, st.mem.steep, st.steepCount, x, nullptr, b, n);
        else
            copyFrames<T>(b, x, n);
    }

    if (saturate)
    {
        const double envCoef = st.satEnvCoef;
        const double pole = st.dcPole;
        auto& m = st.mem;
        // Three passes: the envelope recursion, the harmonics of every frame
        // (independent of each other, so their square roots and divisions
        // overlap), then the DC blocker's recursion.
        alignas(16) double sig[Engine::maxChunk][2], envs[Engine::maxChunk][2], harms[Engine::maxChunk][2];
        T env = load(lane, m.satEnv), dcIn = load(lane, m.dcIn), dcOut = load(lane, m.dcOut);
        for (int i = 0; i < n; ++i)
        {
            const T s = (gm1[i] + 1.0) * load(lane, a[i]);
            env = env + (s * s - env) * envCoef;
            store(sig[i], s);
            store(envs[i], env);
        }
        for (int i = 0; i < n; ++i)
        {
            const T s = load(lane, sig[i]);
            const T r = sqrtOf(2.0 * load(lane, envs[i]));
            const T c = whereAbove(r, 1e-9, clampOf(s / r, -1.0, 1.0));
            const T c2 = c * c;
            // Chebyshev T2..T5: a sine of amplitude r gives its k-th harmonic with weight h_k.
            const T harm =
                r * (h2 * (2.0 * c2 - 1.0) + h3 * (4.0 * c2 - 3.0) * c +
                     h4 * (8.0 * c2 * c2 - 8.0 * c2 + 1.0) + h5 * ((16.0 * c2 - 20.0) * c2 + 5.0) * c);
            store(harms[i], harm);
        }
        for (int i = 0; i < n; ++i)
        {
            const T harm = load(lane, harms[i]);
            const T y = (harm - dcIn) + pole * dcOut;
            dcIn = harm;
            dcOut = y;
            store(b[i], load(lane, b[i]) + y);
        }
        store(m.satEnv, env);
        store(m.dcIn, dcIn);
        store(m.dcOut, dcOut);
    }

    for (int i = 0; i < n; ++i)
    {
        const T v = load(lane, x[i]);
        store(x[i], v + (load(lane, b[i]) - v) * fade[i]);
    }

    if (dyn)
        followLevel<C>(st, a, n);
}

void designCut(Engine::BandState& st, int type, int slope, double W, double F)
{
    const double* qs = nullptr;
    const int count = butterQ(slope, qs);
    for (int s = 0; s < count; ++s)
    {
        const double K = W / qs[s];
        const double H = 1.0 / (F + 1.0 + K);
        BQ& q = st.cut[s];
        if (type == bandType::lowCut)
        {
            q.b0 = H;
            q.b1 = -2.0 * H;
            q.b2 = H;
        }
        else
        {
            q.b0 = H * F;
            q.b1 = 2.0 * H * F;
            q.b2 = H * F;
        }
        q.a1 = 2.0 * (F - 1.0) * H;
        q.a2 = (F + 1.0 - K) * H;
    }
    st.cutCount = count;
}

void designShelf(Engine::BandState& st, double W, double F, double Q)
{
    const double qs = clampd(0.3 * Q, 0.15, 1.2);
    const double K = W / qs;
    const double I = 1.0 / (K + 1.0 + F);
    const double G = F * I;
    st.shelf = BQ{G, 2.0 * G, G, 2.0 * (F - 1.0) * I, (F + 1.0 - K) * I};
}

void designBandPasses(Engine::BandState& st, int shape, double W, double F, double Q)
{
    auto store = [&](int s, double H)
    {
        const double a0 = 1.0 + H + F;
        st.k0[s] = H / a0;
        st.k1[s] = 2.0 * (F - 1.0) / a0;
        st.k2[s] = (F + 1.0 - H) / a0;
    };
    if (shape <= 0)
    {
        for (int s = 0; s < 3; ++s)
            store(s, W * airFactors[s] / Q);
        st.bpCount = 3;
        return;
    }
    const int N = shape == 1 ? 1 : shape == 2 ? 2 : 4;
    const double S = N == 1 ? 1.41 : N == 2 ? 0.67 : 0.33;
    for (int i = 0; i < N; ++i)
        store(i, W * 2.0 * std::cos((2 * i + 1) * pi / (4.0 * N)) / (S * Q));
    st.bpCount = N;
}

bool sameBand(const Band& a, const Band& b)
{
    return a.on == b.on && a.type == b.type && a.freq == b.freq && a.gain == b.gain && a.q == b.q &&
           a.slope == b.slope && a.shape == b.shape && a.dyn == b.dyn && a.thr == b.thr &&
           a.range == b.range && a.att == b.att && a.rel == b.rel && a.sat == b.sat && a.drive == b.drive &&
           a.satType == b.satType && a.isAuto == b.isAuto;
}

// Whether one smoothing step v += (target - v)·k leaves v exactly as it is.
bool stays(double v, double target, double k)
{
    const double next = v + (target - v) * k;
    return next == v && std::signbit(next) == std::signbit(v);
}

void settle(Engine::BandState::Cache& c, const Band& band, const Settings& set)
{
    c.settled = true;
    c.band = band;
    c.autoAmt = set.autoAmt;
}

// Coefficients that depend only on the chunk length and the sample rate.
void refreshChunkCache(Engine::BandState::Cache& c, double fs, int n)
{
    if (c.fs == fs && c.n == n)
        return;
    if (c.fs != fs)
    {
        c.att = c.rel = -1.0;
        c.satFreq = -1.0;
        c.satRefFreq = -1.0;
    }
    c.fs = fs;
    c.n = n;
    c.kGlide = 1.0 - std::exp(-n / (0.03 * fs));
    c.kSteep = 1.0 - std::exp(-n / (fs * 0.003));
    c.kHarm = 1.0 - std::exp(-n / (fs * 0.02));
}
} // namespace

bool Engine::wideLanes = haveWideLanes();

int butterQ(int slope, const double*& table)
{
    static const double q12[] = {0.70710678};
    static const double q24[] = {0.5411961, 1.30656296};
    static const double q48[] = {0.50979558, 0.60134489, 0.89997622, 2.56291545};
    if (slope <= 0)
    {
        table = q12;
        return 1;
    }
    if (slope == 1)
    {
        table = q24;
        return 2;
    }
    table = q48;
    return 4;
}

int steepBell(double fn, double q, double gainDb, int shape, BQ* out)
{
    using cplx = std::complex<double>;
    const double G = std::pow(10.0, gainDb / 20.0);
    const int N = shape <= 1 ? 2 : shape == 2 ? 4 : 8;

    const double l = std::asinh(1.0 / (2.0 * std::max(q, 0.05)));
    const double fL = clampd(fn * std::exp(-l), 1e-6, 0.49);
    const double o = std::tan(pi * fL);
    const double m = std::tan(pi * fn);
    const double B = m * m / o - o;

    const double rp = std::pow(G, -1.0 / (2.0 * N));
    const double rz = std::pow(G, 1.0 / (2.0 * N));

    // Low-pass prototype root -> its two band-pass roots -> the z plane.
    auto transform = [&](cplx x, cplx(&r)[2])
    {
        const cplx root = std::sqrt(B * B * x * x - 4.0 * m * m);
        const cplx s[2] = {(B * x + root) / 2.0, (B * x - root) / 2.0};
        for (int k = 0; k < 2; ++k)
            r[k] = (1.0 + s[k]) / (1.0 - s[k]);
    };

    auto section = [](cplx pole, cplx zero)
    {
        const double a1 = -2.0 * pole.real();
        const double a2 = std::norm(pole);
        const double z1 = -2.0 * zero.real();
        const double z2 = std::norm(zero);
        // scaled so that the gain at DC is exactly 1
        const double g = (1.0 + a1 + a2) / (1.0 + z1 + z2);
        return BQ{g, g * z1, g * z2, a1, a2};
    };

    for (int v = 1; v <= N / 2; ++v)
    {
        const double w = (2 * v - 1) * pi / (2.0 * N) + pi / 2.0;
        const cplx e = std::polar(1.0, w);
        cplx P[2], Z[2];
        transform(rp * e, P);
        transform(rz * e, Z);
        const bool straight =
            std::abs(P[0] - Z[0]) + std::abs(P[1] - Z[1]) <= std::abs(P[0] - Z[1]) + std::abs(P[1] - Z[0]);
        out[2 * (v - 1)] = section(P[0], straight ? Z[0] : Z[1]);
        out[2 * (v - 1) + 1] = section(P[1], straight ? Z[1] : Z[0]);
    }
    return N;
}

void Engine::resetState(BandState& st)
{
    st = BandState{};
}

void Engine::prepareBand(BandState& st, const Band& band, const Settings& set, int n,
                         std::atomic<float>& published) const
{
    st.fadeTarget = band.on ? 1.0 : 0.0;
    if (!st.active)
    {
        if (!band.on)
            return;
        resetState(st);
        st.fadeTarget = 1.0;
        st.active = true;
    }

    // A settled band asked again with the same values: every step below would
    // leave the state as it is.
    auto& cache = st.cache;
    if (cache.settled && cache.fs == fs && cache.n == n && sameBand(band, cache.band) &&
        set.autoAmt == cache.autoAmt)
    {
        published.store(0.0f, std::memory_order_relaxed);
        return;
    }
    cache.settled = false;

    if (band.type != st.lastType || band.slope != st.lastSlope || band.shape != st.lastShape)
    {
        if (st.lastType != -1)
            clearMemories(st);
        st.lastType = band.type;
        st.lastSlope = band.slope;
        st.lastShape = band.shape;
        st.fresh = true;
    }

    refreshChunkCache(cache, fs, n);

    double targetFreq = std::min((double) band.freq, 0.49 * fs);
    if (!(targetFreq >= 10.0))
        targetFreq = 10.0;
    double targetQ = std::min((double) band.q, 30.0);
    if (!(targetQ >= 0.05))
        targetQ = 0.05;

    // A fresh band is always designed: its sections may belong to another
    // type even when frequency and Q equal the last design.
    bool redesign = st.fresh;
    if (st.fresh)
    {
        st.curFreq = targetFreq;
        st.curQ = targetQ;
    }
    else
    {
        if (cache.targetFreq != targetFreq)
        {
            cache.targetFreq = targetFreq;
            cache.lnTargetFreq = std::log(targetFreq);
        }
        if (cache.targetQ != targetQ)
        {
            cache.targetQ = targetQ;
            cache.lnTargetQ = std::log(targetQ);
        }
        st.curFreq = glide(st.curFreq, targetFreq, cache.lnTargetFreq, cache.kGlide);
        st.curQ = glide(st.curQ, targetQ, cache.lnTargetQ, cache.kGlide);
        redesign = movedBeyond(st.curFreq, st.designedFreq) || movedBeyond(st.curQ, st.designedQ);
    }

    const int type = st.lastType;
    if (redesign)
    {
        const double fn = clampd(st.curFreq / fs, 1e-5, 0.49);
        const double W = std::tan(pi * fn);
        const double F = W * W;
        if (isCut(type))
            designCut(st, type, st.lastSlope, W, F);
        else if (isShelf(type))
            designShelf(st, W, F, st.curQ);
        else
            designBandPasses(st, st.lastShape, W, F, st.curQ);
        st.designedFreq = st.curFreq;
        st.designedQ = st.curQ;
        ++st.designs[0];
    }

    if (isCut(type))
    {
        published.store(0.0f, std::memory_order_relaxed);
        st.fresh = false;
        if (st.curFreq == targetFreq && st.curQ == targetQ)
            settle(cache, band, set);
        return;
    }

    // Dynamics and gain.
    const double a = band.isAuto ? (double) set.autoAmt : 1.0;
    double D = 0.0;
    if (band.dyn)
    {
        const double att = std::max((double) band.att, 0.1);
        const double rel = std::max((double) band.rel, 1.0);
        if (att != cache.att || rel != cache.rel)
        {
            cache.att = att;
            cache.rel = rel;
            st.attCoef = std::exp(-1.0 / (att * 0.001 * fs));
            st.relCoef = std::exp(-1.0 / (fs * rel * 0.001));
        }
        const double E = 10.0 * std::log10(st.level + 1e-24) - band.thr;
        const double k = E > 3.0 ? E : (E > -3.0 ? (E + 3.0) * (E + 3.0) / 12.0 : 0.0);
        const double R = a * band.range;
        const double sign = R > 0.0 ? 1.0 : (R < 0.0 ? -1.0 : 0.0);
        D = sign * std::min(std::abs(R), 0.6 * k);
    }
    published.store((float) D, std::memory_order_relaxed);
    const double T = D + a * band.gain;
    if (T != cache.totalDb)
    {
        cache.totalDb = T;
        st.gainM1Target = std::pow(10.0, T / 20.0) - 1.0;
    }

    const bool steep = type == bandType::bell && st.lastShape >= 1;
    if (steep)
    {
        st.steepGainDb = st.fresh ? T : st.steepGainDb + (T - st.steepGainDb) * cache.kSteep;
        if (redesign || std::abs(st.steepGainDb - st.steepDesignedGainDb) > 0.005)
        {
            st.steepCount = steepBell(clampd(st.curFreq / fs, 1e-5, 0.49), st.curQ, st.steepGainDb,
                                      st.lastShape, st.steep);
            st.steepDesignedGainDb = st.steepGainDb;
            ++st.designs[1];
        }
    }

    // Saturation weights: each harmonic fades out as it nears 0.45·fs.
    const double d = band.sat ? clampd(band.drive / 100.0, 0.0, 1.0) * 0.6 : 0.0;
    const double f = type == bandType::highShelf ? st.curFreq * 1.5 : st.curFreq;
    const int satType = std::clamp(band.satType, 0, 2);
    if (d != cache.satDrive || f != cache.satRefFreq || satType != cache.satType)
    {
        cache.satDrive = d;
        cache.satRefFreq = f;
        cache.satType = satType;
        for (int k = 2; k <= 5; ++k)
            cache.harmTarget[k - 2] =
                d * harmonicWeights[satType][k - 2] * clampd((0.45 * fs - k * f) / (0.05 * fs), 0.0, 1.0);
    }
    const double kh = st.fresh ? 1.0 : cache.kHarm;
    for (int k = 0; k < 4; ++k)
        st.h[k] += (cache.harmTarget[k] - st.h[k]) * kh;

    if (st.curFreq != cache.satFreq)
    {
        cache.satFreq = st.curFreq;
        st.satEnvCoef = 1.0 - std::exp(-1.0 / (std::max(2.0 / st.curFreq, 0.003) * fs));
        st.dcPole = 1.0 - 94.24777960769379 / fs;
    }
    st.fresh = false;

    // Settled when the glides have arrived and no smoothed value would move
    // at the next chunk; the detector moves with the signal.
    bool still = !band.dyn && st.curFreq == targetFreq && st.curQ == targetQ;
    for (int k = 0; k < 4 && still; ++k)
        still = stays(st.h[k], cache.harmTarget[k], cache.kHarm);
    if (still && steep)
        still = stays(st.steepGainDb, T, cache.kSteep);
    if (still)
        settle(cache, band, set);
}

void Engine::processBand(BandState& st, const Band& band, double* x, int channels, double kFade, double kGain,
                         double colour) const
{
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

namespace
{
// A cascade running ahead of the chunks: its output for frames [from, n) was
// computed in one pass with the coefficients and memories it had at `from`.
struct Ahead
{
    bool on = false;
    int from = 0;
    Cascade design;
    double mem[8][2][2];
};

// Brings slot s's memories back to where chunk-by-chunk processing would
// have them after frame `to`: from the state kept at the start of the pass,
// through the same input again. scratch may be the pass's own output buffer,
// whose frames before `to` have been used.
template <class T>
void rewind(Engine::BandState& st, int slot, const Ahead& a, const double (*in)[2], double (*scratch)[2],
            int to, double colour)
{
    double(*mem)[2][2] = Cascade::memoryOf(st, slot);
    std::copy(&a.mem[0][0][0], &a.mem[0][0][0] + a.design.count * 4, &mem[0][0][0]);
    runCascade<T>(a.design, colour, mem, in + a.from, nullptr, scratch + a.from, to - a.from);
}

template <int C>
int runBand(const Engine& engine, Engine::BandState& st, const Band& band, const Settings& set,
            double (*x)[2], int n, double kFade, double kGain, double colour, std::atomic<float>& published)
{
    using T = LaneOf<C>;
    T* const lane = nullptr;
    alignas(16) double in[Engine::maxRun][2];     // the band's input, from the first frame run ahead
    alignas(16) double out[2][Engine::maxRun][2]; // the slots' output run ahead
    Ahead ahead[2];
    int copiedFrom = n;

    // A bell or shelf without dynamics or saturation ends each chunk with a
    // plain mix that nothing later in the run reads back: those mixes wait
    // and run together.
    alignas(16) double fade[Engine::maxRun], gain[Engine::maxRun];
    constexpr int maxChunks = Engine::maxRun / Engine::maxChunk;
    int waiting[maxChunks];
    const double(*waitingSignal[maxChunks])[2];
    bool waitingSteady[maxChunks];
    int waitingCount = 0;
    auto mixWaiting = [&]
    {
        const bool high = st.lastType == bandType::highShelf;
        for (int w = 0; w < waitingCount; ++w)
        {
            const int c0 = waiting[w], end = std::min(c0 + Engine::maxChunk, n);
            const double(*a)[2] = waitingSignal[w] - c0;
            if (waitingSteady[w])
            {
                // a settled band: the same gain and fade for the whole chunk
                const T g = splat(lane, gain[c0]), f = splat(lane, fade[c0]);
                for (int i = c0; i < end; ++i)
                {
                    const T v = load(lane, x[i]);
                    const T band = high ? v - load(lane, a[i]) : load(lane, a[i]);
                    const T mixed = v + g * band;
                    store(x[i], v + (mixed - v) * f);
                }
                continue;
            }
            for (int i = c0; i < end; ++i)
            {
                const T v = load(lane, x[i]);
                const T band = high ? v - load(lane, a[i]) : load(lane, a[i]);
                const T mixed = v + gain[i] * band;
                store(x[i], v + (mixed - v) * fade[i]);
            }
        }
        waitingCount = 0;
    };

    for (int c0 = 0; c0 < n; c0 += Engine::maxChunk)
    {
        const int len = std::min(Engine::maxChunk, n - c0);
        const unsigned designs[2] = {st.designs[0], st.designs[1]};
        const unsigned clears = st.clears;
        engine.prepareBand(st, band, set, len, published);
        if (!st.active)
            continue;

        const double(*chunkAhead[2])[2] = {nullptr, nullptr};
        for (int s = 0; s < 2; ++s)
        {
            Ahead& a = ahead[s];
            const bool kept = st.clears == clears && st.designs[s] == designs[s];
            if (a.on && !kept)
            {
                // new coefficients from this chunk on; cleared memories are already right
                mixWaiting();
                if (st.clears == clears)
                    rewind<T>(st, s, a, in, out[s], c0, colour);
                a.on = false;
            }
            // Run ahead only with sections this design left alone (a glide
            // redesigns every chunk), and not steep sections that follow the
            // detector.
            if (!a.on && kept && (s == 0 || !band.dyn) && n - c0 > len &&
                Cascade::kindOf(st, s, colour) != Cascade::none)
            {
                a.design = Cascade::of(st, s, colour);
                // the first pass over these frames keeps the band's input for a rewind
                double(*keep)[2] = copiedFrom > c0 ? in + c0 : nullptr;
                copiedFrom = std::min(copiedFrom, c0);
                double(*mem)[2][2] = Cascade::memoryOf(st, s);
                std::copy(&mem[0][0][0], &mem[0][0][0] + a.design.count * 4, &a.mem[0][0][0]);
                runCascade<T>(a.design, colour, mem, x + c0, keep, out[s] + c0, n - c0);
                a.on = true;
                a.from = c0;
            }
            if (a.on)
                chunkAhead[s] = out[s] + c0;
        }

        const int type = st.lastType;
        const bool mixLater = !band.dyn && (isShelf(type) || (type == bandType::bell && st.lastShape <= 0)) &&
                              !(st.h[0] + st.h[1] + st.h[2] + st.h[3] > 1e-6);
        if (mixLater)
        {
            // what runChunk does, short of the mix
            const double fadeBefore = st.fade, gainBefore = st.gainM1;
            st.fade = ramp(st.fade, st.fadeTarget, kFade, fade + c0, len);
            st.gainM1 = ramp(st.gainM1, st.gainM1Target, kGain, gain + c0, len);
            waitingSteady[waitingCount] = st.fade == fadeBefore && st.gainM1 == gainBefore &&
                                          fade[c0] == fadeBefore && gain[c0] == gainBefore;
            const double(*a)[2] = chunkAhead[0];
            if (a == nullptr)
            {
                // into the first slot's buffer, whose frames from here on are
                // free until a pass runs ahead from a later chunk
                if (isShelf(type))
                    runBQs<T>(&st.shelf, &st.mem.shelf, 1, x + c0, nullptr, out[0] + c0, len);
                else if (colour != 0.0)
                    runBPs<T, true>(st.k0, st.k1, st.k2, st.bpCount, colour, st.mem.bp, x + c0, nullptr,
                                    out[0] + c0, len);
                else
                    runBPs<T, false>(st.k0, st.k1, st.k2, st.bpCount, colour, st.mem.bp, x + c0, nullptr,
                                     out[0] + c0, len);
                a = out[0] + c0;
            }
            waiting[waitingCount] = c0;
            waitingSignal[waitingCount++] = a;
        }
        else
            runChunk<C>(st, band.dyn, x + c0, len, kFade, kGain, colour, chunkAhead);
        if (st.fadeTarget < 0.5 && st.fade < 1e-4)
        {
            mixWaiting();
            for (int s = 0; s < 2; ++s)
                if (ahead[s].on)
                    rewind<T>(st, s, ahead[s], in, out[s], c0 + len, colour);
            return c0 + len;
        }
    }
    mixWaiting();
    return n;
}
} // namespace

int Engine::processRun(BandState& st, const Band& band, const Settings& set, double (*frames)[2], int n,
                       int channels, double kFade, double kGain, double colour,
                       std::atomic<float>& published) const
{
    if (!st.active && !band.on)
    {
        st.fadeTarget = 0.0; // all that prepareBand does for each chunk of a band at rest
        return n;
    }
    for (int start = 0; start < n;)
    {
        const int len = std::min(maxRun, n - start);
        const int done =
            channels > 1
                ? runBand<2>(*this, st, band, set, frames + start, len, kFade, kGain, colour, published)
                : runBand<1>(*this, st, band, set, frames + start, len, kFade, kGain, colour, published);
        start += done;
        if (done < len)
            return start;
    }
    return n;
}

void Engine::processChunk(BandState& st, const Band& band, double (*frames)[2], int n, int channels,
                          double kFade, double kGain, double colour) const
{
    for (int start = 0; start < n; start += maxChunk)
    {
        const int len = std::min(maxChunk, n - start);
        if (channels > 1)
            runChunk<2>(st, band.dyn, frames + start, len, kFade, kGain, colour);
        else
            runChunk<1>(st, band.dyn, frames + start, len, kFade, kGain, colour);
    }
}
} // namespace keq
