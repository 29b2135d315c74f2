/*
 * Turns the command line into options and hands them to one of four commands, whose return value
 * becomes the exit status. A line that does not parse exits with 2, and help goes to stdout with
 * 0, both before JUCE is initialised.
 */
#include "AnalyseCommand.h"
#include "CommandLine.h"
#include "Messages.h"
#include "PlotCommand.h"
#include "RenderCommand.h"
#include "SoundsCommand.h"

#include <juce_events/juce_events.h>

#include <cstdio>

int main(int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    render::Options options;
    juce::String error;
    if (!render::parseCommandLine(args, options, error))
    {
        render::fail(error);
        return 2;
    }
    if (options.help || options.command.isEmpty())
    {
        std::fputs(render::helpText().toRawUTF8(), stdout);
        return 0;
    }

    // The processor, its parameters and the offscreen graph need the message
    // manager and the fonts.
    juce::ScopedJuceInitialiser_GUI juceInit;
    render::installInterruptHandler();

    if (options.command == "render")
        return render::runRender(options);
    if (options.command == "analyse")
        return render::runAnalyse(options);
    if (options.command == "sounds")
        return render::runSounds(options);
    // There is no test for the name here: anything but the three above runs as plot.
    return render::runPlot(options);
}
