// Audio files whose header claims more than the file holds: kesso-render reads
// only what is there, says so, and never writes more than the input held.

#include "support/RenderTool.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
// A 16-bit mono WAV at 48 kHz holding `frames` frames of a tone, with the
// data chunk's size and the sample depth as the header states them.
juce::MemoryBlock wavBytes(int frames, juce::uint32 claimedDataBytes, int claimedBits, bool aiff = false)
{
    // The header is written from the claims and the samples from the real count, so the two can
    // disagree. For example, 4800 frames give 9600 bytes of samples whatever claimedDataBytes
    // says.
    juce::MemoryBlock samples;
    {
        // The stream lives in its own scope because ending it trims the block to the bytes
        // written, and the size of that block is used below.
        juce::MemoryOutputStream s(samples, false);
        for (int i = 0; i < frames; ++i)
        {
            const auto v = (short) std::lround(8000.0 * std::sin(0.05 * i));
            // WAV stores its samples little-endian, AIFF big-endian.
            aiff ? s.writeShortBigEndian(v) : s.writeShort(v);
        }
    }
    juce::MemoryBlock file;
    juce::MemoryOutputStream out(file, false);
    if (aiff)
    {
        out.write("FORM", 4);
        // Only a placeholder: the real size is known once the samples are in, and is patched in at
        // the end.
        out.writeIntBigEndian(-1);
        out.write("AIFF", 4);
        out.write("COMM", 4);
        out.writeIntBigEndian(18);
        out.writeShortBigEndian(1);
        // AIFF states its length in frames, two bytes each here, so a claim of 192000 bytes
        // becomes 96000 frames.
        out.writeIntBigEndian((int) (claimedDataBytes / 2));
        out.writeShortBigEndian((short) claimedBits);
        const unsigned char rate48k[10] = {0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0};
        out.write(rate48k, 10);
        out.write("SSND", 4);
        // The chunk size also counts the two 4-byte fields written before the samples.
        out.writeIntBigEndian((int) claimedDataBytes + 8);
        out.writeIntBigEndian(0);
        out.writeIntBigEndian(0);
    }
    else
    {
        out.write("RIFF", 4);
        // Stays at -1 in every WAV built here, the honest one included.
        out.writeInt(-1);
        out.write("WAVE", 4);
        out.write("fmt ", 4);
        out.writeInt(16);
        out.writeShort(1);
        out.writeShort(1);
        out.writeInt(48000);
        out.writeInt(96000);
        out.writeShort(2);
        out.writeShort((short) claimedBits);
        out.write("data", 4);
        out.writeInt((int) claimedDataBytes);
    }
    out.write(samples.getData(), samples.getSize());
    out.flush();
    if (aiff) // the reader wants the outer size right; only the inner claim lies
    {
        // The size leaves out the 8 bytes of the chunk's own id and size: 4800 frames make a
        // 9654-byte file, so 9646 goes in at offset 4, big-endian.
        const auto outer = juce::ByteOrder::swapIfLittleEndian((juce::uint32)(file.getSize() - 8));
        file.copyFrom(&outer, 4, 4);
    }
    return file;
}

// One file and the answer expected from the tool. The name also picks the extension, and with an
// exit code other than 0 framesOut is not looked at.
struct LyingCase
{
    const char* name;
    juce::MemoryBlock bytes;
    int exitCode;
    const char* message;
    int framesOut; // frames the output may hold at most
};

void PrintTo(const LyingCase& c, std::ostream* os)
{
    *os << c.name;
}

class LyingHeader : public testsupport::RenderScratch, public ::testing::WithParamInterface<LyingCase>
{
  protected:
    LyingHeader() : RenderScratch("kesso-lying-header-") {}
};
} // namespace

TEST_P(LyingHeader, ReadsOnlyWhatTheFileHolds)
{
    const auto& c = GetParam();
    const auto ext = juce::String(c.name).startsWith("Aiff") ? ".aif" : ".wav";
    const auto in = dir.getChildFile(juce::String("in") + ext), out = dir.getChildFile("out.wav");
    ASSERT_TRUE(in.replaceWithData(c.bytes.getData(), c.bytes.getSize()));
    const auto r = testsupport::runTool({"render", in.getFullPathName(), "-o", out.getFullPathName()});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_TRUE(r.output.contains(c.message)) << r.output;
    // The arrow is expected only from the honest file, the one case that must bring no warning.
    if (juce::String(c.message).contains("->"))
    {
        EXPECT_FALSE(r.output.contains("warning")) << r.output;
    }
    if (c.exitCode != 0)
    {
        EXPECT_FALSE(out.exists());
        return;
    }
    juce::WavAudioFormat wav;
    // The reader takes over the released stream, which is also deleted if opening fails.
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(out.createInputStream().release(), true));
    ASSERT_NE(reader, nullptr);
    EXPECT_LE(reader->lengthInSamples, c.framesOut);
    EXPECT_GT(reader->lengthInSamples, 0);
    // Catches output padded to the claimed length: 4800 frames come in as 9644 bytes, while 96000
    // claimed frames would need 192000 bytes at 16 bits.
    EXPECT_LT(out.getSize(), 2 * c.bytes.getSize());
}

// At 48 kHz 96000 frames last 2.00 s and 4800 last 0.10 s. ThirteenBits holds all the data it
// claims, so only its depth can be refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, LyingHeader,
    ::testing::Values(
        LyingCase{"ClaimsFourGigabytes", wavBytes(96000, 0xffffffffu, 16), 0, "holds only 2.00 s", 96000},
        LyingCase{"ClaimsMoreThanItHolds", wavBytes(4800, 96000 * 2, 16), 0, "holds only 0.10 s", 4800},
        LyingCase{"HeaderOnly", wavBytes(0, 96000, 16), 1, "holds no samples", 0},
        LyingCase{"ThirteenBits", wavBytes(48000, 96000, 13), 1, "13-bit samples", 0},
        LyingCase{"AiffClaimsMoreThanItHolds", wavBytes(4800, 96000 * 2, 16, true), 0, "holds only 0.10 s",
                  4800},
        LyingCase{"HonestFileSaysNothing", wavBytes(4800, 4800 * 2, 16), 0, "in.wav -> out.wav", 4800}),
    [](const auto& c) { return std::string(c.param.name); });
