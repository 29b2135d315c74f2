/*
 * Opens sound files for reading, checks output names and writes samples through a temporary file.
 * On the way in, the length a header claims is cut down to what the file really holds, and a
 * sidechain has to meet further limits. On the way out, a format and bit depth are chosen,
 * SafeOutput makes a writer on the temporary file, SampleWriter feeds it, and commit puts the
 * result in the target's place. The writer has to be destroyed before commit, since that is when
 * its header and last bytes are finished. Failures come back as null, 0 or false, with the reason
 * in error where the function takes one.
 */
#include "AudioFiles.h"
#include "Messages.h"

#include <cmath>
#include <filesystem>
#include <system_error>

namespace render
{
namespace
{
struct SampleData
{
    bool found = false;
    juce::int64 start = 0; // where the first sample frame begins in the file
};

// Where the samples of a WAV (RIFF, RF64) or AIFF file begin, from a walk over
// its chunks; not found for other formats or a file whose chunks break off.
SampleData findSampleData(const juce::File& file)
{
    SampleData d;
    juce::FileInputStream in(file);
    if (!in.openedOk())
        return d;
    const auto size = in.getTotalLength();
    // Both families open with a 4-byte id, a 4-byte size and a 4-byte kind, so the first chunk
    // starts at byte 12.
    char head[12] = {};
    if (in.read(head, 12) != 12)
        return d;
    const juce::String riff(head, 4), kind(head + 8, 4);
    const bool wav = (riff == "RIFF" || riff == "RF64") && kind == "WAVE";
    const bool aiff = riff == "FORM" && (kind == "AIFF" || kind == "AIFC");
    if (!wav && !aiff)
        return d;
    // Goes on while a whole 8-byte chunk header fits. Each turn moves at least 8 bytes ahead, so a
    // chunk of length 0 cannot hold the walk in place.
    for (juce::int64 at = 12; at + 8 <= size;)
    {
        char id[4];
        in.setPosition(at);
        if (in.read(id, 4) != 4)
            return d;
        // RIFF stores sizes low byte first, AIFF high byte first. The step through uint32 keeps a
        // size above 2 GB from turning negative and sending the walk backwards.
        const juce::int64 length = wav ? (juce::int64)(juce::uint32) in.readInt()
                                       : (juce::int64)(juce::uint32) in.readIntBigEndian();
        const juce::String name(id, 4);
        if (wav && name == "data")
        {
            // Only the start is kept. The chunk's own length is not relied on, as RF64 keeps the
            // real one elsewhere.
            d = {true, at + 8};
            return d;
        }
        if (aiff && name == "SSND")
        {
            const auto offset = (juce::int64)(juce::uint32) in.readIntBigEndian();
            // The 16 bytes are the chunk's id and size, then the offset and block size fields. A
            // chunk at 100 with offset 0 has its samples at 116.
            d = {true, at + 16 + offset};
            return d;
        }
        // Chunks are padded to an even length: one of 5 bytes takes 8 + 5 + 1 = 14.
        at += 8 + length + (length & 1);
    }
    return d;
}
} // namespace

juce::AudioFormatManager& audioFormats()
{
    // One manager serves the whole program and owns its formats. They are registered on the first
    // call, with WAV as the default.
    static juce::AudioFormatManager manager;
    if (manager.getNumKnownFormats() == 0)
    {
        manager.registerFormat(new juce::WavAudioFormat(), true);
        manager.registerFormat(new juce::AiffAudioFormat(), false);
        manager.registerFormat(new juce::FlacAudioFormat(), false);
    }
    return manager;
}

std::unique_ptr<juce::AudioFormatReader> openAudio(const juce::File& file, juce::String& error)
{
    if (!file.exists())
    {
        error = "cannot read " + file.getFullPathName() + ": no such file";
        return nullptr;
    }
    // A folder exists too, so it gets past the first test and needs a message of its own.
    if (file.isDirectory())
    {
        error = file.getFullPathName() + " is a folder, not a sound file";
        return nullptr;
    }
    auto stream = file.createInputStream();
    if (stream == nullptr)
    {
        error = "cannot read " + file.getFullPathName() + ": permission denied or unreadable";
        return nullptr;
    }
    std::unique_ptr<juce::AudioFormatReader> reader(audioFormats().createReaderFor(std::move(stream)));
    if (reader == nullptr)
    {
        error = file.getFullPathName() + " is not a WAV, AIFF or FLAC file the tool can read";
        return nullptr;
    }
    // The divisions by the rate and the frame size further down rely on this test.
    if (reader->sampleRate <= 0.0 || reader->numChannels == 0 || reader->lengthInSamples < 0)
    {
        error = file.getFullPathName() + " has no usable audio (rate or channel count missing)";
        return nullptr;
    }

    // The header's sample count is a claim; the file's size is what it holds.
    // A file cut short (or a header written before the recording ended) is
    // read as far as it goes, never padded with silence up to the claim.
    const auto data = findSampleData(file);
    // For a file whose sample data was not located, FLAC among them, the reader's length stands as
    // it is.
    if (data.found)
    {
        const int bits = (int) reader->bitsPerSample;
        // Also keeps the frame size above zero: a depth under 8 bits would give bits / 8 = 0 and a
        // division by zero below.
        const bool plausible = reader->usesFloatingPointData
                                   ? (bits == 32 || bits == 64)
                                   : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
        if (!plausible)
        {
            error = file.getFullPathName() + " claims " + juce::String(bits) +
                    "-bit samples, which the tool cannot read (it reads WAV and AIFF files of 8, 16, 24 "
                    "or 32 bits): export the file again at one of those depths";
            return nullptr;
        }
        const juce::int64 frameBytes = (juce::int64) reader->numChannels * (bits / 8);
        // 16-bit stereo takes 4 bytes a frame, so 4000 bytes after the header hold 1000 frames. A
        // broken last frame is dropped, and a start beyond the end of the file counts as 0.
        const juce::int64 held = juce::jmax<juce::int64>(0, file.getSize() - data.start) / frameBytes;
        // The length is only ever lowered: chunks after the samples can make held larger than the
        // claim, and then the claim is right.
        if (reader->lengthInSamples > held)
        {
            const auto seconds = [&](juce::int64 frames)
            { return juce::String((double) frames / reader->sampleRate, 2) + " s"; };
            // Reached only when the header promises samples. A file whose header says 0 is
            // returned with length 0, and the caller has to deal with it.
            if (held == 0)
            {
                error = file.getFullPathName() + " holds no samples: its header promises " +
                        seconds(reader->lengthInSamples) +
                        " but the file ends after the header (cut short while copying or recording?)";
                return nullptr;
            }
            warn(file.getFileName() + "'s header promises " + seconds(reader->lengthInSamples) +
                 " but the file holds only " + seconds(held) + ": reading those (the file was cut short)");
            reader->lengthInSamples = held;
        }
    }
    return reader;
}

// The format belongs to the shared manager, so the caller must not delete it. Null comes with
// error set.
juce::AudioFormat* formatForOutput(const juce::File& file, juce::String& error)
{
    const auto ext = file.getFileExtension().toLowerCase();
    auto* format = ext.isEmpty() ? nullptr : audioFormats().findFormatForFileExtension(ext);
    if (format == nullptr)
        error =
            "cannot write " + file.getFileName() + ": the output name must end in .wav, .aif, .aiff or .flac";
    return format;
}

int chooseBitDepth(juce::AudioFormat& format, int inputBits, int requestedBits, juce::String& warning,
                   juce::String& error)
{
    const auto depths = format.getPossibleBitDepths();
    // 0 means no depth was asked for. One that was asked for is never swapped for another: it is
    // used or refused, and 0 is returned.
    if (requestedBits != 0)
    {
        if (depths.contains(requestedBits))
            return requestedBits;
        juce::StringArray names;
        for (int d : depths)
            names.add(juce::String(d));
        error = format.getFormatName() + " cannot store " + juce::String(requestedBits) +
                "-bit samples (possible: " + names.joinIntoString(", ") + ")";
        return 0;
    }
    if (depths.contains(inputBits))
        return inputBits;
    // Takes the smallest depth that holds the input, or the largest there is. With 16 and 24
    // possible, 8 bits go to 16 and 32 bits go to 24. The search relies on the depths being in
    // rising order.
    int chosen = depths.getLast();
    for (int d : depths)
        if (d >= inputBits)
        {
            chosen = d;
            break;
        }
    warning = format.getFormatName() + " cannot store " + juce::String(inputBits) + "-bit samples: writing " +
              juce::String(chosen) + " bits";
    return chosen;
}

bool sameFile(const juce::File& a, const juce::File& b)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path pa(a.getFullPathName().toStdString()), pb(b.getFullPathName().toStdString());
    // Two existing files are compared by identity, so a link to a file counts as that file even
    // though the paths differ.
    if (fs::exists(pa, ec) && fs::exists(pb, ec))
    {
        const bool same = fs::equivalent(pa, pb, ec);
        if (!ec)
            return same;
    }
    // An output often does not exist yet, so the paths are compared with links and dots resolved
    // as far as they exist. If that fails, the plain paths decide.
    const auto ca = fs::weakly_canonical(pa, ec);
    if (ec)
        return a == b;
    const auto cb = fs::weakly_canonical(pb, ec);
    if (ec)
        return a == b;
    return ca == cb;
}

