#include "editor/Analyzer.h"
#include "editor/EQEditor.h"
#include "processor/EQProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
void setParam(EQProcessor& p, const juce::String& id, float v)
{
    if (auto* param = p.apvts.getParameter(id))
        param->setValueNotifyingHost(param->convertTo0to1(v));
}

// Eight bands on, four of them dynamic bells, a busy but plausible drum setup.
void eightBands(EQProcessor& p)
{
    const float freqs[8] = {45, 110, 240, 500, 1200, 3100, 7000, 14000};
    const float types[8] = {3, 0, 0, 0, 0, 0, 2, 4};
    for (int b = 0; b < 8; ++b)
    {
        setParam(p, EQProcessor::pid(b, "type"), types[b]);
        setParam(p, EQProcessor::pid(b, "freq"), freqs[b]);
        setParam(p, EQProcessor::pid(b, "gain"), (b % 2 == 0) ? 4.0f : -5.0f);
        setParam(p, EQProcessor::pid(b, "q"), 1.4f);
        setParam(p, EQProcessor::pid(b, "dyn"), (b >= 1 && b <= 4) ? 1.0f : 0.0f);
        setParam(p, EQProcessor::pid(b, "on"), 1.0f);
        p.publishedDyn[(size_t) b].store(b >= 1 && b <= 4 ? -2.0f : 0.0f);
    }
}

void graphPaint(benchmark::State& state)
{
    EQProcessor proc;
    proc.prepareToPlay(48000.0, 512);
    eightBands(proc);
    Params params(proc);
    EQDisplay display(proc, params);
    display.setSize(1016, 400);
    display.hover = 2;
    for (size_t i = 0; i < display.spectrumAfter.size(); ++i)
        display.spectrumBefore[i] = display.spectrumAfter[i] = -40.0f - 20.0f * std::sin((float) i * 0.05f);
    if (state.range(2) != 0)
    {
        // Every analyzer layer on: both peaks a little above the curves, the
        // sidechain's curve crossing the track's (fights in places) and the
        // pointer's readout.
        display.peaks.setHold(PeakHold::forever);
        display.peaks.update(display.spectrumBefore, display.spectrumAfter, 0.0);
        for (auto& v : display.peaks.after)
            v += 4.0f;
        for (auto& v : display.peaks.before)
            v += 6.0f;
        display.spectrumSide.resize(display.spectrumAfter.size());
        for (size_t i = 0; i < display.spectrumSide.size(); ++i)
            display.spectrumSide[i] = -45.0f + 12.0f * std::sin((float) i * 0.021f);
        display.hover = -1;
        display.trackHover({400.0f, 150.0f}, true);
    }
    // The editor scales its content with the window; the display is drawn at
    // the same scale into a window-sized image of its area.
    const float scale = (float) state.range(1) / (float) EQEditor::designW;
    juce::Image img(juce::Image::ARGB, juce::roundToInt(1016 * scale), juce::roundToInt(400 * scale), true,
                    juce::SoftwareImageType());
    const bool cold = state.range(0) == 0;
    float wobble = 0.0f, q = 1.4f;
    for (auto _ : state)
    {
        if (cold) // as after a preset load: every band changed since the last paint
        {
            q = q == 1.4f ? 1.41f : 1.4f;
            for (int b = 0; b < 8; ++b)
                setParam(proc, EQProcessor::pid(b, "q"), q);
        }
        // The four dynamic bells move, as they do while the track plays.
        wobble = wobble > -6.0f ? wobble - 0.1f : 0.0f;
        for (int b = 1; b <= 4; ++b)
            proc.publishedDyn[(size_t) b].store(wobble);
        juce::Graphics g(img);
        g.addTransform(juce::AffineTransform::scale(scale));
        display.paint(g);
        benchmark::ClobberMemory();
    }
}
// First argument 0: every band recomputed (first paint after a change of all
// eight); 1: the usual paint, only the moving dynamic bands recomputed.
// Second: the window width in pixels (1040 is the design size). Third: 1 with
// every analyzer layer (peaks, sidechain and its fights, the pointer's readout).
BENCHMARK(graphPaint)
    ->ArgsProduct({{0, 1}, {EQEditor::designW, 1560}, {0, 1}})
    ->ArgNames({"warm", "window", "layers"})
    ->Unit(benchmark::kMillisecond);

// The response part of the paint alone: eight bands, four dynamic, per column.
void graphCurves(benchmark::State& state)
{
    EQProcessor proc;
    proc.prepareToPlay(48000.0, 512);
    eightBands(proc);
    Params params(proc);
    EQDisplay display(proc, params);
    display.setSize(1016, 400);
    auto frame = display.makeFrame();
    const bool cold = state.range(0) == 0;
    for (auto _ : state)
    {
        if (cold) // every band differs from the one its cached curve was made for
            for (auto& b : frame.bands)
                b.q = b.q == 1.4f ? 1.41f : 1.4f;
        display.computeCurves(frame);
        benchmark::DoNotOptimize(display.curveLive.data());
    }
}
// 0: all eight bands evaluated at every column; 1: all cached, only the product and heights.
BENCHMARK(graphCurves)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void analyzerTick(benchmark::State& state)
{
    EQProcessor proc;
    proc.prepareToPlay(48000.0, 512);
    Analyzer analyzer(proc);
    std::vector<float> before(975, -200.0f), after(975, -200.0f), side(975, -200.0f);
    std::vector<float> block(1600);
    double phase = 0.0;
    // Both rings start full, as after the first few ticks of a playing track.
    std::vector<float> warm(4096, 0.1f);
    proc.preTap.push(warm.data(), nullptr, (int) warm.size());
    proc.postTap.push(warm.data(), nullptr, (int) warm.size());
    proc.sidechainTap.push(warm.data(), nullptr, (int) warm.size());
    for (auto _ : state)
    {
        state.PauseTiming();
        for (auto& v : block)
        {
            v = (float) std::sin(phase);
            phase += 0.0731;
        }
        proc.preTap.push(block.data(), nullptr, (int) block.size());
        proc.postTap.push(block.data(), nullptr, (int) block.size());
        if (state.range(0) != 0)
            proc.sidechainTap.push(block.data(), nullptr, (int) block.size());
        state.ResumeTiming();
        analyzer.tick(before, after, 974.0f, state.range(0) != 0 ? &side : nullptr);
        benchmark::DoNotOptimize(after.data());
    }
    if (!analyzer.beforeReady || !analyzer.afterReady)
        state.SkipWithError("spectra were not computed");
}
// 1: with the sidechain's curve as well.
BENCHMARK(analyzerTick)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void openEditor(benchmark::State& state)
{
    EQProcessor proc;
    proc.prepareToPlay(48000.0, 512);
    eightBands(proc);
    for (auto _ : state)
    {
        auto ed = std::make_unique<EQEditor>(proc);
        benchmark::DoNotOptimize(ed.get());
    }
}
BENCHMARK(openEditor)->Unit(benchmark::kMillisecond);
} // namespace
