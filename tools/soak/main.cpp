// kesso-soak: endurance run of the processor outside CI.
//
//   kesso-soak [--seconds N] [--seed S] [--only session|rates|silence|state|automation]
//
// --seconds sets the audio length of the session part (default 600). Every
// figure is printed with [ok] or [FAIL]; the exit code is 1 when any failed,
// 2 for a command line it cannot use (after printing the usage).

#include "AutomationSweep.h"
#include "RateSweep.h"
#include "SessionSoak.h"
#include "SilenceCheck.h"
#include "StateAbuse.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
const char* const usage =
    "usage: kesso-soak [--seconds N] [--seed S] [--only session|rates|silence|state|automation]\n"
    "  --seconds N  audio length of the session part in seconds (default 600)\n"
    "  --seed S     seed of the session's input, automation and loads (default 1)\n"
    "  --only PART  run one part only\n"
    "  --help       print this and exit\n";
} // namespace

// Parts run in a fixed order with the session last, whatever the order of the options. When an
// option is repeated, its last value wins.
int main(int argc, char** argv)
{
    // Checked before the option loop, which would reject this flag. The child therefore returns
    // without making a temporary home or starting JUCE here. With "--state-child 120 7" it runs
    // from case 120 with seed 7.
    if (argc == 4 && std::strcmp(argv[1], "--state-child") == 0)
        return soak::stateChild(std::atoi(argv[2]), std::strtoull(argv[3], nullptr, 10));

    double seconds = 600.0;
    uint64_t seed = 1;
    juce::String only;
    // Keep these in step with the want() calls below: a name listed only here would be accepted,
    // run nothing and exit with 0.
    const char* const parts[] = {"session", "rates", "silence", "state", "automation"};
    for (int i = 1; i < argc; ++i)
    {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)
        {
            std::printf("%s", usage);
            return 0;
        }
        // Null when the option is the last argument, so a trailing "--seed" fails every branch
        // below and ends in the usage text.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool valid = value != nullptr;
        if (valid && std::strcmp(arg, "--seconds") == 0)
        {
            char* end = nullptr;
            seconds = std::strtod(value, &end);
            // "10s" fails because parsing stops at the s, and an empty value because nothing is
            // parsed. strtod also reads "inf" and "nan", which isfinite turns away.
            valid = end != value && *end == '\0' && std::isfinite(seconds) && seconds > 0.0;
        }
        else if (valid && std::strcmp(arg, "--seed") == 0)
        {
            char* end = nullptr;
            seed = std::strtoull(value, &end, 10);
            // strtoull accepts a minus sign and wraps, so "-1" would otherwise become
            // 18446744073709551615.
            valid = end != value && *end == '\0' && value[0] != '-';
        }
        else if (valid && std::strcmp(arg, "--only") == 0)
        {
            only = value;
            valid = std::any_of(std::begin(parts), std::end(parts), [&](const char* p) { return only == p; });
        }
        else
            valid = false;
        if (!valid)
        {
            const bool known = std::strcmp(arg, "--seconds") == 0 || std::strcmp(arg, "--seed") == 0 ||
                               std::strcmp(arg, "--only") == 0;
            if (!known)
                std::fprintf(stderr, "kesso-soak: unknown option '%s'\n%s", arg, usage);
            else
                std::fprintf(stderr, "kesso-soak: %s needs %s\n%s", arg,
                             std::strcmp(arg, "--only") == 0 ? "one of the parts below"
                                                             : "a number (seconds above 0)",
                             usage);
            return 2;
        }
        // Steps over the value just used; the loop's own increment then reaches the next option.
        ++i;
    }

    // The sounds the session saves go to a private home, never the user's.
    char pattern[] = "/tmp/kesso-soak-home-XXXXXX";
    // mkdtemp fills in the X's in place, so pattern must be a writable array and outlive home,
    // which points into it.
    const char* home = mkdtemp(pattern);
    if (home != nullptr)
        setenv("HOME", home, 1);

    bool ok = true;
    {
        // The inner block shuts JUCE down before the temporary home is deleted.
        juce::ScopedJuceInitialiser_GUI juceInit;
        const auto want = [&](const char* part) { return only.isEmpty() || only == part; };
        // The call is always evaluated with &=, so a failed part does not stop the later ones.
        if (want("rates"))
            ok &= soak::runRateSweep();
        if (want("silence"))
            ok &= soak::runSilenceCheck();
        // This path names the running binary, so a child started from it enters main again.
        if (want("state"))
            ok &= soak::runStateAbuse("/proc/self/exe", seed);
        if (want("automation"))
            ok &= soak::runAutomation();
        if (want("session"))
            ok &= soak::runSession(seconds, seed);
    }
    if (home != nullptr)
        juce::File(home).deleteRecursively();
    std::printf("%s\n", ok ? "soak: all checks passed" : "soak: some checks FAILED");
    return ok ? 0 : 1;
}
