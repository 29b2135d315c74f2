#include "PlotCommand.h"

#include "AudioFiles.h"
#include "Messages.h"
#include "Setup.h"

#include "editor/EQEditor.h"
#include "editor/EditorSnapshot.h"
#include "editor/Look.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace render
{
namespace
{
// The picture shows the spectra averaged over the whole file, not the
// analyzer's last moment: a drum file that ends between hits would show none.
// Longer files are averaged over their first part only.
constexpr double maxSeconds = 20.0 * 60.0;
constexpr double defaultRate = 48000.0;
constexpr int block = 512;
// Spectra of a file's silent stretches are left out of the mean, as digital
// silence says nothing about the sound.
constexpr double silentPower = 1e-12;

struct Average
{
    std::vector<double> before, after;
    int count = 0;
};

void addSpectra(Average& a, const Analyzer& an)
{
    if (!an.beforeReady || !an.afterReady)
        return;
    double total = 0.0;
    for (float v : an.before)
        total += v;
    if (!(total > silentPower))
        return;
    a.before.resize(an.before.size(), 0.0);
    a.after.resize(an.after.size(), 0.0);
    for (size_t k = 0; k < an.before.size(); ++k)
        a.before[k] += an.before[k];
    for (size_t k = 0; k < an.after.size(); ++k)
        a.after[k] += an.after[k];
    ++a.count;
}

// Runs the whole file through the processor in host-sized blocks, ticking the
// editor every 33 ms of audio, and sums the spectra the analyzer computes.
bool feedWhole(juce::AudioFormatReader& reader, EQProcessor& proc, EQEditor& ed, Average& avg)
{
    const int channels = juce::jmax(2, proc.getTotalNumInputChannels());
    const auto length =
        std::min<juce::int64>(reader.lengthInSamples, (juce::int64)(maxSeconds * reader.sampleRate));
    const int perTick = (int) (reader.sampleRate * 0.033);
    const int inChannels = (int) juce::jmax(1u, reader.numChannels);
    juce::AudioBuffer<float> in(inChannels, block), buf(channels, block);
    juce::MidiBuffer midi;
    int sinceTick = 0;
    for (juce::int64 pos = 0; pos < length; pos += block)
    {
        const int n = (int) std::min<juce::int64>(block, length - pos);
        if (!reader.read(in.getArrayOfWritePointers(), inChannels, pos, n))
            return false;
        buf.setSize(channels, n, false, false, true);
        buf.clear();
        for (int c = 0; c < 2; ++c)
            buf.copyFrom(c, 0, in, juce::jmin(c, inChannels - 1), 0, n);
        proc.processBlock(buf, midi);
        sinceTick += n;
        if (sinceTick >= perTick)
        {
            sinceTick -= perTick;
            ed.tick();
            addSpectra(avg, ed.analyzer);
        }
    }
    return true;
}

// Sets the display's curves to the mean spectra, as the analyzer would show a
// steady sound (its easing run to the end).
void showAverage(const Average& a, EQEditor& ed)
{
    if (a.count == 0)
        return;
    std::vector<float> before(a.before.size()), after(a.after.size());
    for (size_t k = 0; k < before.size(); ++k)
        before[k] = (float) (a.before[k] / a.count);
    for (size_t k = 0; k < after.size(); ++k)
        after[k] = (float) (a.after[k] / a.count);
    auto& d = ed.display;
    const double fs = ed.analyzer.sampleRate();
    for (int i = 0; i < 120; ++i)
    {
        Analyzer::updateCurve(d.spectrumBefore, before, true, fs, d.plot.getWidth());
        Analyzer::updateCurve(d.spectrumAfter, after, true, fs, d.plot.getWidth());
    }
}

// Says in the picture's corner what the spectra are.
void markAverage(juce::Image& image, const EQDisplay& d, float scale, const juce::String& what)
{
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(scale));
    const auto f = ui::uiFont(juce::jmax(10.5f, ui::minTextPx / scale), false);
    const float w = f.getStringWidthFloat(what) + 16.0f, h = f.getHeight() + 6.0f;
    const juce::Rectangle<float> box(d.plot.getRight() - 52.0f - w, d.plot.getY() + 8.0f, w, h);
    g.setColour(juce::Colour(0xe60b0d10));
    g.fillRoundedRectangle(box, 4.0f);
    g.setColour(juce::Colour(ui::col::muted));
    g.setFont(f);
    g.drawText(what, box, juce::Justification::centred, false);
}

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
    if (!checkAllowed(o, {"--output", "--sound", "--sound-file", "--state", "--set", "--width", "--force"},
                      error))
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
    Average avg;
    if (reader != nullptr)
    {
        if (!feedWhole(*reader, proc, *editor, avg))
            return fail("reading " + inFile.getFileName() + " failed");
        showAverage(avg, *editor);
    }
    else
        editorsnapshot::idle(*editor, 1);

    auto& display = editor->display;
    const float scale = (float) o.width / (float) display.getWidth();
    auto image = display.createComponentSnapshot(display.getLocalBounds(), true, scale);
    if (reader != nullptr)
        markAverage(image, display, scale,
                    avg.count > 0 ? juce::String("Spettri medi di tutto il file: prima e dopo l'EQ")
                                  : juce::String(juce::CharPointer_UTF8(
                                        "Il file \xc3\xa8 tutto silenzio: nessuno spettro")));
    if (!writePng(image, outFile, error))
        return fail(error);
    editor.reset();

    std::printf("%s: %d x %d%s\n", outFile.getFileName().toRawUTF8(), image.getWidth(), image.getHeight(),
                reader != nullptr
                    ? (", spectra averaged over the whole of " + inFile.getFileName()).toRawUTF8()
                    : "");
    return 0;
}
} // namespace render
