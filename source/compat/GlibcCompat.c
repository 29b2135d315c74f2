/* Linked into every binary of a portable build (cmake/Portable.cmake), whose
 * link turns each call of hypot and hypotf into a call of the wrappers here.
 * They call the symbol versions glibc has had since its first x86-64 release,
 * so that the binaries also run on a glibc older than 2.35, which gave these
 * two functions new versions. */

double kesso_glibc_hypot(double, double);
float kesso_glibc_hypotf(float, float);
__asm__(".symver kesso_glibc_hypot, hypot@GLIBC_2.2.5");
__asm__(".symver kesso_glibc_hypotf, hypotf@GLIBC_2.2.5");

double __wrap_hypot(double x, double y)
{
    return kesso_glibc_hypot(x, y);
}

float __wrap_hypotf(float x, float y)
{
    return kesso_glibc_hypotf(x, y);
}

/* The C++ runtime's std::random_device draws from arc4random, new in glibc
 * 2.36; the same kernel source through getrandom (glibc 2.25) serves it. */
#include <errno.h>
#include <stdint.h>
#include <sys/random.h>
#include <time.h>

uint32_t __wrap_arc4random(void)
{
    uint32_t v = 0;
    for (;;)
    {
        const ssize_t got = getrandom(&v, sizeof v, 0);
        if (got == (ssize_t) sizeof v)
            return v;
        if (got < 0 && errno != EINTR)
            break;
    }
    /* No getrandom (a kernel before 3.17): the clock, mixed. */
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    v = (uint32_t) t.tv_nsec ^ (uint32_t) t.tv_sec * 2654435761u;
    v ^= v >> 16;
    v *= 0x45d9f3bu;
    return v ^ (v >> 16);
}
