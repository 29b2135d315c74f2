#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

// Processors and editors need the framework's message manager; one
// initialiser serves every benchmark of the binary.
int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
