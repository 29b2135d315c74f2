#include "PlotCommand.h"

#include "Messages.h"

namespace render
{
int runPlot(const Options&)
{
    return fail("plot is not available yet");
}
} // namespace render
