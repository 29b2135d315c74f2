#pragma once

#include <cstdio>
#include <cstdlib>

// A broken invariant must stop the run with a crash libFuzzer records, in
// every build type.
#define FUZZ_CHECK(cond)                                                                                     \
    do                                                                                                       \
    {                                                                                                        \
        if (!(cond))                                                                                         \
        {                                                                                                    \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);              \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)
