/*
 * Steps the editor and its processor together by hand: blocks of a looped mono track go through
 * processBlock, and the editor's timer step runs after each. References are written as WAV files
 * into a temporary folder, handed to the match chooser, and the outcome is read back from the
 * state's "target" property, the target box, the display and the undo history. A full listen needs
 * a fixed order: choose the reference, play some audio, press the learn button, then keep playing
 * until the listen ends by itself. Tests built on the drum loop skip when the kit is not
 * installed.
 */
#include "support/DrumTracks.h"
#include "support/EditorTestSupport.h"

#include "analysis/DrumListen.h"
#include "analysis/Match.h"
#include "dsp/Maths.h"
#include "editor/EQEditor.h"
#include "editor/EditorSnapshot.h"
#include "processor/AutoBands.h"
#include "processor/MatchReference.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
constexpr double fs = 48000.0;
// One block per editor tick: 1600 / 48000 s is 33.3 ms, so the editor is stepped 30 times per
// second of audio.
constexpr int tickSamples = 1600;

// Tells JUCE that the bytes are UTF-8. One expected message spells an accented letter as two
// escaped bytes, which must be read as a single character for the comparison to hold.
juce::String utf8(const char* s)
{
    return juce::String(juce::CharPointer_UTF8(s));
}

// The editor stepped by its timer over audio played through the processor,
// as the listening tests drive it.
struct Rig
{
    // The processor gets its rate and block size before the editor is built on it.
    Rig()
    {
        proc.prepareToPlay(fs, tickSamples);
        editor = std::make_unique<EQEditor>(proc);
    }

    // Loops the track, which must not be empty because its size is the divisor. The position
    // carries over between calls: after play(track, 6) the next call goes on from sample 9600, so
    // a listen hears no jump where two calls meet.
    void play(const std::vector<float>& track, int blocks)
    {
        juce::AudioBuffer<float> buffer(2, tickSamples);
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < tickSamples; ++i)
            {
                const float v = track[(size_t) ((played + i) % (long long) track.size())];
                buffer.setSample(0, i, v);
                buffer.setSample(1, i, v);
            }
            played += tickSamples;
            juce::MidiBuffer midi;
            proc.processBlock(buffer, midi);
            editor->tick();
        }
    }

    int target() const { return (int) proc.apvts.state.getProperty("target", 0); }

    // Counts AUTO bands whether they are switched on or not.
    int autoBands() const
    {
        int n = 0;
        for (int b = 0; b < keq::numBands; ++b)
            n += editor->params.band(b).isAuto ? 1 : 0;
        return n;
    }

    EQProcessor proc;
    // Declared after proc, so it is destroyed first: the editor is built on the processor and must
    // not outlive it.
    std::unique_ptr<EQEditor> editor;
    long long played = 0;
};

class AbbinaEditor : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A fresh Uuid keeps test processes running at the same time out of each other's folder.
        dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                  .getChildFile("kesso-abbina-" + juce::Uuid().toString());
        ASSERT_TRUE(dir.createDirectory());
    }
    void TearDown() override { dir.deleteRecursively(); }

    juce::File wav(const char* name, const std::vector<float>& mono)
    {
        const auto f = dir.getChildFile(name);
        juce::AudioBuffer<float> b(1, (int) mono.size());
        b.copyFrom(0, 0, mono.data(), (int) mono.size());
        juce::WavAudioFormat format;
        // The writer owns the stream only once createWriterFor has succeeded. Until then the
        // unique_ptr keeps it, so a failure frees it here, and the release below prevents a second
        // delete.
        auto stream = std::make_unique<juce::FileOutputStream>(f);
        std::unique_ptr<juce::AudioFormatWriter> w(format.createWriterFor(stream.get(), fs, 1, 24, {}, 0));
        if (w == nullptr)
            return {};
        stream.release();
        w->writeFromAudioSampleBuffer(b, 0, b.getNumSamples());
        return f;
    }

    // A clean snare loop and the same loop darker by a first-order low-pass
    // at 2 kHz: a reference the match must find a cut in the highs for.
    bool loops(std::vector<float>& track, std::vector<float>& darker)
    {
        drumtracks::Track t;
        // The rig runs at 48 kHz, so a loop at another rate counts as not available.
        if (!drumtracks::make(t, "snare", {"Snare-3.wav", {2, 5, 6}}, {}, 100.0, 0.0f) || t.rate != fs)
            return false;
        track = t.mono;
        darker.resize(track.size());
        // a = exp(-0.262) = 0.77. The input weight 1 - a keeps the lows at unity gain, while 8 kHz
        // comes out about 12 dB down, which is what the listen test below relies on.
        const double a = std::exp(-2.0 * keq::pi * 2000.0 / fs);
        double y = 0.0;
        for (std::size_t i = 0; i < track.size(); ++i)
            darker[i] = (float) (y = (1.0 - a) * track[i] + a * y);
        return true;
    }

    juce::File dir;
};
} // namespace