std::unique_ptr<juce::AudioFormatReader> openSidechain(const juce::File& file, juce::String& error,
                                                       const juce::File& output,
                                                       const juce::AudioFormatReader* track,
                                                       const juce::String& trackName)
{
    // An empty output means there is none to protect. Writing over the sidechain would destroy it,
    // so this comes before it is opened.
    if (output != juce::File() && sameFile(file, output))
    {
        error = "the output " + output.getFullPathName() + " is the sidechain file; choose another name";
        return nullptr;
    }
    auto reader = openAudio(file, error);
    if (reader == nullptr)
        return nullptr;
    if (reader->numChannels > 2)
    {
        error = "the sidechain " + file.getFileName() + " has " + juce::String((int) reader->numChannels) +
                " channels; it must be mono or stereo";
        return nullptr;
    }
    // Without a track the rates are not compared.
    if (track != nullptr && reader->sampleRate != track->sampleRate)
    {
        error = "the sidechain runs at " + juce::String(reader->sampleRate, 0) + " Hz and " + trackName +
                " at " + juce::String(track->sampleRate, 0) + " Hz; they must match";
        return nullptr;
    }
    return reader;
}

bool checkOutputTarget(const juce::File& target, bool force, juce::String& error)
{
    if (target.isDirectory())
    {
        error = target.getFullPathName() + " is a folder";
        return false;
    }
    if (!target.getParentDirectory().isDirectory())
    {
        error = "cannot write " + target.getFullPathName() + ": its folder does not exist";
        return false;
    }
    // force excuses only an existing file, not a folder in its place or a missing parent folder.
    if (target.exists() && !force)
    {
        error = target.getFullPathName() + " already exists (use --force to replace it)";
        return false;
    }
    return true;
}

