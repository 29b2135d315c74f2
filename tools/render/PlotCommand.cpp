/*
 * Draws the equaliser's display into a PNG, with the mean spectra of a track and its sidechain
 * when files are given. The audio runs through a real processor while an offscreen editor is
 * ticked by hand; after each tick the analyzer's spectra are added to an Average, whose means then
 * replace the display's curves before the snapshot. Checks on arguments and files come first, then
 * bus layout, preparation, editor, feeding and picture, in that order. Without an input only the
 * idle editor is drawn.
 */
#include "PlotCommand.h"

#include "AudioFiles.h"
#include "Messages.h"
#include "Setup.h"

#include "editor/AnalyzerControls.h"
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

// Running sums per spectrum bin, with the number of spectra in them. The before and after sums
// share one count, while the sidechain has its own, as it is left out at other moments.
struct Average
{
    std::vector<double> before, after, side;
    int count = 0, sideCount = 0;
};

// Sums in double; an empty spectrum totals 0 and so counts as silent.
double totalOf(const std::vector<float>& s)
{
    double total = 0.0;
    for (float v : s)
        total += v;
    return total;
}

void addTo(std::vector<double>& sum, const std::vector<float>& s)
{
    // The first call fills the sum with zeros; later calls keep its values, provided the
    // spectrum's length stays the same.
    sum.resize(s.size(), 0.0);
    for (size_t k = 0; k < s.size(); ++k)
        sum[k] += s[k];
}

// Each file's silent stretches are left out of its own mean: the sidechain's
// hits and the track's need not come at the same time.
void addSpectra(Average& a, const Analyzer& an, bool withSide)
{
    // Nothing is counted until both spectra exist, so the two sums cover the same moments.
    if (!an.beforeReady || !an.afterReady)
        return;
    // This stands before the return for a silent track, which would otherwise drop the sidechain
    // too. The ring must have been filled once, so that no spectrum from a part-filled one enters
    // the mean.
    if (withSide && an.fillSide >= (int) an.ringSide.size() && !an.ringSide.empty() &&
        totalOf(an.side) > silentPower)
    {
        addTo(a.side, an.side);
        ++a.sideCount;
    }
    // The sound before the equaliser decides for both: where the processing silences the track,
    // the after spectrum still counts and lowers its mean.
    if (!(totalOf(an.before) > silentPower))
        return;
    addTo(a.before, an.before);
    addTo(a.after, an.after);
    ++a.count;
}

// Runs the whole file (and the sidechain beside it, silent after its end)
// through the processor in host-sized blocks, ticking the editor every 33 ms
// of audio, and sums the spectra the analyzer computes.
bool feedWhole(juce::AudioFormatReader& reader, juce::AudioFormatReader* sidechain, EQProcessor& proc,
               EQEditor& ed, Average& avg)
{
    // The loop below writes channels 0 and 1 whatever the layout, so there have to be at least
    // two.
    const int channels = juce::jmax(2, proc.getTotalNumInputChannels());
    const auto length =
        std::min<juce::int64>(reader.lengthInSamples, (juce::int64)(maxSeconds * reader.sampleRate));
    // At 44.1 kHz a tick is due every 1455 samples. Three blocks make 1536, so the first comes
    // then, and the 81 samples over are carried into the next count, which keeps the mean interval
    // right.
    const int perTick = (int) (reader.sampleRate * 0.033);
    const int inChannels = (int) juce::jmax(1u, reader.numChannels);
    const int scChannels = sidechain != nullptr ? (int) juce::jmax(1u, sidechain->numChannels) : 1;
    // First sidechain channel in the processor's combined buffer, or -1 for none; the sidechain
    // bus must already be on.
    const int scAt = sidechain != nullptr ? proc.getChannelIndexInProcessBlockBuffer(true, 1, 0) : -1;
    juce::AudioBuffer<float> in(inChannels, block), sc(scChannels, block), buf(channels, block);
    juce::MidiBuffer midi;
    int sinceTick = 0;
    for (juce::int64 pos = 0; pos < length; pos += block)
    {
        const int n = (int) std::min<juce::int64>(block, length - pos);
        if (!reader.read(in.getArrayOfWritePointers(), inChannels, pos, n))
            return false;
        // The last block may be shorter, and the processor takes the length from the buffer: 1300
        // samples go in as 512, 512 and 276.
        buf.setSize(channels, n, false, false, true);
        buf.clear();
        // A mono file goes to both channels, as jmin keeps the source at its only one.
        for (int c = 0; c < 2; ++c)
            buf.copyFrom(c, 0, in, juce::jmin(c, inChannels - 1), 0, n);
        if (scAt >= 0)
        {
            // read() fills what lies past the file's end with silence
            if (!sidechain->read(sc.getArrayOfWritePointers(), scChannels, pos, n))
                return false;
            for (int c = 0; c < 2 && scAt + c < channels; ++c)
                buf.copyFrom(scAt + c, 0, sc, juce::jmin(c, scChannels - 1), 0, n);
        }
        proc.processBlock(buf, midi);
        sinceTick += n;
        if (sinceTick >= perTick)
        {
            sinceTick -= perTick;
            ed.tick();
            addSpectra(avg, ed.analyzer, scAt >= 0);
        }
    }
    return true;
}

