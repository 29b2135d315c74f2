#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace render
{
// WAV, AIFF and FLAC: the formats the tool reads and writes.
juce::AudioFormatManager& audioFormats();

// The reader of a sound file, or null with the reason in error.
std::unique_ptr<juce::AudioFormatReader> openAudio(const juce::File& file, juce::String& error);

// The format an output file gets from its extension, or null with the reason.
juce::AudioFormat* formatForOutput(const juce::File& file, juce::String& error);

// The bit depth to write: the requested one when given (0 = keep the input's),
// else the input's when the format can store it, else the nearest the format
// offers (with a warning). 0 with error set when the request is impossible.
int chooseBitDepth(juce::AudioFormat& format, int inputBits, int requestedBits, juce::String& warning,
                   juce::String& error);

// True when both names lead to the same file, through links and relative parts,
// whether or not the second exists yet.
bool sameFile(const juce::File& a, const juce::File& b);

// The reader of a sidechain file, or null with the reason in error. It may not
// be output (when one is named: writing would destroy it) and must be mono or
// stereo; when track is given it must also run at the track's rate, the track
// called trackName in the message.
std::unique_ptr<juce::AudioFormatReader> openSidechain(const juce::File& file, juce::String& error,
                                                       const juce::File& output = {},
                                                       const juce::AudioFormatReader* track = nullptr,
                                                       const juce::String& trackName = {});

// Checks that a file may be created at target: its folder exists, it is not a
// folder, and it exists only when replacing it was asked for.
bool checkOutputTarget(const juce::File& target, bool force, juce::String& error);

// Writes float blocks to an integer file with rounding to the file's own bit
// depth, so samples that came from such a file go back unchanged (the
// framework's own conversion scales by 2^31 - 1 and truncates, which moves
// positive samples by one step). Floating-point files take the floats as they are.
class SampleWriter
{
  public:
    SampleWriter(std::unique_ptr<juce::AudioFormatWriter> writer, int channels, int bits);

    bool write(const juce::AudioBuffer<float>& buffer, int start, int n);

    // Samples beyond full scale that were clipped to it.
    juce::int64 clippedSamples() const { return clipped; }

    // Completes the file (header sizes); nothing can be written afterwards.
    void close() { writer.reset(); }

  private:
    std::unique_ptr<juce::AudioFormatWriter> writer;
    int channels, bits;
    juce::int64 clipped = 0;
    juce::HeapBlock<int> scratch;
    int scratchSize = 0;
};

// A file written under a temporary name beside its target and renamed over it
// only by commit(), so a failed run never leaves a partial or replaced file.
class SafeOutput
{
  public:
    explicit SafeOutput(const juce::File& target);
    ~SafeOutput();

    const juce::File& file() const { return temp.getFile(); }

    // The writer of the temporary file, or null with the reason in error.
    std::unique_ptr<juce::AudioFormatWriter> createWriter(juce::AudioFormat& format, double sampleRate,
                                                          int channels, int bits, juce::String& error);

    bool commit(juce::String& error);

  private:
    juce::File target;
    juce::TemporaryFile temp;
};
} // namespace render
