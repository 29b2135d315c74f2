/*
 * Runs one audio file through the equaliser and writes the result lined up with the input.
 * Arguments, files, format and output are checked before the processor is built; then come bus
 * layout, preparation, the listening mode, a silent preroll and the main loop, in that order. One
 * buffer carries input, sidechain and output, as the processor works in place. The output takes
 * its final name only on commit, so a run that ends before it leaves no finished file.
 */
#include "RenderCommand.h"

#include "AudioFiles.h"
#include "Messages.h"
#include "Progress.h"
#include "Setup.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace render
{
namespace
{
// Files shorter than this finish before a progress bar would be read.
constexpr double progressMinSeconds = 5.0;

// Silence the processor runs on before the file, as in a session that is
// already playing: the fade-ins of the bands (20 ms time constant) and of the
// anti-bleed are over when the first sample of the file arrives, so its
// first hit is treated like any other.
constexpr double prerollSeconds = 0.5;

// Any count but 1 becomes stereo; runRender has refused inputs of more than two channels by then.
juce::AudioChannelSet channelSetFor(int channels)
{
    return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}

bool setLayout(EQProcessor& proc, int channels, int sidechainChannels, juce::String& error)
{
    auto layout = proc.getBusesLayout();
    // Input and output get the same width, so a mono file stays mono. The sidechain bus is
    // switched off when there is nothing to feed it.
    layout.getChannelSet(true, 0) = channelSetFor(channels);
    layout.getChannelSet(false, 0) = channelSetFor(channels);
    if (layout.inputBuses.size() > 1)
        layout.getChannelSet(true, 1) =
            sidechainChannels > 0 ? channelSetFor(sidechainChannels) : juce::AudioChannelSet::disabled();
    if (!proc.setBusesLayout(layout))
    {
        error = "the processor refuses " + juce::String(channels) + " channel(s) with a " +
                juce::String(sidechainChannels) + "-channel sidechain";
        return false;
    }
    return true;
}

// Looks at the first channels only, so the sidechain channels behind them stay out of the peak.
float peakOf(const juce::AudioBuffer<float>& b, int channels, int start, int n)
{
    float peak = 0.0f;
    for (int c = 0; c < channels; ++c)
        peak = std::max(peak, b.getMagnitude(c, start, n));
    return peak;
}

// The listening mode named on the command line; false with a message when the
// name means none.
bool parseListen(const juce::String& text, int& band, int& source, juce::String& error)
{
    const auto t = text.trim().toLowerCase();
    // Both results start as no mode, and at most one is then changed. Case and outer spaces do not
    // count: " Band:3 " gives band 2, counted from 0. The length test allows two digits at most,
    // before the value is checked against numBands.
    band = -1;
    source = Monitoring::normal;
    if (t == "removed")
        source = Monitoring::removed;
    else if (t == "detector")
        source = Monitoring::detector;
    else if (t.startsWith("band:") && t.substring(5).containsOnly("0123456789") && t.length() > 5 &&
             t.length() < 8 && t.substring(5).getIntValue() >= 1 &&
             t.substring(5).getIntValue() <= keq::numBands)
        band = t.substring(5).getIntValue() - 1;
    else
    {
        error = "--listen takes band:1 to band:8, removed or detector, got \"" + text + "\"";
        return false;
    }
    return true;
}

juce::String describeBits(const juce::AudioFormatReader& r)
{
    return juce::String((int) r.bitsPerSample) + (r.usesFloatingPointData ? "-bit float" : "-bit");
}
} // namespace

int runRender(const Options& o)
{
    juce::String error;
    if (!checkAllowed(o,
                      {"--output", "--sound", "--sound-file", "--state", "--set", "--sidechain", "--block",
                       "--bits", "--listen", "--force"},
                      error))
        return fail(error);
    if (o.inputs.size() != 1)
        return fail(o.inputs.isEmpty() ? "render needs an input file" : "render takes one input file");
    if (o.out.isEmpty())
        return fail("render needs an output file: -o OUT");

    const auto inFile = fileFromArgument(o.inputs[0]);
    const auto outFile = fileFromArgument(o.out);
    if (sameFile(inFile, outFile))
        return fail("the output " + outFile.getFullPathName() + " is the input file; choose another name");

    int listenBand = -1, monitorSource = Monitoring::normal;
    if (o.listen.isNotEmpty() && !parseListen(o.listen, listenBand, monitorSource, error))
    {
        fail(error);
        return 2; // a malformed command line, as --help says
    }

    auto reader = openAudio(inFile, error);
    if (reader == nullptr)
        return fail(error);
    const int channels = (int) reader->numChannels;
    const double rate = reader->sampleRate;
    if (channels > 2)
        return fail(inFile.getFileName() + " has " + juce::String(channels) +
                    " channels; the equaliser takes mono or stereo");

    std::unique_ptr<juce::AudioFormatReader> scReader;
    int scChannels = 0;
    if (o.sidechain.isNotEmpty())
    {
        scReader =
            openSidechain(fileFromArgument(o.sidechain), error, outFile, reader.get(), inFile.getFileName());
        if (scReader == nullptr)
            return fail(error);
        scChannels = (int) scReader->numChannels;
        if (scReader->lengthInSamples < reader->lengthInSamples)
            warn("the sidechain is shorter than the input: silence follows its end");
    }

    auto* format = formatForOutput(outFile, error);
    if (format == nullptr)
        return fail(error);
    juce::String bitsWarning;
    // Float input counts as 32 bits. A result of 0 from chooseBitDepth below is its failure, not a
    // depth.
    const int inBits = reader->usesFloatingPointData ? 32 : (int) reader->bitsPerSample;
    const int bits = chooseBitDepth(*format, inBits, o.bits, bitsWarning, error);
    if (bits == 0)
        return fail(error);
    if (!checkOutputTarget(outFile, o.force, error))
        return fail(error);

    EQProcessor proc;
    if (!configureProcessor(proc, o, error))
        return fail(error);
    if (scReader != nullptr)
    {
        // Only a warning, and the render goes on. The raw values are floats: ab_on counts as on
        // above 0.5, and mode 1 is the one that listens to the sidechain.
        auto* abOn = proc.apvts.getRawParameterValue("ab_on");
        auto* abMode = proc.apvts.getRawParameterValue("ab_mode");
        if (abOn->load() <= 0.5f || (int) abMode->load() != 1)
            warn("a sidechain is fed but the anti-bleed does not listen to it (set ab_on=1 and ab_mode=1)");
    }
    if (!setLayout(proc, channels, scChannels, error))
        return fail(error);
    // Held back until here, so a run refused by one of the checks above shows no warning about
    // bits.
    if (bitsWarning.isNotEmpty())
        warn(bitsWarning);

    const int block = o.block;
    proc.setRateAndBufferSizeDetails(rate, block);
    proc.prepareToPlay(rate, block);
    // Set after preparing, which ends every mode; the preroll covers its fade-in.
    if (listenBand >= 0)
        proc.monitoring.auditionBand(listenBand, true);
    else if (monitorSource == Monitoring::removed)
        proc.monitoring.monitorRemoved(true);
    else if (monitorSource == Monitoring::detector)
        proc.monitoring.monitorDetector(true);

    // Declared before the writer, so on an early return the writer is destroyed first and then the
    // output it wrote to.
    SafeOutput safe(outFile);
    auto formatWriter = safe.createWriter(*format, rate, channels, bits, error);
    if (formatWriter == nullptr)
        return fail(error);
    SampleWriter writer(std::move(formatWriter), channels, bits);

    const auto started = std::chrono::steady_clock::now();
    const juce::int64 total = reader->lengthInSamples;
    // The sidechain's channels follow the main ones in the buffer: index 1 after a mono input, 2
    // after a stereo one.
    const int scOffset = proc.getChannelIndexInProcessBlockBuffer(true, 1, 0);
    juce::AudioBuffer<float> buffer(
        std::max(proc.getTotalNumInputChannels(), proc.getTotalNumOutputChannels()), block);
    juce::MidiBuffer midi;
    Progress progress(total, stderrIsTerminal() && (double) total / rate > progressMinSeconds);

    // Blocks of silence whose output is thrown away. At 44.1 kHz this is 22050 samples: with
    // blocks of 512, 43 whole ones and a last of 34.
    const int preroll = (int) std::lround(prerollSeconds * rate);
    for (int done = 0, n = 0; done < preroll; done += n)
    {
        n = std::min(block, preroll - done);
        buffer.setSize(buffer.getNumChannels(), n, true, false, true);
        buffer.clear();
        proc.processBlock(buffer, midi);
    }
    // The processor is fed latency extra samples of silence and the first
    // latency samples it returns are dropped, so OUT lines up with IN.
    proc.handleAsyncUpdate(); // no message loop runs here
    // Read once, after the preroll and the update; the loop's end and the dropped start both rest
    // on this value, so it has to hold for the whole file.
    const int latency = proc.getLatencySamples();
    float inPeak = 0.0f, outPeak = 0.0f;
    juce::int64 written = 0;
    for (juce::int64 pos = 0; pos < total + latency;)
    {
        // Asked once per block, so a stop takes effect between blocks.
        if (interrupted.load())
            return fail("interrupted; nothing was written");
        const int n = (int) std::min<juce::int64>(block, total + latency - pos);
        // Resizes within the first allocation: the length has to follow each block, since the
        // processor takes it from the buffer.
        buffer.setSize(buffer.getNumChannels(), n, true, false, true);
        // The buffer still holds the last block's output; clearing covers the channels no reader
        // fills.
        buffer.clear();
        // Past the end of the file the reader gives silence, which supplies the extra samples for
        // the latency.
        if (!reader->read(buffer.getArrayOfWritePointers(), channels, pos, n))
            return fail("reading " + inFile.getFileName() + " failed at sample " + juce::String(pos));
        if (scReader != nullptr &&
            !scReader->read(buffer.getArrayOfWritePointers() + scOffset, scChannels, pos, n))
            return fail("reading the sidechain failed at sample " + juce::String(pos));
        // Measured before processBlock, which overwrites the input.
        inPeak = std::max(inPeak, peakOf(buffer, channels, 0, n));

        proc.processBlock(buffer, midi);

        // Output sample pos + i belongs at pos + i - latency in OUT.
        const juce::int64 first = std::max<juce::int64>(pos, latency);
        const juce::int64 last = std::min<juce::int64>(pos + n, total + latency);
        // Nothing is kept while a block lies wholly inside the latency. With latency 700 and
        // blocks of 512 the first is dropped and the second keeps 324 samples from index 188; over
        // the whole loop of total + latency samples exactly total are written.
        if (last > first)
        {
            const int start = (int) (first - pos), count = (int) (last - first);
            outPeak = std::max(outPeak, peakOf(buffer, channels, start, count));
            if (!writer.write(buffer, start, count))
                return fail("writing " + outFile.getFileName() + " failed (disk full?)");
            written += count;
        }
        // Counts samples written, so the bar ends at total, not at total + latency.
        progress.update(written);
        pos += n;
    }
    progress.finish();

    writer.close(); // completes the header before the rename
    if (!safe.commit(error))
        return fail(error);

    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double seconds = (double) total / rate;
    const double speed = wall > 0.0 ? seconds / wall : 0.0;
    // The peak named here is the one before clipping; the file has been committed and stays.
    if (writer.clippedSamples() > 0)
        warn(juce::String(writer.clippedSamples()) + " samples peak above full scale (" + dbfs(outPeak) +
             ") and were clipped in the " + juce::String(bits) +
             "-bit file; lower \"out\" or write 32-bit WAV");

    // The speed has one decimal below 10 and none from there on: 8.43 prints as 8.4x, 84.3 as 84x.
    std::printf("%s -> %s: %.2f s, %d Hz, %d ch, %s in, %d-bit out; peak in %s, out %s; latency %d samples "
                "compensated; %.*fx realtime\n",
                inFile.getFileName().toRawUTF8(), outFile.getFileName().toRawUTF8(), seconds, (int) rate,
                channels, describeBits(*reader).toRawUTF8(), bits, dbfs(inPeak).toRawUTF8(),
                dbfs(outPeak).toRawUTF8(), latency, speed < 10.0 ? 1 : 0, speed);
    if (o.listen.isNotEmpty())
        std::printf("OUT holds what --listen %s hears, not the processed sound\n",
                    o.listen.trim().toRawUTF8());
    return 0;
}
} // namespace render