// Sets the display's curves to the mean spectra, as the analyzer would show a
// steady sound (its easing run to the end).
void showAverage(const Average& a, EQEditor& ed)
{
    // Without one counted spectrum the curves are left alone, which also avoids a division by
    // zero.
    if (a.count == 0)
        return;
    const auto mean = [](const std::vector<double>& sum, int count)
    {
        std::vector<float> m(sum.size());
        for (size_t k = 0; k < m.size(); ++k)
            m[k] = (float) (sum[k] / count);
        return m;
    };
    const auto before = mean(a.before, a.count), after = mean(a.after, a.count);
    auto& d = ed.display;
    const double fs = ed.analyzer.sampleRate();
    for (int i = 0; i < 120; ++i)
    {
        Analyzer::updateCurve(d.spectrumBefore, before, true, fs, d.plot.getWidth());
        Analyzer::updateCurve(d.spectrumAfter, after, true, fs, d.plot.getWidth());
    }
    if (a.sideCount == 0 || d.spectrumSide.size() != d.spectrumAfter.size())
        return;
    const auto side = mean(a.side, a.sideCount);
    for (int i = 0; i < 120; ++i)
        Analyzer::updateCurve(d.spectrumSide, side, true, fs, d.plot.getWidth());
}

// Says in the picture's corner what the spectra are.
void markAverage(juce::Image& image, const EQDisplay& d, float scale, const juce::String& what)
{
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(scale));
    // Dividing by the scale undoes the transform, so the text is never under minTextPx pixels in
    // the image: at scale 0.5 the font is at least twice minTextPx.
    const auto f = ui::uiFont(juce::jmax(10.5f, ui::minTextPx / scale), false);
    const float w = f.getStringWidthFloat(what) + 16.0f, h = f.getHeight() + 6.0f;
    // Under the named fight, which takes the corner when there is one.
    const auto fight = d.fightBox();
    const float y = fight.isEmpty() ? d.plot.getY() + 8.0f : fight.getBottom() + 4.0f;
    const juce::Rectangle<float> box(d.plot.getRight() - 52.0f - w, y, w, h);
    g.setColour(juce::Colour(0xe60b0d10));
    g.fillRoundedRectangle(box, 4.0f);
    g.setColour(juce::Colour(ui::col::muted));
    g.setFont(f);
    g.drawText(what, box, juce::Justification::centred, false);
}