SampleWriter::SampleWriter(std::unique_ptr<juce::AudioFormatWriter> w, int c, int b)
    : writer(std::move(w)), channels(c), bits(b)
{
}

bool SampleWriter::write(const juce::AudioBuffer<float>& buffer, int start, int n)
{
    if (writer == nullptr)
        return false;
    // Float formats take the samples as they are: nothing is clipped or counted.
    if (writer->isFloatingPoint())
        return writer->writeFromAudioSampleBuffer(buffer, start, n);

    // Grows when a block needs more room and never shrinks. Channel c starts at c * n.
    if (scratchSize < n * channels)
    {
        scratchSize = n * channels;
        scratch.malloc((size_t) scratchSize);
    }
    // At 16 bits the scale is 32768 and the range -32768 to 32767, so -1.0 just fits, while +1.0
    // is lowered to 32767 and counted as clipped.
    const double scale = std::ldexp(1.0, bits - 1);
    const double hi = scale - 1.0, lo = -scale;
    const int shift = 32 - bits;
    // Room for two channels and the null that ends the list for the writer, so channels must not
    // be above 2.
    const int* rows[3] = {};
    for (int c = 0; c < channels; ++c)
    {
        int* dst = scratch.get() + c * n;
        const float* src = buffer.getReadPointer(c, start);
        for (int i = 0; i < n; ++i)
        {
            double q = std::nearbyint((double) src[i] * scale);
            if (!(q <= hi)) // also catches NaN
            {
                ++clipped;
                // NaN becomes silence and is counted as clipped as well.
                q = std::isnan(q) ? 0.0 : hi;
            }
            else if (q < lo)
            {
                ++clipped;
                q = lo;
            }
            // The writers take samples left-aligned in 32 bits.
            dst[i] = (int) ((juce::uint32)(juce::int32) q << shift);
        }
        rows[c] = dst;
    }
    return writer->write(rows, n);
}

// The temporary file lies in the target's own folder, so the finished file can take its place by a
// move within that folder.
SafeOutput::SafeOutput(const juce::File& t) : target(t), temp(t, juce::TemporaryFile::useHiddenFile)
{
}

// Destroying temp deletes a file that was never committed, so an abandoned run leaves the target
// as it was.
SafeOutput::~SafeOutput() = default;

std::unique_ptr<juce::AudioFormatWriter> SafeOutput::createWriter(juce::AudioFormat& format,
                                                                  double sampleRate, int channels, int bits,
                                                                  juce::String& error)
{
    auto stream = std::make_unique<juce::FileOutputStream>(temp.getFile());
    if (!stream->openedOk())
    {
        error = "cannot create a file in " + target.getParentDirectory().getFullPathName() + ": " +
                stream->getStatus().getErrorMessage();
        return nullptr;
    }
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format.createWriterFor(stream.get(), sampleRate, (unsigned) channels, bits, {}, 0));
    // On failure the stream still belongs to the unique_ptr here, which closes it.
    if (writer == nullptr)
    {
        error = format.getFormatName() + " cannot be written with " + juce::String(channels) + " channels, " +
                juce::String(bits) + " bits at " + juce::String(sampleRate, 0) + " Hz";
        return nullptr;
    }
    stream.release(); // the writer owns it now
    return writer;
}

bool SafeOutput::commit(juce::String& error)
{
    if (!temp.overwriteTargetFileWithTemporary())
    {
        error = "cannot move the finished file to " + target.getFullPathName();
        return false;
    }
    return true;
}
} // namespace render
