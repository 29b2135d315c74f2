/*
 * Times single keq::response calls at 48 kHz while the frequency sweeps upward, for two shapes of
 * band type 0 and one type 3 band.
 */
#include "dsp/Response.h"

#include <benchmark/benchmark.h>

namespace
{
// One call per pixel column and band on every repaint of the display.
void responseCall(benchmark::State& state)
{
    keq::Band b;
    b.type = 0;
    b.shape = (int) state.range(0);
    b.freq = 1000.0f;
    b.q = 1.4f;
    double f = 20.0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(keq::response(b, 9.0, f, 48000.0));
        // Steps of 1% make about 700 calls per sweep; the last lands slightly above 20000 before
        // the restart.
        f = f < 20000.0 ? f * 1.01 : 20.0;
    }
}
BENCHMARK(responseCall)->Arg(0)->Arg(3)->ArgName("shape");

void responseCut48(benchmark::State& state)
{
    keq::Band b;
    b.type = 3;
    b.slope = 2;
    b.freq = 80.0f;
    double f = 20.0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(keq::response(b, 0.0, f, 48000.0));
        // Varying f spreads the timing over the sweep instead of one frequency.
        f = f < 20000.0 ? f * 1.01 : 20.0;
    }
}
BENCHMARK(responseCut48);
} // namespace