// Writes to a temporary file and swaps it in only when complete, so a failed write leaves an older
// picture at the target as it was.
bool writePng(const juce::Image& image, const juce::File& target, juce::String& error)
{
    juce::TemporaryFile temp(target, juce::TemporaryFile::useHiddenFile);
    {
        // The braces end the stream's life, which flushes and closes the file before it is moved.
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
    // Render's --block, --bits and --listen are not taken: the plot runs fixed blocks of 512.
    if (!checkAllowed(
            o,
            {"--output", "--sound", "--sound-file", "--state", "--set", "--sidechain", "--width", "--force"},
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
        // Checked before anything is opened, as the finished picture replaces whatever has the
        // output's name.
        if (sameFile(inFile, outFile))
            return fail("the output " + outFile.getFullPathName() +
                        " is the input file; choose another name");
        reader = openAudio(inFile, error);
        if (reader == nullptr)
            return fail(error);
        // feedWhole copies two channels at most, so a third would go unheard.
        if (reader->numChannels > 2)
            return fail(inFile.getFileName() + " has " + juce::String((int) reader->numChannels) +
                        " channels; the equaliser takes mono or stereo");
    }
    std::unique_ptr<juce::AudioFormatReader> scReader;
    juce::File scFile;
    if (o.sidechain.isNotEmpty())
    {
        if (reader == nullptr)
            return fail("plot --sidechain draws the sidechain beside a track: name the track IN too");
        scFile = fileFromArgument(o.sidechain);
        scReader = openSidechain(scFile, error, outFile, reader.get(), inFile.getFileName());
        if (scReader == nullptr)
            return fail(error);
        if (scReader->lengthInSamples < reader->lengthInSamples)
            warn("the sidechain is shorter than the input: silence follows its end");
    }
    if (!checkOutputTarget(outFile, o.force, error))
        return fail(error);

    EQProcessor proc;
    if (!configureProcessor(proc, o, error))
        return fail(error);
    if (scReader != nullptr)
    {
        auto layout = proc.getBusesLayout();
        // The bus is stereo even for a mono sidechain, which feedWhole copies to both sides. The
        // layout is set before prepareToPlay, so the processor is prepared for these channels.
        layout.getChannelSet(true, 1) = juce::AudioChannelSet::stereo();
        if (layout.inputBuses.size() < 2 || !proc.setBusesLayout(layout))
            return fail("the processor refuses a sidechain");
        // The sidechain's curve beside the track's, as its button in the editor draws it.
        proc.apvts.state.setProperty(AnalyzerControls::sideId, 1, nullptr);
    }
    const double rate = reader != nullptr ? reader->sampleRate : defaultRate;
    proc.setRateAndBufferSizeDetails(rate, block);
    proc.prepareToPlay(rate, block);

    auto editor = std::make_unique<EQEditor>(proc);
    Average avg;
    if (reader != nullptr)
    {
        if (!feedWhole(*reader, scReader.get(), proc, *editor, avg))
            return fail("reading " + inFile.getFileName() + (scReader != nullptr ? " or its sidechain" : "") +
                        " failed");
        showAverage(avg, *editor);
    }
    else
        editorsnapshot::idle(*editor, 1);

    auto& display = editor->display;
    // The width decides the size and the height follows: a display 1000 wide and --width 2000 give
    // a scale of 2.
    const float scale = (float) o.width / (float) display.getWidth();
    auto image = display.createComponentSnapshot(display.getLocalBounds(), true, scale);
    const bool sideShown = scReader != nullptr && avg.sideCount > 0 && !display.spectrumSide.empty();
    if (reader != nullptr)
    {
        // Picks the label by what was counted: no track spectrum, both files, or the track alone.
        // The last also stands for a silent sidechain, which the next step adds.
        juce::String what =
            avg.count == 0
                ? juce::String(juce::CharPointer_UTF8("Il file \xc3\xa8 tutto silenzio: nessuno spettro"))
            : sideShown ? juce::String("Spettri medi di tutti e due i file: prima e dopo l'EQ, "
                                       "e la sidechain")
                        : juce::String("Spettri medi di tutto il file: prima e dopo l'EQ");
        if (scReader != nullptr && avg.sideCount == 0)
            what << juce::String(juce::CharPointer_UTF8(" (la sidechain \xc3\xa8 tutta silenzio)"));
        markAverage(image, display, scale, what);
    }
    if (!writePng(image, outFile, error))
        return fail(error);

    juce::String said;
    if (reader != nullptr)
        said << ", spectra averaged over the whole of " << inFile.getFileName();
    if (scReader != nullptr)
    {
        said << (sideShown ? " and of the sidechain " + scFile.getFileName()
                           : "; the sidechain " + scFile.getFileName() + " is all silence");
        if (sideShown)
        {
            // Read while the editor still exists, as the display belongs to it.
            const auto fight = display.fightText();
            said << (fight.isNotEmpty() ? "; the loudest fight: " + fight
                                        : juce::String("; no fight (nowhere are both above -60 dB "
                                                       "and within 6 dB of each other)"));
        }
    }
    // The display reference must not be used from here on; the image is not part of the editor, so
    // its size can still be printed.
    editor.reset();
    std::printf("%s: %d x %d%s\n", outFile.getFileName().toRawUTF8(), image.getWidth(), image.getHeight(),
                said.toRawUTF8());
    return 0;
}
} // namespace render
