/*
 * Draws a text bar on stderr, rewriting one line with carriage returns. Calls to update that would
 * change nothing or come too soon are dropped, and finish wipes the line, at the latest from the
 * destructor.
 */
#include "Progress.h"

#include <cstdio>
#include <unistd.h>

namespace render
{
bool stderrIsTerminal()
{
    return isatty(STDERR_FILENO) == 1;
}

// A total of zero or less becomes 1, as it is divided by later.
Progress::Progress(std::int64_t t, bool show) : total(t > 0 ? t : 1), enabled(show)
{
}

Progress::~Progress()
{
    finish();
}

void Progress::update(std::int64_t done)
{
    if (!enabled)
        return;
    const int percent = (int) (done * 100 / total);
    const auto now = std::chrono::steady_clock::now();
    if (percent == lastPercent || (drawn && now - lastDraw < std::chrono::milliseconds(100)))
        return;
    lastPercent = percent;
    lastDraw = now;
    draw(done);
}

void Progress::draw(std::int64_t done)
{
    constexpr int width = 40;
    const int filled = (int) (done * width / total);
    char bar[width + 1];
    for (int i = 0; i < width; ++i)
        bar[i] = i < filled ? '#' : '.';
    bar[width] = 0;
    std::fprintf(stderr, "\r[%s] %3d%%", bar, (int) (done * 100 / total));
    std::fflush(stderr);
    drawn = true;
}

void Progress::finish()
{
    // The bar takes 47 columns (42 with its brackets, a space, 4 for the percentage), so 48 blanks
    // cover it.
    if (drawn)
    {
        // Clear the bar so the summary starts on a clean line.
        std::fprintf(stderr, "\r%*s\r", 48, "");
        std::fflush(stderr);
        drawn = false;
    }
}
} // namespace render
