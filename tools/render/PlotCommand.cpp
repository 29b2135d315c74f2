#include "PlotCommand.h"

#include "AudioFiles.h"
#include "Messages.h"
#include "Setup.h"

#include "editor/EQEditor.h"
#include "editor/EditorSnapshot.h"

#include <cstdio>

namespace render
{
namespace
{
// The analyzer eases towards the newest spectrum, so only the end of a long
// file shapes the picture; feeding more only costs time.
constexpr double analyzerSeconds = 10.0;
constexpr double defaultRate = 48000.0;
constexpr int block = 512;

bool writePng(const juce::Image& image, const juce::File& target, juce::String& error)
{
    juce::TemporaryFile temp(target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream stream(temp.getFile());
        juce::PNGImageFormat png;
        if (!stream.openedOk() || !png.writeImageToStream(image, stream))
        {
            error = "cannot write " + target.getFullPathName();
            return false;
        }
    }
    if (!temp.overwriteTargetFileWithTemporary())
    {
        error = "cannot move the finished picture to " + target.getFullPathName();
        return false;
    }
    return true;
}
} // namespace

int runPlot(const Options& o)
{
    juce::String error;
    if (!checkAllowed(o, {"--output", "--sound", "--sound-file", "--set", "--width", "--force"}, error))
        return fail(error);
    if (o.inputs.size() > 1)
        return fail("plot takes at most one input file");
    if (o.out.isEmpty())
        return fail("plot needs an output file: -o OUT.png");
    const auto outFile = fileFromArgument(o.out);
    if (!outFile.hasFileExtension(".png"))
        return fail("the plot is a PNG picture: its name must end in .png");

    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::File inFile;
    if (!o.inputs.isEmpty())
    {
        inFile = fileFromArgument(o.inputs[0]);
        if (sameFile(inFile, outFile))
            return fail("the output " + outFile.getFullPathName() +
                        " is the input file; choose another name");
        reader = openAudio(inFile, error);
        if (reader == nullptr)
            return fail(error);
        if (reader->numChannels > 2)
            return fail(inFile.getFileName() + " has " + juce::String((int) reader->numChannels) +
                        " channels; the equaliser takes mono or stereo");
    }
    if (!checkOutputTarget(outFile, o.force, error))
        return fail(error);

    EQProcessor proc;
    if (!configureProcessor(proc, o, error))
        return fail(error);
    const double rate = reader != nullptr ? reader->sampleRate : defaultRate;
    proc.setRateAndBufferSizeDetails(rate, block);
    proc.prepareToPlay(rate, block);

    auto editor = std::make_unique<EQEditor>(proc);
    if (reader != nullptr)
    {
        const auto length = reader->lengthInSamples;
        const auto count = (int) std::min<juce::int64>(length, (juce::int64)(analyzerSeconds * rate));
        juce::AudioBuffer<float> tail((int) reader->numChannels, count);
        if (!reader->read(tail.getArrayOfWritePointers(), (int) reader->numChannels, length - count, count))
            return fail("reading " + inFile.getFileName() + " failed");
        editorsnapshot::feed(proc, *editor, tail, block);
    }
    else
        editorsnapshot::idle(*editor, 1);

    auto& display = editor->display;
    const float scale = (float) o.width / (float) display.getWidth();
    const auto image = display.createComponentSnapshot(display.getLocalBounds(), true, scale);
    if (!writePng(image, outFile, error))
        return fail(error);
    editor.reset();

    std::printf("%s: %d x %d%s\n", outFile.getFileName().toRawUTF8(), image.getWidth(), image.getHeight(),
                reader != nullptr ? (", spectra of " + inFile.getFileName()).toRawUTF8() : "");
    return 0;
}
} // namespace render