TEST_F(AbbinaEditor, PickingAReferenceMakesItTheTargetInOneStep)
{
    std::vector<float> track, darker;
    if (!loops(track, darker))
        GTEST_SKIP() << "the ForzeeStereo kit (hydrogen-drumkits) is not installed";
    Rig rig;
    auto& ed = *rig.editor;
    EXPECT_FALSE(ed.targetBox.isItemEnabled(MatchChoice::abbinaId)) << "no reference yet";
    EXPECT_TRUE(ed.targetBox.isItemEnabled(MatchChoice::chooseId));
    // getItemText counts positions from 0, while isItemEnabled above takes item ids.
    EXPECT_EQ(ed.targetBox.getItemText(3), "Abbina");
    EXPECT_EQ(ed.targetBox.getItemText(4), "Abbina a un file...");

    const auto text = ed.matchChoice.useReference(wav("scuro.wav", darker));
    EXPECT_EQ(text, "Riferimento: scuro.wav. Premi AUTO-CORREZIONE per abbinare la traccia");
    ed.tick();
    EXPECT_EQ(rig.target(), matchref::targetIndex);
    EXPECT_EQ(ed.targetBox.getSelectedId(), MatchChoice::abbinaId);
    EXPECT_TRUE(ed.targetBox.isItemEnabled(MatchChoice::abbinaId));
    EXPECT_EQ(ed.display.matchName, "scuro.wav");
    EXPECT_TRUE(ed.display.matchTarget.empty()) << "nothing to draw before a listen";

    // Another choice of target is the box's own; the reference stays for later.
    ed.targetBox.setSelectedId(2, juce::sendNotificationSync);
    // Item ids run one ahead of the stored value: id 2 is target 1, and id 1 is target 0 after the
    // undos below.
    EXPECT_EQ(rig.target(), 1);
    ed.tick();
    EXPECT_TRUE(ed.display.matchName.isEmpty());
    EXPECT_TRUE(matchref::present(rig.proc.apvts.state));
    // The first undo takes back the box's choice, the second the reference together with its
    // target. Had those two been separate steps, a third undo would be needed.
    ASSERT_TRUE(rig.proc.history.undo());
    ASSERT_TRUE(rig.proc.history.undo());
    ed.tick();
    EXPECT_EQ(rig.target(), 0) << "choosing the reference was one step";
    EXPECT_EQ(ed.targetBox.getSelectedId(), 1);
}

