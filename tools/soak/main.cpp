// kesso-soak: endurance run of the processor outside CI.
//
//   kesso-soak [--seconds N] [--seed S] [--only session|rates|silence|state]
//
// --seconds sets the audio length of the session part (default 600). Every
// figure is printed with [ok] or [FAIL]; the exit code is 1 when any failed.

#include "RateSweep.h"
#include "SessionSoak.h"
#include "SilenceCheck.h"
#include "StateAbuse.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--state-child") == 0)
        return soak::stateChild(std::atoi(argv[2]), std::strtoull(argv[3], nullptr, 10));

    double seconds = 600.0;
    uint64_t seed = 1;
    juce::String only;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--seed") == 0)
            seed = std::strtoull(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--only") == 0)
            only = argv[i + 1];
    }
    if (!(seconds > 0.0))
    {
        std::fprintf(stderr,
                     "usage: kesso-soak [--seconds N] [--seed S] [--only session|rates|silence|state]\n");
        return 2;
    }

    // The sounds the session saves go to a private home, never the user's.
    char pattern[] = "/tmp/kesso-soak-home-XXXXXX";
    const char* home = mkdtemp(pattern);
    if (home != nullptr)
        setenv("HOME", home, 1);

    bool ok = true;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        const auto want = [&](const char* part) { return only.isEmpty() || only == part; };
        if (want("rates"))
            ok &= soak::runRateSweep();
        if (want("silence"))
            ok &= soak::runSilenceCheck();
        if (want("state"))
            ok &= soak::runStateAbuse("/proc/self/exe", seed);
        if (want("session"))
            ok &= soak::runSession(seconds, seed);
    }
    if (home != nullptr)
        juce::File(home).deleteRecursively();
    std::printf("%s\n", ok ? "soak: all checks passed" : "soak: some checks FAILED");
    return ok ? 0 : 1;
}
