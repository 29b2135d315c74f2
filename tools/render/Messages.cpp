/*
 * Formats the tool's messages and peak levels, and turns SIGINT and SIGTERM into a flag that long
 * loops can poll.
 */
#include "Messages.h"

#include <cmath>
#include <csignal>
#include <cstdio>

namespace render
{
std::atomic<bool> interrupted{false};

namespace
{
extern "C" void onInterrupt(int)
{
    interrupted.store(true);
}
} // namespace

void installInterruptHandler()
{
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
}

void warn(const juce::String& text)
{
    std::fprintf(stderr, "kesso-render: warning: %s\n", text.toRawUTF8());
}

int fail(const juce::String& text)
{
    std::fprintf(stderr, "kesso-render: error: %s\n", text.toRawUTF8());
    return 1;
}

juce::String dbfs(double peak)
{
    // Written as a negation so that NaN ends here too, beside zero and negative peaks.
    if (!(peak > 0.0))
        return "-inf dBFS";
    const double db = std::round(200.0 * std::log10(peak)) / 10.0;
    // A peak of 0.999 is -0.09 dB and rounds to -0.0, which equals 0.0 and so prints without a
    // sign.
    if (db == 0.0)
        return "0.0 dBFS";
    return (db > 0.0 ? "+" : "") + juce::String(db, 1) + " dBFS";
}
} // namespace render