TEST_F(AbbinaEditor, AReferenceWithNothingToMatchIsRefusedAndChangesNothing)
{
    Rig rig;
    auto& ed = *rig.editor;
    struct Case
    {
        const char* file;
        std::vector<float> audio; // empty: not an audio file
        const char* says;
    };
    std::vector<float> hum((size_t) (3 * fs));
    // The level climbs over the first 24000 samples, because an abrupt start would itself be a
    // sudden rise like that of a hit.
    for (std::size_t i = 0; i < hum.size(); ++i)
        hum[i] = 0.3f * (float) (std::sin(2.0 * keq::pi * 220.0 * (double) i / fs) *
                                 std::min(1.0, (double) i / (0.5 * fs)));
    const Case cases[] = {
        {"muto.wav", std::vector<float>((size_t) (2 * fs), 0.0f),
         "Il riferimento muto.wav \xc3\xa8 muto: scegli una registrazione della batteria"},
        {"ronzio.wav", hum,
         "Nel riferimento ronzio.wav non ci sono colpi: scegli un colpo o una traccia di colpi"},
        {"appunti.wav", {}, "appunti.wav non si legge come registrazione (WAV, AIFF o FLAC)"},
    };
    for (const auto& c : cases)
    {
        auto file = dir.getChildFile(c.file);
        // Plain text under a .wav name, so the refusal has to come from the content and not from
        // the extension.
        if (c.audio.empty())
            ASSERT_TRUE(file.replaceWithText("non audio"));
        else
            file = wav(c.file, c.audio);
        EXPECT_EQ(ed.matchChoice.useReference(file), utf8(c.says));
        EXPECT_FALSE(matchref::present(rig.proc.apvts.state)) << c.file;
        EXPECT_EQ(rig.target(), 0) << c.file;
    }
    // One rig goes through the three cases, so a step left by any of them would show here.
    EXPECT_FALSE(rig.proc.history.canUndo()) << "no step for a refusal";
}

// The listen with "Abbina": refused at once without a reference; with one,
// the AUTO bands are the fit of the correction the reference asks for, the
// correction is drawn and kept, "Azzera auto" takes the bands away.
TEST_F(AbbinaEditor, AListenMatchesTheTrackToTheReference)
{
    std::vector<float> track, darker;
    if (!loops(track, darker))
        GTEST_SKIP() << "the ForzeeStereo kit (hydrogen-drumkits) is not installed";
    Rig rig;
    auto& ed = *rig.editor;
    // Set directly and without an undo manager, since the box keeps this item disabled while there
    // is no reference.
    rig.proc.apvts.state.setProperty("target", matchref::targetIndex, nullptr);
    ed.learnButton.onClick();
    EXPECT_FALSE(ed.listeningRun.listening);
    EXPECT_EQ(ed.message, "Abbina: scegli prima il riferimento con \"Abbina a un file...\"");

    ASSERT_TRUE(ed.matchChoice.useReference(wav("scuro.wav", darker)).startsWith("Riferimento"));
    rig.play(track, 6);
    ed.learnButton.onClick();
    ASSERT_TRUE(ed.listeningRun.listening);
    // At most 2000 blocks, about 67 s of audio, so a listen that never ends fails the assertion
    // below instead of hanging the test.
    for (int i = 0; i < 2000 && ed.listeningRun.listening; ++i)
        rig.play(track, 1);
    ASSERT_FALSE(ed.listeningRun.listening);
    EXPECT_TRUE(ed.message.startsWith("Corrette ")) << ed.message;
    EXPECT_TRUE(ed.message.contains("abbina")) << ed.message;
    EXPECT_GE(rig.autoBands(), 1);

    // The bands cut the highs the darker reference lacks.
    double highs = 0.0;
    // The bands' gains multiply, so their decibels add. The reference is about 12 dB down at 8
    // kHz, and the sum must reach at least half of that.
    for (int b = 0; b < keq::numBands; ++b)
    {
        const auto band = ed.params.band(b);
        if (band.on && band.isAuto)
            highs += 20.0 * std::log10(std::abs(keq::response(band, band.gain, 8000.0, fs)));
    }
    EXPECT_LT(highs, -6.0);

    matchref::Reference r;
    ASSERT_TRUE(matchref::read(rig.proc.apvts.state, r));
    EXPECT_EQ((int) r.target.size(), keq::matchPoints);
    ed.tick();
    EXPECT_EQ(ed.display.matchTarget, r.target);
    // The picture is saved for looking at; nothing is asserted about it.
    const auto shot = editorsnapshot::render(ed, EQEditor::designW);
    edtest::save(shot, "abbina-listen");

    ed.clearAuto();
    EXPECT_EQ(rig.autoBands(), 0);
    EXPECT_TRUE(matchref::present(rig.proc.apvts.state)) << "the reference outlives its bands";
}
